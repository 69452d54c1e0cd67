// epoxy's GL header must come before any Qt OpenGL header.
#include "engine/render/gl_renderer.h"

#include "studio/shell/studio.h"

#include "engine/camera_pose.h"
#include "engine/line_of_sight.h"
#include "engine/value_rules.h"
#include "net/server_link.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/selection_marks.h"
#include "studio/editor/shortcut_sheet.h"
#include "studio/editor/shortcuts.h"
#include "studio/editor/view3d.h"
#include "studio/panels/explorer_panel.h"
#include "studio/panels/properties_panel.h"
#include "studio/common/qt_input.h"
#include "studio/play/run_words.h"
#include "studio/projects/publish_dialog.h"
#include "studio/projects/thumbnails.h"
#include "studio/common/count_text.h"
#include "studio/common/plain_label.h"
#include "studio/projects/screens.h"
#include "studio/common/theme.h"
#include "studio/common/trim.h"

#include <QApplication>
#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <QFileInfo>
#include <QTime>
#include <map>
#include <QComboBox>
#include <QAbstractSpinBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextEdit>
#include <QWheelEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace Studio {

namespace {

constexpr int VIEW_RESIZE_WAIT_MS = 250;  // a window resized this long ago has its size

}  // namespace

Studio::Studio(Bridge& bridge, Net::ServerLink& link, Engine::Registries registries, LocalStore& store,
               QWidget* parent)
    : QWidget(parent), bridge_(bridge), link_(link), registries_(std::move(registries)), store_(store) {
    viewResized_.setSingleShot(true);
    viewResized_.setInterval(VIEW_RESIZE_WAIT_MS);
    connect(&viewResized_, &QTimer::timeout, this, [this] { startView(); });
    setObjectName("shell");
    setAttribute(Qt::WA_StyledBackground);
    store_.onRefused = [this] { toast(QString::fromUtf8("Could not save \u2013 storage is full")); };

    // The 3D view and the editor around it, lowest in the stack.
    view_ = new View3D(registries_, true, this);
    editor_ = new EditorScreen(view_, this);
    login_ = new LoginScreen(this);
    home_ = new HomeScreen(this);
    login_->setObjectName("screen");
    home_->setObjectName("screen");
    toast_ = new Toast(this);

    // 2. The theme, written back.
    Engine::Json dark = store_.get("studio-dark", Engine::Json(false));
    setDark(dark.isBool() && dark.asBool());

    // 3. The login card.
    connect(login_->loginButton, &QPushButton::clicked, this, [this] { accounts_->logIn(); });
    connect(login_->passwordField, &QLineEdit::returnPressed, this, [this] { accounts_->logIn(); });

    // The open project, the library of projects and their pictures.
    projects_ = std::make_unique<ProjectSession>(
        doc_, *view_, *editor_, *home_, bridge_, store_, registries_, *this,
        ProjectSession::Hooks{.toast = [this](const QString& m) { toast(m); },
                              .ask = [this](const QString& t, const QString& x, const QString& y,
                                            std::function<void(bool)> done) { ask(t, x, y, std::move(done)); },
                              .askTwo = [this](const QString& t, const QString& x, const QString& y, std::function<void(bool)> done,
                                               const QString& o, std::function<void()> other) {
                                  ask(t, x, y, std::move(done), o, std::move(other));
                              },
                              .showEditor = [this] { showScreen(Screen::Editor); },
                              .openHome = [this] { openHome(); },
                              .editorShown = [this] { return screen_ == Screen::Editor; },
                              .stopTest = [this] { tests_->stop(); },
                              .requestFrame = [this] { frames_->request(); },
                              .frameGame = [this](const Bounds& all) { edits_->frameGame(all); }});
    accounts_ = new AccountSession(link_, store_, *login_, *home_, *projects_, doc_, *this,
                                   AccountSession::Hooks{.showLogin = [this] { showScreen(Screen::Login); },
                                                         .openHome = [this] { openHome(); },
                                                         .toast = [this](const QString& m) { toast(m); },
                                                         .dialogShown = [this] { toast_->raise(); },
                                                         .gameShown = [this] { return screen_ == Screen::Editor; }});
    connect(projects_.get(), &ProjectSession::pictureReady, this, [this] {
        if (screen_ == Screen::Home) projects_->fillHome();
    });

    // 4. The older studio's single map becomes a project.
    projects_->library().migrate();

    // 5. Home screen actions.
    connect(home_->newGameButton, &QPushButton::clicked, this, [this] { projects_->newGame(); });
    connect(home_->themeButton, &QPushButton::clicked, this, [this] { setDark(!dark_); });
    connect(home_->logoutButton, &QPushButton::clicked, this, [this] { accounts_->logOut(); });
    connect(home_->openFileButton, &QPushButton::clicked, this, [this] { projects_->openFile(); });
    // The shipped maps as examples: each makes a new project holding a copy.
    if (registries_.MAPS.isObject()) {
        auto* row = static_cast<QHBoxLayout*>(home_->examples->layout());
        int at = 0;
        for (const auto& [key, value] : registries_.MAPS.asObject()) {
            const Engine::Json* named = value.isObject() ? value.find("name") : nullptr;
            std::string name = named && named->isString() && !named->asString().empty() ? named->asString() : key;
            auto* button = new QPushButton(QString::fromStdString(name), home_->examples);
            button->setObjectName("example");
            row->insertWidget(at++, button);
            connect(button, &QPushButton::clicked, this, [this, key = key, name] {
                const Engine::Json* map = registries_.MAPS.find(key);
                if (!map) return;
                Project made = projects_->library().createProject(std::string(Engine::cutUtf16(name, Engine::NAME_LIMIT)),
                                                      Engine::normalizeMap(*map));
                projects_->openProject(made.id);
            });
        }
    }

    // 6. The world with the spawn marker, and test mode's hidden character.
    playLock_ = std::make_unique<QtPointerLock>(view_);
    tests_ = std::make_unique<TestSession>(
        *view_, doc_, *editor_, projects_->project(), keys_, *playLock_, store_, registries_,
        TestSession::Hooks{.toast = [this](const QString& m) { toast(m); },
                           .allowEditing = [this](bool on) { setEditing(on); },
                           .leavingBuild = [this] { commitEdits(); },
                           .outlinesChanged = [this] { edits_->drawOutlines(); }},
        this);

    // Editing in the view: the fly camera, the tools and their handles.
    const Engine::Player& character = tests_->player();
    edits_ = std::make_unique<EditorSession>(
        doc_, *view_, *editor_, store_, *playLock_, registries_,
        Engine::JumpModel{character.speed, character.jump, character.gravity, character.r, character.h},
        EditorSession::Hooks{.editorShown = [this] { return screen_ == Screen::Editor; }}, this);
    view_->installEventFilter(this);
    // The key-state table hears every key of the window.
    qApp->installEventFilter(this);

    // The right column's panels.
    explorer_ = new ExplorerPanel(doc_, edits_->commands(), editor_);
    editor_->explorerBody->addWidget(explorer_);
    explorer_->showMenu = [this](QPoint global, const std::vector<MenuItem>& items) {
        QPoint at = mapFromGlobal(global);
        showMenu(at.x(), at.y(), items);
    };
    explorer_->focusOn = [this] { edits_->focusOn(); };
    // Later, with the explorer as the context: nothing runs once it is gone.
    edits_->commands().startRename = [this](int64_t id) {
        QTimer::singleShot(0, explorer_, [this, id] { explorer_->startRename(id); });
    };
    auto* propertiesScroll = new QScrollArea(editor_);
    propertiesScroll->setWidgetResizable(true);
    propertiesScroll->setFrameShape(QFrame::NoFrame);
    propertiesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    propertiesScroll->viewport()->setObjectName("panelViewport");
    properties_ = new PropertiesPanel(doc_, registries_, propertiesScroll);
    propertiesScroll->setWidget(properties_);
    editor_->propertiesBody->addWidget(propertiesScroll);
    explorer_->setTheme(themeFor(dark_));
    properties_->setTheme(themeFor(dark_));

    connect(editor_->undoButton, &QPushButton::clicked, this, [this] { doc_.undo(); });
    connect(editor_->redoButton, &QPushButton::clicked, this, [this] { doc_.redo(); });
    connect(editor_->themeButton, &QPushButton::clicked, this, [this] { setDark(!dark_); });
    connect(editor_->fileButton, &QPushButton::clicked, this, [this] { keyMap_->openFileMenu(); });
    connect(editor_->editButton, &QPushButton::clicked, this, [this] { keyMap_->openEditMenu(); });
    connect(editor_->helpButton, &QPushButton::clicked, this, [this] { keyMap_->openHelpMenu(); });
    connect(editor_->publishButton, &QPushButton::clicked, this, [this] { accounts_->openPublishDialog(); });
    connect(editor_->timesButton, &QPushButton::clicked, this, [this] { accounts_->openBestTimes(); });
    connect(editor_->testButton, &QPushButton::clicked, this, [this] { tests_->testing() ? tests_->stop() : tests_->start(); });
    connect(editor_->stopButton, &QPushButton::clicked, this, [this] { tests_->stop(); });
    connect(editor_->gameName, &QLineEdit::editingFinished, this, [this] {
        projects_->rename(editor_->gameName->text());
        editor_->gameName->clearFocus();
    });
    editor_->gameName->installEventFilter(this);
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    f11->setContext(Qt::ApplicationShortcut);
    connect(f11, &QShortcut::activated, this, [this] { toggleFullscreen(); });

    // The window closing ends the event loop; what is being typed and what
    // waits to be saved are written first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] {
        commitEdits();
        doc_.flushSave();
    });

    doc_.toast = [this](const std::string& m) { toast(QString::fromStdString(m)); };
    doc_.saveLocal = [this] { projects_->saveLocal(); };
    doc_.refreshViews = [this](const MapChanged& changed) { refreshViews(changed); };
    doc_.refreshSelection = [this] { refreshSelection(); };

    // 8. The login screen, or the home screen with a stored login.
    showScreen(Screen::Login);
    accounts_->startUp();

    // The editor's keys and menus.
    keyMap_ = new KeyMap(doc_, *editor_, *projects_, *edits_, *tests_, *explorer_, *this,
                           KeyMap::Hooks{.showMenu = [this](int x, int y, const std::vector<MenuItem>& items) { showMenu(x, y, items); },
                                         .openHome = [this] { openHome(); },
                                         .toggleFullscreen = [this] { toggleFullscreen(); },
                                         .sheetShown = [this] { toast_->raise(); },
                                         .editorShown = [this] { return screen_ == Screen::Editor; },
                                         .typing = [this] { return typing(); },
                                         .dialogOpen = [this] {
                                             return (accounts_->publishDialog() && accounts_->publishDialog()->isVisible()) ||
                                                    (dialog_ && dialog_->isVisible());
                                         }});

    // 9. The frame loop.
    frames_ = new FrameLoop(*view_, doc_, *this,
                            FrameLoop::Hooks{.drawing = [this] { return screen_ == Screen::Editor && !projects_->opening(); },
                                             .step =
                                                 [this](double dt) {
                                                     const bool build = doc_.mode == EditorDocument::Mode::Build;
                                                     if (build) edits_->fly(dt, keys_, typing());
                                                     else tests_->step(dt);
                                                     edits_->previewStep(dt, build);
                                                     edits_->followSelection(build);
                                                     edits_->placeMarks(!tests_->testing());
                                                 }},
                            this);
    connect(frames_, &FrameLoop::stepped, this, &Studio::frameStepped);
    frames_->request();
}

