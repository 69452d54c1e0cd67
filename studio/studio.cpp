// epoxy's GL header must come before any Qt OpenGL header.
#include "engine/render/gl_renderer.h"

#include "studio/studio.h"

#include "engine/camera_pose.h"
#include "engine/value_rules.h"
#include "net/server_link.h"
#include "studio/editor_screen.h"
#include "studio/publish_dialog.h"
#include "studio/qt_input.h"
#include "studio/screens.h"
#include "studio/trim.h"
#include "studio/theme.h"
#include "studio/view3d.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QToolButton>

namespace Studio {

namespace {

constexpr double MAX_STEP = 0.05;


}  // namespace

Studio::Studio(Bridge& bridge, Net::ServerLink& link, Engine::Registries registries, LocalStore& store,
               QWidget* parent)
    : QWidget(parent), bridge_(bridge), link_(link), registries_(std::move(registries)), store_(store), library_(store) {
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
    player_ = std::make_unique<Engine::Player>(*view_->view().scene, view_->world(), registries_, post);
    player_->setVisible(false);
    playLock_ = std::make_unique<QtPointerLock>(view_);
    followCam_ = std::make_unique<Engine::FollowCam>(*view_->view().camera, *playLock_);
    followCam_->enabled = false;
    view_->installEventFilter(this);

    // 7. The editor's state: no project, Select, Step and Turn, the start pose.
    auto restoreField = [this](QLineEdit* field, const char* key, double fallback, double lo, double hi) {
        Engine::Json v = store_.get(key, Engine::Json(fallback));
        double value = v.isNumber() && v.asNumber() >= lo && v.asNumber() <= hi ? v.asNumber() : fallback;
        field->setText(QString::fromStdString(Engine::numberToText(value)));
    };
    restoreField(editor_->stepField, "studio-step", 1, 0.001, 100);
    restoreField(editor_->turnField, "studio-rot", 15, 0.01, 180);
    Engine::applyPose(view_->view(), Engine::studioStartPose());

    connect(editor_->undoButton, &QPushButton::clicked, this, [this] { doc_.undo(); });
    connect(editor_->redoButton, &QPushButton::clicked, this, [this] { doc_.redo(); });
    connect(editor_->themeButton, &QPushButton::clicked, this, [this] { setDark(!dark_); });
    connect(editor_->fileButton, &QPushButton::clicked, this, [this] { openFileMenu(); });
    connect(editor_->publishButton, &QPushButton::clicked, this, [this] { openPublishDialog(); });
    connect(editor_->gameName, &QLineEdit::editingFinished, this, [this] {
        rename(editor_->gameName->text());
        editor_->gameName->clearFocus();
    });
    editor_->gameName->installEventFilter(this);
    auto* f11 = new QShortcut(QKeySequence(Qt::Key_F11), this);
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
    clock_.start();
    loop_.setTimerType(Qt::PreciseTimer);
    connect(&loop_, &QTimer::timeout, this, [this] { tick(); });
    loop_.start(16);
}

Studio::~Studio() {
    // An edit of the last 300 ms is written before the studio goes.
    doc_.flushSave();
    // The child widgets outlive this class's part of the object: QWidget's
    // destructor tears them down after our members are gone, and a focused
    // field still says editingFinished on its way out. Nothing a child says
    // from here on may reach the studio's handlers.
    loop_.stop();
    for (QObject* child : findChildren<QObject*>()) {
        disconnect(child, nullptr, this, nullptr);
        child->removeEventFilter(this);
    }
}

// --- shell ------------------------------------------------------------------

void Studio::resizeEvent(QResizeEvent*) {
    if (toast_->isShowing()) toast_->place();
    editor_->setGeometry(rect());
    login_->setGeometry(rect());
    home_->setGeometry(rect());
    if (dialog_) dialog_->setGeometry(rect());
    if (publishDialog_) publishDialog_->setGeometry(rect());
    fitView();
}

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
    if (which == Screen::Editor) fitView();
}

