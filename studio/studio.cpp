// epoxy's GL header must come before any Qt OpenGL header.
#include "engine/render/gl_renderer.h"

#include "studio/studio.h"

#include "engine/camera_pose.h"
#include "engine/value_rules.h"
#include "net/server_link.h"
#include "studio/editor_screen.h"
#include "studio/explorer_panel.h"
#include "studio/properties_panel.h"
#include "studio/publish_dialog.h"
#include "studio/qt_input.h"
#include "studio/screens.h"
#include "studio/trim.h"
#include "studio/theme.h"
#include "studio/view3d.h"

#include <QApplication>
#include <QComboBox>
#include <QAbstractSpinBox>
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

// In seconds. After a stall of 0.4 s the camera flies 0.05 s worth instead of leaping, and the
// remaining 0.35 s is dropped, not caught up.
constexpr double MAX_STEP = 0.05;


}  // namespace

Studio::Studio(Bridge& bridge, Net::ServerLink& link, Engine::Registries registries, LocalStore& store,
               QWidget* parent)
    : QWidget(parent), bridge_(bridge), link_(link), registries_(std::move(registries)), store_(store), library_(store) {
    // clock_ measures from one tick to the next and gives the step; sinceFrame_ measures from the
    // start of the last tick and gives requestFrame its wait. Both run from here so that the first
    // reading is valid.
    clock_.start();
    sinceFrame_.start();
    // Each frame asks for the next one, so the timer fires once per request. A precise timer is
    // needed because a coarse one may miss the interval by several percent.
    loop_.setSingleShot(true);
    loop_.setTimerType(Qt::PreciseTimer);
    setObjectName("shell");
    // A plain QWidget subclass does not paint a style sheet background without this attribute.
    setAttribute(Qt::WA_StyledBackground);
    // Set before setDark below makes its write to the store. A refusal that early is held by toast
    // until the window is visible.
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
    // A stored value that is not a boolean counts as light. The two panels do not exist yet, so
    // setDark passes over them and they get their theme further down, once made.
    setDark(dark.isBool() && dark.asBool());

    // 3. The login card.
    connect(login_->loginButton, &QPushButton::clicked, this, [this] { doLogin(); });
    connect(login_->passwordField, &QLineEdit::returnPressed, this, [this] { doLogin(); });

    // 4. The older studio's single map becomes a project.
    library_.migrate();

    // 5. Home screen actions.
    connect(home_->newGameButton, &QPushButton::clicked, this, [this] { newGame(); });
    connect(home_->themeButton, &QPushButton::clicked, this, [this] { setDark(!dark_); });
    connect(home_->logoutButton, &QPushButton::clicked, this, [this] { logOut(); });
    connect(home_->openFileButton, &QPushButton::clicked, this, [this] {
        bridge_.invoke("open_file", Engine::Json::object(), [this](const CommandAnswer& a) {
            if (a.error) toast(QString::fromStdString(*a.error));
        });
    });

    // 6. The world with the spawn marker, and the hidden play objects.
    Engine::Post post = [this](std::function<void()> task) { QTimer::singleShot(0, this, std::move(task)); };
    // Tasks given to post run in a later turn of the event loop, and are dropped if the studio is
    // destroyed first.
    player_ = std::make_unique<Engine::Player>(*view_->view().scene, view_->world(), registries_, post);
    player_->setVisible(false);
    playLock_ = std::make_unique<QtPointerLock>(view_);
    // Built on the same camera object that the fly poses are applied to, so it starts disabled.
    followCam_ = std::make_unique<Engine::FollowCam>(*view_->view().camera, *playLock_);
    followCam_->enabled = false;
    view_->installEventFilter(this);
    // The key-state table hears every key of the window.
    qApp->installEventFilter(this);

    // The transform handles and the view's mouse editing.
    handles_ = std::make_unique<TransformHandles>(view_->overlay());
    editing_ = std::make_unique<ViewportEditing>(doc_, view_->world(), *view_->view().camera, *handles_);
    editing_->marqueeChanged = [this] { showMarquee(); };
    commands_ = std::make_unique<EditingCommands>(doc_, *editing_, fly_, defaultTexture(registries_));
    // Buttons 4 to 7 run a command once. Buttons 0 to 3 are the tools, connected further down, and
    // their index is the Tool value itself, so reordering the buttons or the enum breaks both
    // places.
    connect(editor_->tools[4], &QToolButton::clicked, this, [this] { commands_->insertPart(); });
    connect(editor_->tools[5], &QToolButton::clicked, this, [this] { commands_->newFolder(); });
    connect(editor_->tools[6], &QToolButton::clicked, this, [this] { commands_->duplicate(); });
    connect(editor_->tools[7], &QToolButton::clicked, this, [this] { commands_->deleteSelected(); });
    editing_->drawOutlines = [this] { drawOutlines(); };

    // The right column's panels.
    explorer_ = new ExplorerPanel(doc_, *commands_, editor_);
    editor_->explorerBody->addWidget(explorer_);
    // The Explorer gives a position on the screen, while the menu is a child of the studio, so the
    // point is mapped into this widget first.
    explorer_->showMenu = [this](QPoint global, const std::vector<MenuItem>& items) {
        QPoint at = mapFromGlobal(global);
        showMenu(at.x(), at.y(), items);
    };
    explorer_->focusOn = [this] { focusOn(); };
    commands_->startRename = [this](int64_t id) { explorer_->startRename(id); };
    auto* propertiesScroll = new QScrollArea(editor_);
    propertiesScroll->setWidgetResizable(true);
    propertiesScroll->setFrameShape(QFrame::NoFrame);
    propertiesScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // This name ties the viewport to the panelViewport rule of the style sheet, which gives it the
    // panel background.
    propertiesScroll->viewport()->setObjectName("panelViewport");
    properties_ = new PropertiesPanel(doc_, registries_, propertiesScroll);
    propertiesScroll->setWidget(properties_);
    editor_->propertiesBody->addWidget(propertiesScroll);
    explorer_->setTheme(themeFor(dark_));
    properties_->setTheme(themeFor(dark_));

    // 7. The editor's state: no project, Select, Step and Turn, the start pose.
    auto restoreField = [this](QLineEdit* field, const char* key, double fallback,
                               double (*value)(const QString&)) {
        // A stored number is turned into text and read by the same function as typed input, so it
        // meets the same limits. The fallback serves a missing key; a stored value of another type
        // is read as empty text.
        Engine::Json v = store_.get(key, Engine::Json(fallback));
        double in = value(v.isNumber() ? QString::fromStdString(Engine::numberToText(v.asNumber())) : QString());
        field->setText(QString::fromStdString(Engine::numberToText(in)));
        return in;
    };
    editing_->step = restoreField(editor_->stepField, "studio-step", STEP_DEFAULT, stepValue);
    editing_->rotStep = restoreField(editor_->turnField, "studio-rot", TURN_DEFAULT, rotStepValue);
    connect(editor_->stepField, &QLineEdit::editingFinished, this, [this] { commitStep(); });
    connect(editor_->turnField, &QLineEdit::editingFinished, this, [this] { commitTurn(); });
    for (int i = 0; i < 4; ++i)
        connect(editor_->tools[size_t(i)], &QToolButton::clicked, this, [this, i] { setTool(Tool(i)); });
    fly_.reset();
    Engine::applyPose(view_->view(), fly_.pose());

    connect(editor_->undoButton, &QPushButton::clicked, this, [this] { doc_.undo(); });
    connect(editor_->redoButton, &QPushButton::clicked, this, [this] { doc_.redo(); });
    connect(editor_->themeButton, &QPushButton::clicked, this, [this] { setDark(!dark_); });
    connect(editor_->fileButton, &QPushButton::clicked, this, [this] { openFileMenu(); });
    connect(editor_->publishButton, &QPushButton::clicked, this, [this] { openPublishDialog(); });
    // Leaving the field after Enter may report editingFinished again. The second call finds the
    // name unchanged and ends in rename's equality test, so nothing is saved or announced twice.
    connect(editor_->gameName, &QLineEdit::editingFinished, this, [this] {
        rename(editor_->gameName->text());
        editor_->gameName->clearFocus();
    });
    editor_->gameName->installEventFilter(this);
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
    // Application context lets F11 work whichever of the program's windows has the focus.
    f11->setContext(Qt::ApplicationShortcut);
    connect(f11, &QShortcut::activated, this, [this] { toggleFullscreen(); });

    // The window closing ends the event loop; what waits to be saved is
    // written first.
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { doc_.flushSave(); });

    doc_.toast = [this](const std::string& m) { toast(QString::fromStdString(m)); };
    doc_.saveLocal = [this] { saveLocal(); };
    doc_.refreshViews = [this] { refreshViews(); };
    doc_.refreshSelection = [this] { refreshSelection(); };

    // 8. The login screen, or the home screen with a stored login.
    showScreen(Screen::Login);
    startUp();

    // 9. The frame loop.
    connect(&loop_, &QTimer::timeout, this, [this] { tick(); });
    // While the editor is drawing, the swap of one frame requests the next, so the loop keeps pace
    // with the screen. The call below starts the chain.
    connect(view_, &QOpenGLWidget::frameSwapped, this, [this] { requestFrame(); });
    requestFrame();
}

