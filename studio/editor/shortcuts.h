// Every key the editor knows, in one table: the Edit and Help menus, the
// keyboard-shortcut sheet (F1) and the ribbon's tooltips read it, so what
// they show is what the key handler does.
#pragma once

#include <QString>

namespace Studio {

struct Shortcut {
    const char* action;
    const char* keys;
};

inline constexpr Shortcut SHORTCUTS[] = {
    {"Select tool", "1"},
    {"Move tool", "2"},
    {"Scale tool", "3"},
    {"Rotate tool", "4"},
    {"Insert a part", "Ctrl+I"},
    {"New folder", "Ctrl+Shift+N"},
    {"Undo", "Ctrl+Z"},
    {"Redo", "Ctrl+Y"},
    {"Copy", "Ctrl+C"},
    {"Paste", "Ctrl+V"},
    {"Duplicate", "Ctrl+D"},
    {"Delete", "Del"},
    {"Group into folder", "Ctrl+G"},
    {"Ungroup", "Ctrl+U"},
    {"Select all", "Ctrl+A"},
    {"Rotate", "Ctrl+R"},
    {"Tilt", "Ctrl+T"},
    {"Rename", "F2"},
    {"Zoom to", "F"},
    {"Clear the selection", "Esc"},
    {"Save", "Ctrl+S"},
    {"Save as file\u2026", "Ctrl+Shift+S"},
    {"Open file\u2026", "Ctrl+O"},
    {"Fullscreen", "F11"},
    {"Keyboard shortcuts", "F1"},
    {"Fly", "W A S D, Q E; Shift: slowly"},
    {"Look around", "hold the right mouse button"},
    {"Test: walk and jump", "W A S D, Space"},
    {"Test: start over", "R"},
    {"Test: stop", "Esc"},
};

// The keys of an action ("" when it has none).
inline QString keysOf(const char* action) {
    for (const Shortcut& s : SHORTCUTS)
        if (QString::fromUtf8(s.action) == QString::fromUtf8(action)) return QString::fromUtf8(s.keys);
    return {};
}

// "Duplicate (Ctrl+D)": a tooltip naming the key.
inline QString withKeys(const char* label, const char* action) {
    const QString keys = keysOf(action);
    return keys.isEmpty() ? QString::fromUtf8(label) : QString::fromUtf8(label) + " (" + keys + ")";
}

}  // namespace Studio
