#include "studio/shell/key_map.h"

#include "studio/common/qt_input.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/editor_session.h"
#include "studio/editor/shortcut_sheet.h"
#include "studio/editor/shortcuts.h"
#include "studio/panels/explorer_panel.h"
#include "studio/play/test_session.h"
#include "studio/projects/project_session.h"

#include <QKeyEvent>
#include <QPushButton>

#include <map>

namespace Studio {

KeyMap::KeyMap(EditorDocument& doc, EditorScreen& editor, ProjectSession& projects, EditorSession& edits, TestSession& tests,
               ExplorerPanel& explorer, QWidget& window, Hooks hooks)
    : QObject(&window), doc_(doc), editor_(editor), projects_(projects), edits_(edits), tests_(tests), explorer_(explorer),
      window_(window), hooks_(std::move(hooks)) {}

void KeyMap::openFileMenu() {
    QPoint corner = editor_.fileButton->mapTo(&window_, QPoint(0, editor_.fileButton->height()));
    hooks_.showMenu(corner.x(), corner.y(),
             {
                 {"All projects", {}, false, [this] { projects_.leave([this] { hooks_.openHome(); }); }},
                 {"New game", {}, false, [this] { projects_.leave([this] { projects_.newGame(); }); }},
                 MenuItem::rule(),
                 {"Save", "Ctrl+S", false, [this] { projects_.save(); }},
                 {QString::fromUtf8("Save as file\u2026"), "Ctrl+Shift+S", false, [this] { projects_.saveAsFile(); }},
                 {QString::fromUtf8("Open file\u2026"), "Ctrl+O", false, [this] { projects_.openFile(); }},
                 MenuItem::rule(),
                 {"Fullscreen", "F11", false, [this] { hooks_.toggleFullscreen(); }},
             });
}

// Every editing command with its keys; none works during a test.
void KeyMap::openEditMenu() {
    QPoint corner = editor_.editButton->mapTo(&window_, QPoint(0, editor_.editButton->height()));
    const bool off = tests_.testing();
    const bool none = doc_.selectedIds().empty();
    auto item = [&](const char* label, bool disabled, std::function<void()> run) {
        return MenuItem{QString::fromUtf8(label), keysOf(label), off || disabled, std::move(run)};
    };
    hooks_.showMenu(corner.x(), corner.y(),
             {
                 item("Undo", doc_.undoStack.empty(), [this] { doc_.undo(); }),
                 item("Redo", doc_.redoStack.empty(), [this] { doc_.redo(); }),
                 MenuItem::rule(),
                 item("Copy", none, [this] { edits_.commands().copy(); }),
                 item("Paste", !edits_.commands().clipboard, [this] { edits_.commands().paste(); }),
                 item("Duplicate", none, [this] { edits_.commands().duplicate(); }),
                 item("Delete", none, [this] { edits_.commands().deleteSelected(); }),
                 MenuItem::rule(),
                 item("Group into folder", none, [this] { edits_.commands().group(); }),
                 item("Ungroup", none, [this] { edits_.commands().ungroup(); }),
                 item("Select all", doc_.map().parts.empty(), [this] { selectAll(); }),
                 item("Rotate", doc_.selectedParts().empty(), [this] { edits_.commands().rotateSelection(1, 1); }),
                 MenuItem::rule(),
                 edits_.previewing() ? item("Stop motion preview", false, [this] { edits_.setPreview(false); })
                                     : item("Preview motion", false, [this] { edits_.setPreview(true); }),
             });
}

void KeyMap::openHelpMenu() {
    QPoint corner = editor_.helpButton->mapTo(&window_, QPoint(0, editor_.helpButton->height()));
    hooks_.showMenu(corner.x(), corner.y(), {{"Keyboard shortcuts", keysOf("Keyboard shortcuts"), false, [this] { openShortcutSheet(); }}});
}

void KeyMap::openShortcutSheet() {
    if (sheet_) return;
    sheet_ = new ShortcutSheet(&window_);
    if (hooks_.sheetShown) hooks_.sheetShown();
}

void KeyMap::selectAll() {
    std::vector<SelId> all;
    for (const Engine::Part& p : doc_.map().parts) all.push_back(p.id);
    doc_.setSelection(all);
}

bool KeyMap::handleKey(const QKeyEvent& event) {
    if (!hooks_.editorShown() || hooks_.typing()) return false;
    if (projects_.opening()) return true;  // no command until the game is all there
    if (hooks_.dialogOpen() || sheet_) return false;
    const std::string code = physicalKeyCode(event);
    if (code == "F1") {
        openShortcutSheet();
        return true;
    }
    if (tests_.testing()) {
        if (code == "KeyR" && !(event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            tests_.restart();
            return true;
        }
        if (code != "Escape") return false;
        tests_.stop();
        return true;
    }
    const Qt::KeyboardModifiers held = event.modifiers();
    const bool ctrl = held.testFlag(Qt::ControlModifier) || held.testFlag(Qt::MetaModifier);
    const bool shift = held.testFlag(Qt::ShiftModifier);
    if (ctrl) {
        static const std::map<std::string, std::function<void(KeyMap&, bool)>> WITH_CTRL{
            {"KeyZ", [](KeyMap& s, bool shift) { shift ? s.doc_.redo() : s.doc_.undo(); }},
            {"KeyY", [](KeyMap& s, bool) { s.doc_.redo(); }},
            {"KeyC", [](KeyMap& s, bool) { s.edits_.commands().copy(); }},
            {"KeyV", [](KeyMap& s, bool) { s.edits_.commands().paste(); }},
            {"KeyD", [](KeyMap& s, bool) { s.edits_.commands().duplicate(); }},
            {"KeyG", [](KeyMap& s, bool) { s.edits_.commands().group(); }},
            {"KeyU", [](KeyMap& s, bool) { s.edits_.commands().ungroup(); }},
            {"KeyS", [](KeyMap& s, bool shift) { shift ? s.projects_.saveAsFile() : s.projects_.save(); }},
            {"KeyO", [](KeyMap& s, bool) { s.projects_.openFile(); }},
            {"KeyR", [](KeyMap& s, bool) { s.edits_.commands().rotateSelection(1, 1); }},
            {"KeyT", [](KeyMap& s, bool) { s.edits_.commands().rotateSelection(0, 1); }},
            {"KeyA", [](KeyMap& s, bool) { s.selectAll(); }},
            {"KeyI", [](KeyMap& s, bool) { s.edits_.commands().insertPart(); }},
            {"KeyN", [](KeyMap& s, bool shift) {
                 if (shift) s.edits_.commands().newFolder();
             }},
        };
        auto it = WITH_CTRL.find(code);
        if (it == WITH_CTRL.end()) return false;
        it->second(*this, shift);
        return true;
    }
    if (code == "Delete" || code == "Backspace") {
        edits_.commands().deleteSelected();
        return true;
    }
    if (code == "KeyF") {
        edits_.focusOn();
        return true;
    }
    if (code == "F2") {
        std::vector<int64_t> ids = doc_.selectedIds();
        if (ids.size() == 1) explorer_.startRename(ids[0]);
        return true;
    }
    if (code == "Escape") {
        doc_.setSelection({});
        return true;
    }
    static const std::map<std::string, Tool> TOOL_KEYS{
        {"Digit1", Tool::Select}, {"Digit2", Tool::Move}, {"Digit3", Tool::Scale}, {"Digit4", Tool::Rotate}};
    auto tool = TOOL_KEYS.find(code);
    if (tool == TOOL_KEYS.end() || edits_.flyCamera().looking) return false;
    edits_.setTool(tool->second);
    return true;
}

}  // namespace Studio