Studio::~Studio() {
    // An edit of the last 300 ms is written before the studio goes.
    doc_.flushSave();
    // The child widgets outlive this class's part of the object: QWidget's
    // destructor tears them down after our members are gone, and a focused
    // field still says editingFinished on its way out. Nothing a child says
    // from here on may reach the studio's handlers.
    loop_.stop();
    qApp->removeEventFilter(this);
    // findChildren searches every depth, so fields nested inside the panels are cut off as well.
    // With no signal or slot named, disconnect drops all of a child's connections to the studio,
    // lambdas included, since they were made with the studio as context.
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
        child->removeEventFilter(this);
    }
}

// --- shell ------------------------------------------------------------------

void Studio::resizeEvent(QResizeEvent*) {
    if (toast_->isShowing()) toast_->place();
    // The screens are in no layout, so each is sized by hand. Hidden ones are sized too and fit
    // the window as soon as they are shown.
    editor_->setGeometry(rect());
    login_->setGeometry(rect());
    home_->setGeometry(rect());
    if (dialog_) dialog_->setGeometry(rect());
    if (publishDialog_) publishDialog_->setGeometry(rect());
    fitView();
}

// Switches the visible screen and rebuilds the stacking order. raise puts a widget on top of its
// siblings, so the calls run from lowest to highest: screen, publish dialog, ask dialog, menu,
// toast. A new overlay has to be raised at its own place in this sequence.
void Studio::showScreen(Screen which) {
    // Leaving the editor writes what is waiting to be saved.
    if (screen_ == Screen::Editor && which != Screen::Editor) doc_.flushSave();
    screen_ = which;
    // Exactly one screen is shown: a hidden screen takes no keys.
    login_->setVisible(which == Screen::Login);
    home_->setVisible(which == Screen::Home);
    editor_->setVisible(which == Screen::Editor);
    QWidget* shown = editor_;
    if (which == Screen::Login) shown = login_;
    if (which == Screen::Home) shown = home_;
    shown->raise();
    if (publishDialog_) publishDialog_->raise();
    if (dialog_) dialog_->raise();
    if (menu_) menu_->raise();
    toast_->raise();
    // Has to follow setVisible, because fitView does nothing while the editor is hidden.
    if (which == Screen::Editor) fitView();
    requestFrame();
}