Studio::~Studio() {
    // A field being typed and an edit of the last 300 ms are written before
    // the studio goes.
    commitEdits();
    doc_.flushSave();
    // The child widgets outlive this class's part of the object: QWidget's
    // destructor tears them down after our members are gone, and a focused
    // field still says editingFinished on its way out. Nothing a child says
    // from here on may reach the studio's handlers.
    frames_->stop();
    qApp->removeEventFilter(this);
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
        child->removeEventFilter(this);
    }
}

// --- shell ------------------------------------------------------------------

void Studio::resizeEvent(QResizeEvent*) {
    if (screen_ != Screen::Editor) viewResized_.start();
    if (toast_->isShowing()) toast_->place();
    editor_->setGeometry(rect());
    login_->setGeometry(rect());
    home_->setGeometry(rect());
    if (dialog_) dialog_->setGeometry(rect());
    if (accounts_->publishDialog()) accounts_->publishDialog()->setGeometry(rect());
    fitView();
}

void Studio::showScreen(Screen which) {
    commitEdits();
    // Leaving the editor writes what is waiting to be saved.
    if (screen_ == Screen::Editor && which != Screen::Editor) {
        tests_->stop();  // leaving the editor ends a test
        doc_.flushSave();
    }
    if (which == Screen::Editor && screen_ != Screen::Editor && frames_) frames_->editorShown();
    screen_ = which;
    // Exactly one screen is shown: a hidden screen takes no keys.
    login_->setVisible(which == Screen::Login);
    home_->setVisible(which == Screen::Home);
    editor_->setVisible(which == Screen::Editor);
    QWidget* shown = editor_;
    if (which == Screen::Login) shown = login_;
    if (which == Screen::Home) shown = home_;
    shown->raise();
    if (accounts_->publishDialog()) accounts_->publishDialog()->raise();
    if (dialog_) dialog_->raise();
    if (menu_) menu_->raise();
    toast_->raise();
    if (projects_->opening()) projects_->openingNote()->raise();
    if (which == Screen::Editor) fitView();
    projects_->updateTitle();
    if (frames_) frames_->request();  // (made last of all)
}