void Studio::setDark(bool on) {
    dark_ = on;
    const Theme& theme = themeFor(on);
    setStyleSheet(::Studio::styleSheet(theme));
    editor_->applyTheme(theme);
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

void Studio::ask(const QString& title, const QString& text, const QString& yesText, std::function<void(bool)> done) {
    if (dialog_) dialog_->deleteLater();
    dialog_ = new AskDialog(this, title, text, yesText, std::move(done));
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
}

void Studio::openFileMenu() {
    QPoint corner = editor_->fileButton->mapTo(this, QPoint(0, editor_->fileButton->height()));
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
    if (w == 0 || h == 0 || !editor_->isVisible()) return;
    view_->view().setSize(w, h);
}

bool Studio::eventFilter(QObject* watched, QEvent* event) {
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
    view_->world().load(doc_.map, true);
    refreshSelection();
    editor_->partCount->setText(QString::number(doc_.map.parts.size()) + " parts");
    if (project_ && !editor_->gameName->hasFocus()) editor_->gameName->setText(QString::fromStdString(project_->name));
}

void Studio::refreshSelection() {
    std::vector<std::array<Engine::Vec3, 3>> boxes;
    for (const OutlineBox& b : doc_.outlineBoxes()) boxes.push_back({b.p, b.s, b.r});
    view_->setOutlines(boxes, doc_.mode == EditorDocument::Mode::Build);
}

void Studio::openProject(const std::string& id) {
    if (project_) {
        doc_.cancelSave();
        saveLocal();
    }
    auto loaded = library_.loadProject(id);
    if (!loaded) {
        toast("This project could not be opened");
        openHome();
        return;
    }
    project_ = loaded->first;
    Engine::applyPose(view_->view(), Engine::studioStartPose());
    showScreen(Screen::Editor);
    editor_->gameName->setText(QString::fromStdString(project_->name));
    doc_.reset(std::move(loaded->second));
    view_->setFocus();
}

void Studio::newGame() {
    std::string name = library_.newGameName();
    Engine::Json empty(Engine::Json::Object{{"name", Engine::Json(name)},
                                            {"spawn", Engine::Json(Engine::Json::Array{0, 0, 0})},
                                            {"parts", Engine::Json::array()}});
    Project p = library_.createProject(name, Engine::normalizeMap(empty));
    openProject(p.id);
}

void Studio::saveLocal() {
    if (!project_) return;
    library_.saveLocal(*project_, doc_.map);
}

void Studio::rename(const QString& text) {
    if (!project_) return;
    std::string name(Engine::cutUtf16(trimmed(text).toStdString(), Engine::NAME_LIMIT));
    if (name.empty()) {
        editor_->gameName->setText(QString::fromStdString(project_->name));
        return;
    }
    if (name == project_->name) return;
    project_->name = name;
    doc_.map.name = name;
    saveLocal();
    editor_->gameName->setText(QString::fromStdString(name));
    toast("Renamed to " + QString::fromStdString(name));
}

void Studio::openHome() {
    showScreen(Screen::Home);
    home_->userText->setText(account_ ? QString::fromStdString("Logged in as " + account_->name +
                                                                (account_->offline ? " (offline)" : ""))
                                      : QString());
    fillHome();
    fillPublished();
}

void Studio::fillHome() {
    std::vector<QWidget*> cards;
    double now = currentTimeMs();
    for (const Project& p : library_.byLatest()) {
        QStringList lines{QString::fromStdString("Edited " + ageText(p.updated, now) + " \u00B7 " +
                                                 Engine::numberToText(p.count) + " parts")};
        if (!p.slug.empty()) lines << "Published";
        else if (!p.file.empty()) lines << "Saved as file";
        auto* card = new GameCard(QString::fromStdString(p.name), lines, true, home_->localGrid);
        std::string id = p.id, name = p.name;
        connect(card, &GameCard::clicked, this, [this, id] { openProject(id); });
        connect(card->deleteButton, &QPushButton::clicked, this, [this, id, name] {
            ask(QString::fromStdString("Delete \"" + name + "\"?"),
                "This removes it from this computer. Published games and saved files stay.", "Delete",
                [this, id](bool yes) {
                    if (!yes) return;
                    library_.deleteProject(id);
                    if (project_ && project_->id == id) {
                        doc_.cancelSave();
                        project_.reset();  // nothing of it is written again
                    }
                    openHome();
                });
        });
        cards.push_back(card);
    }
    home_->emptyNote->setVisible(cards.empty());
    home_->localGrid->setCards(std::move(cards));
}

// --- frame loop -------------------------------------------------------------

double Studio::frame(double elapsed) {
    double dt = std::min(elapsed, MAX_STEP);
    if (screen_ != Screen::Editor) return dt;
    if (doc_.mode == EditorDocument::Mode::Build) {
        // The sun follows the point 30 studs ahead of the camera.
        glm::vec3 eye = view_->view().camera->position;
        glm::vec3 ahead = glm::mat3_cast(view_->view().camera->quaternion) * glm::vec3(0, 0, -1);
        view_->view().followSun(eye + ahead * 30.0f);
    }
    view_->update();
    return dt;
}

void Studio::tick() {
    double elapsed = double(clock_.restart()) / 1000.0;
    emit frameStepped(frame(elapsed));
}

}  // namespace Studio