// Applies a theme to everything that exists so far, stores the choice and relabels both theme
// buttons. The constructor calls it before the panels are made, hence the null checks.
void Studio::setDark(bool on) {
    dark_ = on;
    const Theme& theme = themeFor(on);
    // The leading :: is needed: inside the class, Studio means the class and a bare styleSheet
    // would find QWidget's getter.
    setStyleSheet(::Studio::styleSheet(theme));
    editor_->applyTheme(theme);
    if (explorer_) explorer_->setTheme(theme);
    if (properties_) properties_->setTheme(theme);
    store_.set("studio-dark", Engine::Json(on));
    // The label names the mode a click leads to, not the one in use.
    const char* label = on ? "Light mode" : "Dark mode";
    editor_->themeButton->setText(label);
    home_->themeButton->setText(label);
}

void Studio::toast(const QString& message) {
    // Before the window is up a toast would be placed for a window size that
    // is not the real one and expire unseen.
    if (!isVisible()) {
        // One message is held, so of two toasts sent before the window shows only the second is
        // seen.
        pendingToast_ = message;
        return;
    }
    toast_->showMessage(message);
}

void Studio::showEvent(QShowEvent*) {
    // Once shown, the window gets its real size in the next turns.
    QTimer::singleShot(0, this, [this] {
        // The exchange empties pendingToast_ before toast runs. If the window is hidden again by
        // now, toast stores the message anew and nothing wipes it afterwards.
        if (pendingToast_) toast(*std::exchange(pendingToast_, std::nullopt));
        // showEvent comes each time the window is shown again; the flag limits this dialog to once
        // per run.
        if (!store_.isOpen() && !storeFailureShown_) {
            storeFailureShown_ = true;
            ask("Your games could not be opened",
                QString::fromStdString("The studio could not open its store " + store_.path() + ": " + store_.error() +
                                       ". The file was left as it is. Nothing you make now can be kept."),
                "OK", [](bool) {});
        }
    });
}