void Studio::setDark(bool on) {
    dark_ = on;
    const Theme& theme = themeFor(on);
    setStyleSheet(::Studio::styleSheet(theme));
    editor_->applyTheme(theme);
    if (explorer_) explorer_->setTheme(theme);
    if (properties_) properties_->setTheme(theme);
    store_.set("studio-dark", Engine::Json(on));
    const char* label = on ? "Light mode" : "Dark mode";
    editor_->themeButton->setText(label);
    home_->themeButton->setText(label);
}

void Studio::toast(const QString& message) {
    // Before the window is up a toast would be placed for a window size that
    // is not the real one and expire unseen.
    if (!isVisible()) {
        pendingToast_ = message;
        return;
    }
    toast_->showMessage(message);
}

void Studio::showEvent(QShowEvent*) {
    // Once shown, the window gets its real size in the next turns.
    QTimer::singleShot(0, this, [this] {
        startView();
        if (pendingToast_) toast(*std::exchange(pendingToast_, std::nullopt));
        if (!store_.isOpen() && !storeFailureShown_) {
            storeFailureShown_ = true;
            ask("Your games could not be opened",
                QString::fromStdString("The studio could not open its store " + store_.path() + ": " + store_.error() +
                                       ". The file was left as it is. Nothing you make now can be kept."),
                "OK", [](bool) {});
        }
    });
}

