// The studio: one window holding its three screens (login, home, editor) and
// composing what works in them. It shows one screen at a time, speaks to the
// user (the toast, the ask dialog, pop-up menus), keeps the theme, and wires
// the concerns to each other; each concern owns its own state:
// - the open project and the library (projects/project_session.h),
// - the account and publishing (projects/account_session.h),
// - editing in the view (editor/editor_session.h),
// - test mode (play/test_session.h),
// - the keys and menus (shell/key_map.h) and the frame loop (shell/frame_loop.h).
//
// Owns: the screens and panels, the document, the key table, the pointer
// lock, the toast, dialog and menu, the theme ("studio-dark").
// Calls: every concern above, which call it back only through the hooks it
// gives them; the host only through the bridge.
#pragma once

#include "engine/play_input.h"
#include "engine/registries.h"
#include "studio/editor/document.h"
#include "studio/editor/editor_session.h"
#include "studio/editor/editing_commands.h"
#include "studio/editor/fly_camera.h"
#include "studio/editor/reach_guide.h"
#include "studio/editor/transform_handles.h"
#include "studio/editor/viewport_editing.h"
#include "studio/common/qt_input.h"
#include "studio/play/test_session.h"
#include "studio/shell/frame_loop.h"
#include "studio/shell/key_map.h"
#include "studio/projects/project_library.h"
#include "studio/projects/account_session.h"
#include "studio/projects/project_session.h"
#include "studio/projects/publish_dialog.h"
#include "studio/common/bridge.h"
#include "studio/common/overlays.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <memory>
#include <optional>

namespace Net {
class ServerLink;
}

namespace Studio {

class EditorScreen;
class ExplorerPanel;
class Thumbnails;
class PropertiesPanel;
class HomeScreen;
class LoginScreen;
class View3D;
class SelectionMarks;
class PublishDialog;

class Studio : public QWidget {
    Q_OBJECT
public:
    enum class Screen { Login, Home, Editor };

    Studio(Bridge& bridge, Net::ServerLink& link, Engine::Registries registries, LocalStore& store,
           QWidget* parent = nullptr);
    ~Studio() override;

    // --- shell ---
    void showScreen(Screen which);
    Screen screen() const { return screen_; }
    void setDark(bool on);
    bool isDark() const { return dark_; }
    void toast(const QString& message);
    void ask(const QString& title, const QString& text, const QString& yesText, std::function<void(bool)> done,
             const QString& otherText = {}, std::function<void()> other = {});
    // Whether the window may close now. While the open game has changes
    // kept nowhere (the store refused them) the user is asked first, and
    // `close` runs once they are saved as a file or given up.
    bool mayClose(std::function<void()> close);
    void showMenu(int x, int y, const std::vector<MenuItem>& items);
    void closeMenu();
    PopupMenu* menu() const { return menu_; }
    AskDialog* dialog() const { return dialog_; }
    KeyMap& keyMap() { return *keyMap_; }

    // --- the open project and the library (projects/project_session.h) ---
    ProjectSession& projects() { return *projects_; }
    void openHome();

    // --- the account and publishing (projects/account_session.h) ---
    AccountSession& accounts() { return *accounts_; }

    // --- editing in the view (editor/editor_session.h) ---
    EditorSession& edits() { return *edits_; }
    Engine::KeyTable& keys() { return keys_; }
    ExplorerPanel& explorer() { return *explorer_; }
    PropertiesPanel& properties() { return *properties_; }

    // --- test mode (play/test_session.h) ---
    TestSession& tests() { return *tests_; }

    // --- the frame loop (shell/frame_loop.h) ---
    FrameLoop& frames() { return *frames_; }

    EditorScreen& editor() { return *editor_; }
    HomeScreen& home() { return *home_; }
    LoginScreen& login() { return *login_; }
    View3D& view3d() { return *view_; }
    EditorDocument& document() { return doc_; }
    Toast& toastWidget() { return *toast_; }

signals:
    // Each step the frame loop takes (seconds).
    void frameStepped(double dt);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void toggleFullscreen();
    void fitView();
    // A text field, number field or list has the keys.
    bool typing() const;
    // What is being typed into a field or an Explorer rename is committed,
    // as leaving it does. Whatever leaves a field comes here first: a press
    // anywhere in the window, a tree rebuild, a screen change, the end.
    void commitEdits();
    void startView();
    void refreshViews(const MapChanged& changed);
    void refreshSelection();
    bool viewEvent(QEvent* event);
    bool pressLeavesField(QWidget* target, QMouseEvent* event);
    void setEditing(bool on);

    Bridge& bridge_;
    Net::ServerLink& link_;
    Engine::Registries registries_;
    LocalStore& store_;
    EditorDocument doc_;

    View3D* view_;
    EditorScreen* editor_;
    LoginScreen* login_;
    HomeScreen* home_;
    Toast* toast_;
    QPointer<PopupMenu> menu_;
    QPointer<AskDialog> dialog_;
    KeyMap* keyMap_ = nullptr;  // a child
    Screen screen_ = Screen::Login;
    bool dark_ = false;

    std::unique_ptr<QtPointerLock> playLock_;  // the fly camera's and the test's
    std::unique_ptr<ProjectSession> projects_;
    AccountSession* accounts_ = nullptr;  // a child
    std::unique_ptr<TestSession> tests_;

    Engine::KeyTable keys_;
    std::unique_ptr<EditorSession> edits_;
    ExplorerPanel* explorer_ = nullptr;
    PropertiesPanel* properties_ = nullptr;

    FrameLoop* frames_ = nullptr;  // a child
    QTimer viewResized_;  // the window's size settled: the hidden view follows it
    // Said before the window was up: said again once it is shown and placed.
    std::optional<QString> pendingToast_;
    bool storeFailureShown_ = false;
    bool pressing_ = false;  // a press sent on after a commit
};

}  // namespace Studio