void Studio::ask(const QString& title, const QString& text, const QString& yesText, std::function<void(bool)> done) {
    // Deletion waits for the event loop, so a handler still running inside the old dialog can
    // finish. dialog_ moves to the new dialog at once, and the late deletion does not clear it.
    if (dialog_) dialog_->deleteLater();
    dialog_ = new AskDialog(this, title, text, yesText, std::move(done));
    if (menu_) menu_->raise();
    toast_->raise();
}

void Studio::showMenu(int x, int y, const std::vector<MenuItem>& items) {
    // One menu is open at a time, so a menu still showing is dismissed first.
    closeMenu();
    menu_ = new PopupMenu(this, x, y, items);
    connect(menu_, &PopupMenu::closeRequested, this, [this] { closeMenu(); });
    toast_->raise();
}

void Studio::closeMenu() {
    if (!menu_) return;
    // Hidden at once because deleteLater takes effect only in a later turn. Clearing menu_ makes a
    // second close request end at the test above.
    menu_->hide();
    menu_->deleteLater();
    menu_ = nullptr;
}

void Studio::openFileMenu() {
    QPoint corner = editor_->fileButton->mapTo(this, QPoint(0, editor_->fileButton->height()));
    // The menu entries run long after this function has returned, so they hold their own copy of
    // this lambda; a reference to it would dangle.
    auto hostCommand = [this](const char* name, Engine::Json args) {
        bridge_.invoke(name, std::move(args), [this](const CommandAnswer& a) {
            if (a.error) toast(QString::fromStdString(*a.error));
        });
    };
    showMenu(corner.x(), corner.y(),
             {
                 {"All projects", {}, false, [this] { saveLocal(); openHome(); }},
                 {"New game", {}, false, [this] { saveLocal(); newGame(); }},
                 MenuItem::rule(),
                 {"Save", "Ctrl+S", false, [this] { saveLocal(); toast("Saved"); }},
                 {QString::fromUtf8("Save as file\u2026"), "Ctrl+Shift+S", false,
                  [this, hostCommand] {
                      // The arguments are put together on the click, not when the menu opens, so
                      // the file gets the map as it is at that moment.
                      Engine::Json args = Engine::Json::object();
                      args.set("name", project_ ? project_->name : std::string("My game"));
                      args.set("contents", Engine::writeMap(doc_.map));
                      hostCommand("save_file_as", std::move(args));
                  }},
                 {QString::fromUtf8("Open file\u2026"), "Ctrl+O", false,
                  [hostCommand] { hostCommand("open_file", Engine::Json::object()); }},
                 MenuItem::rule(),
                 {"Fullscreen", "F11", false, [this] { toggleFullscreen(); }},
             });
}

void Studio::toggleFullscreen() { bridge_.setFullscreen(!bridge_.isFullscreen()); }

void Studio::fitView() {
    int w = view_->width(), h = view_->height();
    // A hidden or empty view is skipped without loss: showScreen, a window resize and the view's
    // own resize event each call again.
    if (w == 0 || h == 0 || !editor_->isVisible()) return;
    view_->view().setSize(w, h);
}

// Serves the filters on the application, the view and the name field. Keys update the key table
// and pass on; mouse events of the view go to viewEvent. Returning true ends an event's delivery.
bool Studio::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if ((type == QEvent::KeyPress || type == QEvent::KeyRelease) && watched->isWidgetType()) {
        // Counted once, where the key is delivered first: the focused widget
        // (or the window when nothing has the focus).
        auto* target = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // A key that a widget ignores is offered to its parents in turn, and the application
        // filter sees each delivery. Without this test one press inside a nested field would be
        // counted several times. Keys for other windows are left out.
        if (target->window() == window() && (target == focus || (!focus && target == window()))) {
            auto* key = static_cast<QKeyEvent*>(event);
            std::string code = physicalKeyCode(*key);
            if (!code.empty()) {
                // A held key can arrive as repeated release and press pairs. The repeat releases
                // are ignored, so the key stays down in the table until it is really let go.
                if (type == QEvent::KeyPress) keys_.press(code, typing());
                else if (!key->isAutoRepeat()) keys_.release(code);
            }
        }
        // Key events go no further here, except for the name field, whose Escape is handled below.
        if (watched != editor_->gameName) return false;
    }
    // Once the window is inactive the releases go elsewhere, and a key held at that moment would
    // stay down in the table.
    if (type == QEvent::WindowDeactivate && watched == window()) keys_.releaseAll();
    // The application filter runs before the view's own, so a view event that is not consumed
    // passes here twice. Paths of viewEvent that return false must therefore change nothing.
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