// The 3D view starts (its GL context, renderer and buffers, and a first
// frame) once the window is up, as the page's canvas does, so that the first
// game opened does not wait for it; and while it is hidden, its buffers
// follow the window's size once that has settled (a window is often
// maximized just after it shows). The editor shows for that moment beneath
// the screen that is up, which covers it, and takes no input meanwhile.
void Studio::startView() {
    if (screen_ == Screen::Editor || !isVisible() || !view_->glError().isEmpty()) return;
    editor_->lower();
    editor_->setVisible(true);  // the view's start runs here, at once
    editor_->setVisible(false);
}

void Studio::ask(const QString& title, const QString& text, const QString& yesText, std::function<void(bool)> done,
                 const QString& otherText, std::function<void()> other) {
    if (dialog_) dialog_->deleteLater();
    dialog_ = new AskDialog(this, title, text, yesText, std::move(done), otherText, std::move(other));
    if (menu_) menu_->raise();
    toast_->raise();
}

void Studio::showMenu(int x, int y, const std::vector<MenuItem>& items) {
    closeMenu();
    menu_ = new PopupMenu(this, x, y, items);
    connect(menu_, &PopupMenu::closeRequested, this, [this] { closeMenu(); });
    toast_->raise();
}

void Studio::closeMenu() {
    if (!menu_) return;
    menu_->hide();
    menu_->deleteLater();
    menu_ = nullptr;
    // The view under it is drawn again now, not at some later frame.
    view_->update();
}

