// The editor's commands by key, and the menus that offer the same ones: the
// File, Edit and Help menus and the sheet of keyboard shortcuts. A key runs
// a command only on the editor, with nothing typed into and no dialog open;
// during a test only R, Esc and F1 do anything.
//
// Owns: the shortcut sheet. Calls: the document (undo, redo, selection), the
// open project (save, open), the editing commands, test mode, the explorer
// (F2 renames), and the studio through its hooks (menus, Home, fullscreen,
// whether keys may act).
#pragma once

#include "studio/common/overlays.h"

#include <QObject>
#include <QPointer>

#include <functional>

class QKeyEvent;
class QWidget;

namespace Studio {

class EditorDocument;
class EditorScreen;
class EditorSession;
class ExplorerPanel;
class ProjectSession;
class TestSession;

class KeyMap : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(int x, int y, const std::vector<MenuItem>&)> showMenu;
        std::function<void()> openHome, toggleFullscreen, sheetShown;
        std::function<bool()> editorShown, typing, dialogOpen;
    };

    KeyMap(EditorDocument& doc, EditorScreen& editor, ProjectSession& projects, EditorSession& edits, TestSession& tests,
           ExplorerPanel& explorer, QWidget& window, Hooks hooks);

    // The key map for one key press (auto-repeats included); true when the
    // key ran a command, whose default action is then suppressed.
    bool handleKey(const QKeyEvent& event);
    void openFileMenu();
    // Every editing command with its keys; none works during a test.
    void openEditMenu();
    void openHelpMenu();
    void openShortcutSheet();
    QWidget* shortcutSheet() const { return sheet_; }
    void selectAll();

private:
    EditorDocument& doc_;
    EditorScreen& editor_;
    ProjectSession& projects_;
    EditorSession& edits_;
    TestSession& tests_;
    ExplorerPanel& explorer_;
    QWidget& window_;
    Hooks hooks_;
    QPointer<QWidget> sheet_;
};

}  // namespace Studio