void Studio::refreshViews() {
    // Loads the whole map into the world again, then brings the tree, the selection, the part
    // count and the name into line with it.
    view_->world().load(doc_.map, true);
    explorer_->refresh();
    refreshSelection();
    editor_->partCount->setText(QString::number(doc_.map.parts.size()) + " parts");
    // A name being typed is left alone; otherwise any refresh would overwrite it halfway.
    if (project_ && !editor_->gameName->hasFocus()) editor_->gameName->setText(QString::fromStdString(project_->name));
}

void Studio::refreshSelection() {
    drawOutlines();
    explorer_->selectionChanged();
    properties_->refresh();
}

void Studio::drawOutlines() {
    std::vector<std::array<Engine::Vec3, 3>> boxes;
    for (const OutlineBox& b : doc_.outlineBoxes()) boxes.push_back({b.p, b.s, b.r});
    view_->setOutlines(boxes, doc_.mode == EditorDocument::Mode::Build);
}

// --- editing in the view ----------------------------------------------------

void Studio::setTool(Tool tool) {
    editing_->tool = tool;
    // setChecked does not emit clicked, so this does not call setTool again.
    editor_->tools[size_t(tool)]->setChecked(true);
}

void Studio::commitStep() {
    // The field gets back the value the parser accepted, so what it shows is what is used and
    // stored. setText does not emit editingFinished, so there is no recursion.
    editing_->step = stepValue(editor_->stepField->text());
    editor_->stepField->setText(QString::fromStdString(Engine::numberToText(editing_->step)));
    store_.set("studio-step", Engine::Json(editing_->step));
}

void Studio::commitTurn() {
    editing_->rotStep = rotStepValue(editor_->turnField->text());
    editor_->turnField->setText(QString::fromStdString(Engine::numberToText(editing_->rotStep)));
    store_.set("studio-rot", Engine::Json(editing_->rotStep));
}

bool Studio::typing() const {
    // With no focus the pointer is null, every cast gives null and the answer is false.
    QWidget* focus = QApplication::focusWidget();
    return qobject_cast<QLineEdit*>(focus) || qobject_cast<QAbstractSpinBox*>(focus) ||
           qobject_cast<QComboBox*>(focus) || qobject_cast<QTextEdit*>(focus) ||
           qobject_cast<QPlainTextEdit*>(focus);
}

void Studio::showMarquee() {
    QWidget* box = editor_->marquee;
    auto rect = editing_->marqueeRect();
    if (!rect) {
        box->hide();
        return;
    }
    const auto& [x, y, w, h] = *rect;
    // Position and size are rounded to whole pixels and the size grows by one: a width of 30.6
    // becomes 32, and a marquee just begun, with width 0, still shows one pixel.
    box->setGeometry(int(std::lround(x)), int(std::lround(y)), int(std::lround(w)) + 1, int(std::lround(h)) + 1);
    box->show();
    box->raise();
}