bool Studio::mayClose(std::function<void()> close) {
    commitEdits();
    // Leaving answers at once when nothing is kept nowhere; otherwise the
    // window closes later, once the user has answered.
    auto asking = std::make_shared<bool>(true);
    auto atOnce = std::make_shared<bool>(false);
    projects_->leave([asking, atOnce, close = std::move(close)] {
        if (*asking) *atOnce = true;
        else if (close) close();
    });
    *asking = false;
    return *atOnce;
}

void Studio::toggleFullscreen() { bridge_.setFullscreen(!bridge_.isFullscreen()); }

void Studio::fitView() {
    int w = view_->width(), h = view_->height();
    if (w == 0 || h == 0 || !editor_->isVisible()) return;
    view_->view().setSize(w, h);
}

bool Studio::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) && watched->isWidgetType() &&
        pressLeavesField(static_cast<QWidget*>(watched), static_cast<QMouseEvent*>(event)))
        return true;
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType()) {
        // Counted once, where the key is delivered first: the focused widget
        // (or the window when nothing has the focus).
        auto* target = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        if (target->window() == window() && (target == focus || (!focus && target == window()))) {
            auto* key = static_cast<QKeyEvent*>(event);
            std::string code = physicalKeyCode(*key);
            if (!code.empty()) {
                if (type == QEvent::KeyPress) keys_.press(code, typing());
                else if (!key->isAutoRepeat()) keys_.release(code);
            }
            if (type == QEvent::KeyPress && (code == "ShiftLeft" || code == "ShiftRight"))
                tests_->shiftPressed(key->isAutoRepeat(), typing());
            if (type == QEvent::KeyPress && keyMap_->handleKey(*key)) {
                key->accept();
                return true;
            }
        }
        if (watched != editor_->gameName) return false;
    }
    if (type == QEvent::WindowDeactivate && watched == window()) keys_.releaseAll();
    if (watched == view_ && viewEvent(event)) return true;
    if (watched == editor_->gameName && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        editor_->gameName->clearFocus();  // keeps a changed name, as Enter does
        return true;
    }
    if (watched == view_ && event->type() == QEvent::Resize) fitView();
    return QWidget::eventFilter(watched, event);
}

// --- projects ---------------------------------------------------------------

void Studio::refreshViews(const MapChanged& changed) {
    if (changed.all && projects_->worldInSteps()) {
        view_->world().startLoad(doc_.map());
        view_->world().group->visible = false;  // a frame drawn meanwhile shows none of it, at no cost
    } else {
        updateWorld(view_->world(), doc_, changed);
    }
    if (tests_->testing() && view_->world().marker) view_->world().marker->visible = false;
    if (changed.all || changed.tree) explorer_->refresh();
    refreshSelection();
    editor_->partCount->setText(QString::fromStdString(partsText(doc_.map().parts.size())));
    if (projects_->project() && !editor_->gameName->hasFocus()) editor_->gameName->setText(QString::fromStdString(projects_->project()->name));
}

void Studio::refreshSelection() {
    edits_->drawOutlines();
    // The handles follow the selection now, not at the next frame.
    edits_->handles().update(doc_, edits_->tool(), doc_.mode == EditorDocument::Mode::Build && screen_ == Screen::Editor,
                             glm::dvec3(view_->view().camera->position));
    explorer_->selectionChanged();
    properties_->refresh();
}

