// epoxy's GL header must come before any Qt OpenGL header.
#include "engine/render/gl_renderer.h"

#include "studio/studio.h"

#include "engine/camera_pose.h"
#include "engine/value_rules.h"
#include "host/host_bridge.h"
#include "net/server_link.h"
#include "studio/editor_screen.h"
#include "studio/publish_dialog.h"
#include "studio/qt_input.h"
#include "studio/screens.h"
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

// Text trimmed of white space of every kind at both ends.
QString trimmed(const QString& s) {
    int begin = 0, end = int(s.size());
    while (begin < end && s.at(begin).isSpace()) ++begin;
    while (end > begin && s.at(end - 1).isSpace()) --end;
    return s.mid(begin, end - begin);
}

}  // namespace

Studio::Studio(Host::HostBridge& bridge, Net::ServerLink& link, Engine::Registries registries, LocalStore& store,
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
        bridge_.invoke("open_file", Engine::Json::object(), [this](const Host::CommandAnswer& a) {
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

Studio::~Studio() = default;

// --- shell ------------------------------------------------------------------

void Studio::resizeEvent(QResizeEvent*) {
    editor_->setGeometry(rect());
    login_->setGeometry(rect());
    home_->setGeometry(rect());
    if (dialog_) dialog_->setGeometry(rect());
    if (publishDialog_) publishDialog_->setGeometry(rect());
    fitView();
}

void Studio::showScreen(Screen which) {
    screen_ = which;
    login_->setVisible(which == Screen::Login);
    home_->setVisible(which == Screen::Home);
    editor_->setVisible(true);  // lies under the other two
    if (which != Screen::Editor) (which == Screen::Login ? static_cast<QWidget*>(login_) : home_)->raise();
    else editor_->raise();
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

void Studio::toast(const QString& message) { toast_->showMessage(message); }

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
        bridge_.invoke(name, std::move(args), [this](const Host::CommandAnswer& a) {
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

// --- account and publishing -------------------------------------------------

namespace {

std::string textField(const Engine::Json& reply, const char* key) {
    const Engine::Json* v = reply.find(key);
    return v && v->isString() ? v->asString() : std::string();
}

bool replyOk(const Engine::Json& reply) {
    const Engine::Json* ok = reply.find("ok");
    return ok && ok->isBool() && ok->asBool();
}

Engine::Json request(std::initializer_list<std::pair<const char*, Engine::Json>> fields) {
    Engine::Json o = Engine::Json::object();
    for (const auto& [k, v] : fields) o.set(k, v);
    return o;
}

}  // namespace

void Studio::startUp() {
    Engine::Json token = store_.get("studio-token", Engine::Json());
    Engine::Json name = store_.get("studio-name", Engine::Json(""));
    if (!token.isString() || token.asString().empty()) {
        showScreen(Screen::Login);
        return;
    }
    std::string storedName = name.isString() ? name.asString() : std::string();
    login_->message->setText(QString::fromUtf8("Checking your login\u2026"));
    QPointer<Studio> self(this);
    link_.talk(request({{"type", "me"}, {"token", token}}), [self, token = token.asString(), storedName](Net::TalkResult result) {
        if (!self) return;
        if (auto* reply = std::get_if<Engine::Json>(&result)) {
            if (!replyOk(*reply)) {
                self->logOutLocal();
                self->login_->message->setText("Please log in again.");
                return;
            }
            const Engine::Json* creator = reply->find("creator");
            self->account_ = Account{token, textField(*reply, "name"), creator && creator->isBool() && creator->asBool(), false};
            self->store_.set("studio-name", Engine::Json(self->account_->name));
        } else {
            // The server cannot be reached: stay logged in on this computer.
            self->account_ = Account{token, storedName, false, true};
        }
        self->openHome();
    });
}

void Studio::doLogin() {
    login_->message->setText(QString::fromUtf8("Logging in\u2026"));
    QString name = trimmed(login_->nameField->text());
    QPointer<Studio> self(this);
    link_.talk(request({{"type", "login"}, {"name", name.toStdString()}, {"pass", login_->passwordField->text().toStdString()}}),
               [self](Net::TalkResult result) {
                   if (!self) return;
                   auto* reply = std::get_if<Engine::Json>(&result);
                   if (!reply) return self->login_->message->setText(Net::OFFLINE);
                   if (!replyOk(*reply)) return self->login_->message->setText(QString::fromStdString(textField(*reply, "error")));
                   self->login_->passwordField->clear();
                   self->store_.set("studio-token", Engine::Json(textField(*reply, "token")));
                   self->store_.set("studio-name", Engine::Json(textField(*reply, "name")));
                   self->login_->message->clear();
                   self->startUp();
               });
}

void Studio::logOutLocal() {
    store_.del("studio-token");
    store_.del("studio-name");
    account_.reset();
    showScreen(Screen::Login);
}

void Studio::logOut() {
    if (account_) link_.talk(request({{"type", "logout"}, {"token", account_->token}}), [](Net::TalkResult) {});
    logOutLocal();
}

void Studio::fillPublished() {
    home_->publishedGrid->setCards({});
    home_->publishedNote->setText(QString::fromUtf8("Loading\u2026"));
    home_->publishedNote->show();
    if (!account_) return;
    QPointer<Studio> self(this);
    link_.talk(request({{"type", "myGames"}, {"token", account_->token}}), [self](Net::TalkResult result) {
        if (!self) return;
        HomeScreen& home = *self->home_;
        auto* reply = std::get_if<Engine::Json>(&result);
        if (!reply) return home.publishedNote->setText(Net::OFFLINE);
        if (!replyOk(*reply)) return home.publishedNote->setText(QString::fromStdString(textField(*reply, "error")));
        const Engine::Json* list = reply->find("list");
        if (!list || !list->isArray() || list->asArray().empty())
            return home.publishedNote->setText("You have not published a game yet.");
        home.publishedNote->hide();
        std::vector<QWidget*> cards;
        for (const Engine::Json& game : list->asArray()) {
            std::string title = textField(game, "title"), slug = textField(game, "slug"), desc = textField(game, "description");
            const Engine::Json* map = game.find("map");
            Engine::Json mapValue = map ? *map : Engine::Json();
            auto* card = new GameCard(QString::fromStdString(title), {"Click to edit"}, false, home.publishedGrid);
            connect(card, &GameCard::clicked, self, [self, title, slug, desc, mapValue] {
                for (const Project& p : self->library_.listProjects())
                    if (!p.slug.empty() && p.slug == slug) return self->openProject(p.id);
                Project made = self->library_.createProject(title, Engine::normalizeMap(mapValue), {.slug = slug, .desc = desc});
                self->openProject(made.id);
            });
            cards.push_back(card);
        }
        home.publishedGrid->setCards(std::move(cards));
    });
}

void Studio::openPublishDialog() {
    if (!project_) return;
    if (publishDialog_) publishDialog_->deleteLater();
    publishDialog_ = new PublishDialog(this);
    PublishDialog& d = *publishDialog_;
    d.titleField->setText(QString::fromStdString(project_->name));
    d.descriptionField->setText(QString::fromStdString(project_->desc));
    if (account_ && !account_->creator && !account_->offline) d.message->setText("Only creators can publish games for now.");
    else if (!project_->slug.empty()) d.message->setText("This updates your published game.");
    else d.message->setText("This publishes a new game.");
    connect(d.cancelButton, &QPushButton::clicked, this, [this] {
        if (publishDialog_) publishDialog_->deleteLater();
        publishDialog_ = nullptr;
    });
    connect(&d, &PublishDialog::publishRequested, this, [this] { publish(); });
    d.show();
    d.raise();
    toast_->raise();
    d.titleField->setFocus();
}

void Studio::publish() {
    if (!publishDialog_) return;
    publishDialog_->message->setText(QString::fromUtf8("Publishing\u2026"));
    if (!account_ || !project_) return;  // nothing is sent without an account
    std::string title = trimmed(publishDialog_->titleField->text()).toStdString();
    std::string desc = trimmed(publishDialog_->descriptionField->text()).toStdString();
    QPointer<Studio> self(this);
    link_.talk(request({{"type", "publish"},
                        {"token", account_->token},
                        {"slug", project_->slug},
                        {"title", title},
                        {"description", desc},
                        {"map", Engine::mapToJson(doc_.map)}}),
               [self, title, desc](Net::TalkResult result) {
                   if (!self || !self->publishDialog_) return;
                   QLabel* message = self->publishDialog_->message;
                   auto* reply = std::get_if<Engine::Json>(&result);
                   if (!reply) return message->setText(Net::OFFLINE);
                   if (!replyOk(*reply)) {
                       QString error = QString::fromStdString(textField(*reply, "error"));
                       message->setText(error);
                       if (error.contains("log in", Qt::CaseInsensitive))
                           QTimer::singleShot(1200, self, [self] { self->logOutLocal(); });
                       return;
                   }
                   if (!self->project_) return;
                   self->project_->slug = textField(*reply, "slug");
                   self->project_->desc = desc;
                   self->project_->name = title;
                   self->doc_.map.name = title;
                   self->saveLocal();
                   self->editor_->gameName->setText(QString::fromStdString(title));
                   self->publishDialog_->deleteLater();
                   self->publishDialog_ = nullptr;
                   self->toast("Published! It is on the website now");
               });
}

// --- frame loop -------------------------------------------------------------

double Studio::frame(double elapsed) {
    double dt = std::min(elapsed, MAX_STEP);
    if (screen_ != Screen::Editor) return dt;
    if (doc_.mode == EditorDocument::Mode::Build) {
        Engine::CameraPose pose = Engine::studioStartPose();
        glm::vec3 eye = view_->view().camera->position;
        glm::vec3 ahead = glm::mat3_cast(view_->view().camera->quaternion) * glm::vec3(0, 0, -1);
        (void)pose;
        view_->view().followSun(eye + ahead * 30.0f);
    }
    view_->update();
    return dt;
}

void Studio::tick() {
    double elapsed = double(clock_.restart()) / 1000.0;
    frame(elapsed);
}

}  // namespace Studio