// The view's mouse: the left button edits (picking, marquee, drags and
// handles), the right button looks around, the wheel flies along the view.
bool Studio::viewEvent(QEvent* event) {
    // Editing needs both the editor screen and Build mode. Presses, wheel turns and plain moves
    // are otherwise passed on untouched.
    const bool build = screen_ == Screen::Editor && doc_.mode == EditorDocument::Mode::Build;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!build) return false;
        if (e->button() == Qt::LeftButton) {
            // Focus moves to the view before the press is handled: a field being typed in loses it
            // and commits its text, so a new Step is in use when this press starts a drag.
            view_->setFocus(Qt::MouseFocusReason);
            editing_->setViewSize(view_->width(), view_->height());
            Qt::KeyboardModifiers held = e->modifiers();
            editing_->press(e->position().x(), e->position().y(),
                            {held.testFlag(Qt::ControlModifier), held.testFlag(Qt::ShiftModifier),
                             held.testFlag(Qt::AltModifier)});
            return true;
        }
        if (e->button() == Qt::RightButton) {
            fly_.looking = true;
            playLock_->request();  // a refusal leaves the camera unturned
            return true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Tested before the mode, so while the right button looks around no move reaches the
        // editing. Turning the camera still needs Build.
        if (fly_.looking) {
            if (auto motion = static_cast<QtPointerLock&>(*playLock_).relativeMotion(*e))
                if (build) fly_.look(motion->x(), motion->y());
            return true;
        }
        if (!build) return false;
        editing_->setViewSize(view_->width(), view_->height());
        editing_->move(e->position().x(), e->position().y());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            // Not held back by the mode: a drag begun in Build must be able to end after the mode
            // has changed, so the mode is passed along instead. Qt keeps sending the mouse to the
            // widget that was pressed, so the release may lie outside the view, which is passed
            // too.
            editing_->release(e->position().x(), e->position().y(), view_->rect().contains(e->position().toPoint()),
                              build);
            return true;
        }
        // Also independent of the mode, since otherwise the pointer lock would stay held after the
        // button is up.
        if (e->button() == Qt::RightButton && fly_.looking) {
            fly_.looking = false;
            playLock_->release();
            return true;
        }
        return false;
    }
    // One notch toward the user arrives as -120 and becomes +100; one notch away arrives as +120
    // and becomes -100.
    case QEvent::Wheel: {
        if (!build) return false;
        // A notch is 120 in Qt and scrolls about 100 pixels in a page;
        // scrolling toward the user is negative in Qt and flies backward.
        fly_.wheel(-double(static_cast<QWheelEvent*>(event)->angleDelta().y()) * 100.0 / 120.0);
        event->accept();
        return true;
    }
    default: return false;
    }
}

// --- projects ---------------------------------------------------------------

void Studio::openProject(const std::string& id) {
    // The open project is written before another is read, so reopening the same one loads its
    // latest edits. The waiting save is cancelled first, because it would fire later, when
    // project_ and the map may belong to another game.
    if (project_) {
        doc_.cancelSave();
        saveLocal();
    }
    auto loaded = library_.loadProject(id);
    // On failure project_ still names the earlier project, whose map is still in the document.
    if (!loaded) {
        toast("This project could not be opened");
        openHome();
        return;
    }
    // From here until doc_.reset, project_ is the new project while doc_.map is still the old map,
    // so nothing in between may save. showScreen keeps to this: it flushes only when the editor is
    // being left.
    project_ = loaded->first;
    fly_.reset();
    Engine::applyPose(view_->view(), fly_.pose());
    showScreen(Screen::Editor);
    // Set here directly, because refreshViews passes over the name field while it has the focus.
    editor_->gameName->setText(QString::fromStdString(project_->name));
    doc_.reset(std::move(loaded->second));
    // With the focus off the text fields, typing() is false and keys count as view keys at once.
    view_->setFocus();
}

void Studio::newGame() {
    std::string name = library_.newGameName();
    Engine::Json empty(Engine::Json::Object{{"name", Engine::Json(name)},
                                            {"spawn", Engine::Json(Engine::Json::Array{0, 0, 0})},
                                            {"parts", Engine::Json::array()}});
    // The project has to be in the library before openProject, which reads it back by id. That
    // call also saves the project open until now.
    Project p = library_.createProject(name, Engine::normalizeMap(empty));
    openProject(p.id);
}

void Studio::saveLocal() {
    // With no project open nothing is written, so the document's save hook and the menu entries
    // may call this at any time.
    if (!project_) return;
    library_.saveLocal(*project_, doc_.map);
}

void Studio::rename(const QString& text) {
    if (!project_) return;
    // Trimmed before it is cut, so leading spaces do not use up the limit. A name of nothing but
    // spaces ends up empty, and the old name is put back.
    std::string name(Engine::cutUtf16(trimmed(text).toStdString(), Engine::NAME_LIMIT));
    if (name.empty()) {
        editor_->gameName->setText(QString::fromStdString(project_->name));
        return;
    }
    if (name == project_->name) return;
    project_->name = name;
    // The name is kept in both the project and its map. Both are changed before saveLocal, so the
    // stored pair agrees.
    doc_.map.name = name;
    saveLocal();
    editor_->gameName->setText(QString::fromStdString(name));
    toast("Renamed to " + QString::fromStdString(name));
}