// --- editing in the view ----------------------------------------------------

void Studio::commitEdits() {
    if (explorer_) explorer_->commitRename();
    auto* line = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    if (!line || !isAncestorOf(line) || !line->isModified()) return;
    // Its own handler commits it, exactly as when it loses the focus.
    line->setModified(false);
    emit line->editingFinished();
}

// A press outside the field being typed (or the rename) commits it first.
// When that rebuilds the panel under the pointer, the press goes to what is
// there now; true when it was sent on so. (A press on another field may
// have committed the first one already, as the focus moved before the
// press arrived here: its target is then a retired panel's.)
bool Studio::pressLeavesField(QWidget* target, QMouseEvent* event) {
    if (pressing_) return false;
    const bool retired = target->window()->property(RETIRED).toBool();
    if (!retired) {
        if (target->window() != window()) return false;
        QWidget* focus = QApplication::focusWidget();
        QLineEdit* renaming = explorer_ ? explorer_->renameField() : nullptr;
        auto inside = [&](QWidget* field) { return field && (field == target || field->isAncestorOf(target)); };
        const bool typingHere = qobject_cast<QLineEdit*>(focus) && isAncestorOf(focus);
        if (!renaming && !typingHere) return false;
        if (inside(renaming) || (typingHere && inside(focus))) return false;
        QPointer<QWidget> pressed(target);
        commitEdits();
        if (pressed && pressed->isVisible() && pressed->window() == window()) return false;
    }
    // The pressed widget went with the rebuild: the press goes to its
    // successor, once the rebuilt panel is laid out.
    QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QWidget* now = QApplication::widgetAt(event->globalPosition().toPoint());
    if (!now || now->window() != window()) return true;
    QMouseEvent again(event->type(), now->mapFromGlobal(event->globalPosition()), event->globalPosition(), event->button(),
                      event->buttons(), event->modifiers());
    // A press sent on is no user's: the focus it would have given is given here.
    for (QWidget* w = now; w && w->window() == window(); w = w->parentWidget())
        if (w->isEnabled() && (w->focusPolicy() & Qt::ClickFocus)) {
            w->setFocus(Qt::MouseFocusReason);
            break;
        }
    pressing_ = true;
    QApplication::sendEvent(now, &again);
    pressing_ = false;
    return true;
}

bool Studio::typing() const {
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
           qobject_cast<QComboBox*>(focus) || qobject_cast<QTextEdit*>(focus) ||
           qobject_cast<QPlainTextEdit*>(focus);
}

// The view's mouse: the left button edits (picking, marquee, drags and
// handles), the right button looks around, the wheel flies along the view.
bool Studio::viewEvent(QEvent* event) {
    if (projects_->opening()) {
        // No gesture until the game is all there.
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
            return true;
        default:
            return false;
        }
    }
    if (screen_ == Screen::Editor && tests_->testing()) return tests_->viewEvent(event);
    return edits_->viewEvent(event);
}

// --- test mode --------------------------------------------------------------

// While a test runs nothing edits the map: the tools, the editing buttons
// and the panels are off (keys are, by the key handler).
void Studio::setEditing(bool on) {
    for (QToolButton* tool : editor_->tools) tool->setEnabled(on);
    editor_->undoButton->setEnabled(on);
    editor_->redoButton->setEnabled(on);
    editor_->stepField->setEnabled(on);
    for (QToolButton* preset : editor_->stepPresets) preset->setEnabled(on);
    editor_->turnField->setEnabled(on);
    explorer_->setEnabled(on);
    properties_->setEnabled(on);
}

// --- projects ---------------------------------------------------------------

void Studio::openHome() {
    projects_->dropOpening();
    showScreen(Screen::Home);
    home_->userText->setText(accounts_->account() ? QString::fromStdString("Logged in as " + accounts_->account()->name +
                                                                (accounts_->account()->offline ? " (offline)" : ""))
                                      : QString());
    projects_->fillHome();
    accounts_->fillPublished();
}

}  // namespace Studio