void Studio::openHome() {
    // The switch comes first: leaving the editor flushes a waiting save, so the cards below are
    // built after that write.
    showScreen(Screen::Home);
    home_->userText->setText(account_ ? QString::fromStdString("Logged in as " + account_->name +
                                                                (account_->offline ? " (offline)" : ""))
                                      : QString());
    fillHome();
    fillPublished();
}

void Studio::fillHome() {
    std::vector<QWidget*> cards;
    // Read once, so the ages on all cards count from the same moment.
    double now = currentTimeMs();
    for (const Project& p : library_.byLatest()) {
        QStringList lines{QString::fromStdString("Edited " + ageText(p.updated, now) + " \u00B7 " +
                                                 Engine::numberToText(p.count) + " parts")};
        // A project that is both published and saved to a file shows just "Published".
        if (!p.slug.empty()) lines << "Published";
        else if (!p.file.empty()) lines << "Saved as file";
        auto* card = new GameCard(QString::fromStdString(p.name), lines, true, home_->localGrid);
        // The handlers run long after this loop, when p no longer refers to anything, so they
        // capture copies.
        std::string id = p.id, name = p.name;
        connect(card, &GameCard::clicked, this, [this, id] { openProject(id); });
        connect(card->deleteButton, &QPushButton::clicked, this, [this, id, name] {
            ask(QString::fromStdString("Delete \"" + name + "\"?"),
                "This removes it from this computer. Published games and saved files stay.", "Delete",
                [this, id](bool yes) {
                    if (!yes) return;
                    library_.deleteProject(id);
                    // Going home leaves project_ set, so the deleted game can still be the open
                    // one. Without this its waiting save, or the save in openProject, would write
                    // it again.
                    if (project_ && project_->id == id) {
                        doc_.cancelSave();
                        project_.reset();  // nothing of it is written again
                    }
                    openHome();
                });
        });
        cards.push_back(card);
    }
    // Has to read the vector before the next line moves it away.
    home_->emptyNote->setVisible(cards.empty());
    home_->localGrid->setCards(std::move(cards));
}

// --- frame loop -------------------------------------------------------------

double Studio::frame(double elapsed) {
    double dt = std::min(elapsed, MAX_STEP);
    // The step is returned even off the editor, so frameStepped goes on reporting time there.
    if (screen_ != Screen::Editor) return dt;
    const bool build = doc_.mode == EditorDocument::Mode::Build;
    if (build) {
        // The camera moves first and the handles follow, since they take its position; the other
        // way round they would lag one frame behind while flying.
        fly_.fly(dt, keys_, typing());
        // The camera at the fly pose; the sun 30 studs ahead of it.
        Engine::applyPose(view_->view(), fly_.pose());
    }
    handles_->update(doc_, editing_->tool, build, glm::dvec3(view_->view().camera->position));
    // This only schedules a repaint. The drawing comes later, and its swap requests the next
    // frame.
    view_->update();
    return dt;
}

void Studio::tick() {
    // Restarted before the work, so the time spent on this frame counts toward the interval and is
    // not added to it.
    sinceFrame_.restart();
    // restart returns the milliseconds since the last tick and starts again from zero: 16 ms gives
    // a step of 0.016 s.
    double elapsed = double(clock_.restart()) / 1000.0;
    emit frameStepped(frame(elapsed));
    // Off the editor, or without a working view, nothing is drawn and no
    // swap asks for the next frame.
    if (screen_ != Screen::Editor || !view_->glError().isEmpty() || !view_->isVisible()) requestFrame();
}

void Studio::requestFrame() {
    // Ticks, swaps and screen changes may all ask for a frame. One already waiting is enough, and
    // its time is not pushed back.
    if (loop_.isActive()) return;
    QScreen* display = QWidget::screen();
    double rate = display ? display->refreshRate() : 60;
    // Written as a negation so that NaN falls back to 60 as well, along with zero and negative
    // rates, before the division below.
    if (!(rate >= 1)) rate = 60;
    // At 60 Hz the interval is cut to 16 ms. If 5 ms have passed since the last tick began, the
    // wait is 11 ms; if 20 have passed, it is 0 and the frame comes in the next turn of the event
    // loop.
    loop_.start(int(std::max<qint64>(0, qint64(1000.0 / rate) - sinceFrame_.elapsed())));
}

}  // namespace Studio
