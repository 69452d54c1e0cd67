#include "studio/projects/account_session.h"

#include "engine/map.h"
#include "net/server_link.h"
#include "studio/common/trim.h"
#include "studio/editor/document.h"
#include "studio/common/local_store.h"
#include "studio/projects/best_times_dialog.h"
#include "studio/projects/project_session.h"
#include "studio/projects/publish_dialog.h"
#include "studio/projects/screens.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

namespace Studio {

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

AccountSession::AccountSession(Net::ServerLink& link, LocalStore& store, LoginScreen& login, HomeScreen& home,
                               ProjectSession& projects, const EditorDocument& doc, QWidget& window, Hooks hooks)
    : QObject(&window), link_(link), store_(store), login_(login), home_(home), projects_(projects), doc_(doc), window_(window),
      hooks_(std::move(hooks)) {}


void AccountSession::startUp() {
    Engine::Json token = store_.get("studio-token", Engine::Json());
    Engine::Json name = store_.get("studio-name", Engine::Json(""));
    if (!token.isString() || token.asString().empty()) {
        hooks_.showLogin();
        return;
    }
    std::string storedName = name.isString() ? name.asString() : std::string();
    login_.message->setText(QString::fromUtf8("Checking your login\u2026"));
    QPointer<AccountSession> self(this);
    link_.talk(request({{"type", "me"}, {"token", token}}), [self, token = token.asString(), storedName](Net::TalkResult result) {
        if (!self) return;
        if (auto* reply = std::get_if<Engine::Json>(&result)) {
            if (!replyOk(*reply)) {
                self->logOutLocal();
                self->login_.message->setText("Please log in again.");
                return;
            }
            const Engine::Json* creator = reply->find("creator");
            self->account_ = Account{token, textField(*reply, "name"), creator && creator->isBool() && creator->asBool(), false};
            self->store_.set("studio-name", Engine::Json(self->account_->name));
            // The check is over: a later Log out must not find it still "checking".
            self->login_.message->setText(LoginScreen::FIRST_MESSAGE);
        } else {
            // The server cannot be reached: stay logged in on this computer.
            self->account_ = Account{token, storedName, false, true};
        }
        // A game opened while the check ran (a game file given at start, say)
        // stays in front; Home shows the login when it is next visited.
        if (!self->hooks_.gameShown || !self->hooks_.gameShown()) self->hooks_.openHome();
    });
}

void AccountSession::logIn() {
    login_.message->setText(QString::fromUtf8("Logging in\u2026"));
    QString name = trimmed(login_.nameField->text());
    QPointer<AccountSession> self(this);
    link_.talk(request({{"type", "login"}, {"name", name.toStdString()}, {"pass", login_.passwordField->text().toStdString()}}),
               [self](Net::TalkResult result) {
                   if (!self) return;
                   auto* reply = std::get_if<Engine::Json>(&result);
                   if (!reply) return self->login_.message->setText(Net::OFFLINE);
                   if (!replyOk(*reply)) return self->login_.message->setText(QString::fromStdString(textField(*reply, "error")));
                   self->login_.passwordField->clear();
                   self->store_.set("studio-token", Engine::Json(textField(*reply, "token")));
                   self->store_.set("studio-name", Engine::Json(textField(*reply, "name")));
                   self->login_.message->clear();
                   self->startUp();
               });
}

void AccountSession::logOutLocal() {
    store_.del("studio-token");
    store_.del("studio-name");
    account_.reset();
    hooks_.showLogin();
}

void AccountSession::logOut() {
    if (account_) link_.talk(request({{"type", "logout"}, {"token", account_->token}}), [](Net::TalkResult) {});
    logOutLocal();
}

void AccountSession::fillPublished() {
    home_.publishedGrid->setCards({});
    home_.publishedNote->setText(QString::fromUtf8("Loading\u2026"));
    home_.publishedNote->show();
    if (!account_) return;
    QPointer<AccountSession> self(this);
    link_.talk(request({{"type", "myGames"}, {"token", account_->token}}), [self](Net::TalkResult result) {
        if (!self) return;
        HomeScreen& home = self->home_;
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
            // A list too large to carry every map leaves some out: such a
            // game's map is asked for when its card is opened.
            const Engine::Json* map = game.find("map");
            std::optional<Engine::Json> mapValue = map ? std::optional(*map) : std::nullopt;
            auto* card = new GameCard(QString::fromStdString(title), {"Click to edit"}, false, home.publishedGrid);
            connect(card, &GameCard::clicked, self, [self, title, slug, desc, mapValue] {
                for (const Project& p : self->projects_.library().listProjects())
                    if (!p.slug.empty() && p.slug == slug) return self->projects_.openProject(p.id);
                if (mapValue) return self->openPublished(title, slug, desc, *mapValue);
                self->link_.talk(request({{"type", "game"}, {"slug", slug}}), [self, title, slug, desc](Net::TalkResult result) {
                    if (!self) return;
                    auto* reply = std::get_if<Engine::Json>(&result);
                    if (!reply) return self->hooks_.toast(Net::OFFLINE);
                    if (!replyOk(*reply)) return self->hooks_.toast(QString::fromStdString(textField(*reply, "error")));
                    const Engine::Json* fetched = reply->find("map");
                    self->openPublished(title, slug, desc, fetched ? *fetched : Engine::Json());
                });
            });
            cards.push_back(card);
        }
        home.publishedGrid->setCards(std::move(cards));
    });
}

// A published game opened for the first time on this computer: a project
// of its own, linked to it by its slug. Opened twice before a slow map
// arrives, it is still made once.
void AccountSession::openPublished(const std::string& title, const std::string& slug, const std::string& desc, const Engine::Json& map) {
    for (const Project& p : projects_.library().listProjects())
        if (!p.slug.empty() && p.slug == slug) return projects_.openProject(p.id);
    Project made = projects_.library().createProject(title, Engine::normalizeMap(map), {.slug = slug, .desc = desc});
    projects_.openProject(made.id);
}

void AccountSession::openPublishDialog() {
    if (!projects_.project()) return;
    if (publishDialog_) publishDialog_->deleteLater();
    publishDialog_ = new PublishDialog(&window_);
    PublishDialog& d = *publishDialog_;
    d.titleField->setText(QString::fromStdString(projects_.project()->name));
    d.descriptionField->setText(QString::fromStdString(projects_.project()->desc));
    if (account_ && !account_->creator && !account_->offline) d.message->setText("Only creators can publish games for now.");
    else if (!projects_.project()->slug.empty()) d.message->setText("This updates your published game.");
    else d.message->setText("This publishes a new game.");
    connect(d.cancelButton, &QPushButton::clicked, this, [this] {
        if (publishDialog_) publishDialog_->deleteLater();
        publishDialog_ = nullptr;
    });
    connect(&d, &PublishDialog::publishRequested, this, [this] { publish(); });
    d.show();
    d.raise();
    if (hooks_.dialogShown) hooks_.dialogShown();
    d.titleField->setFocus();
}

void AccountSession::publish() {
    if (!publishDialog_) return;
    publishDialog_->message->setText(QString::fromUtf8("Publishing\u2026"));
    if (!account_ || !projects_.project()) return;  // nothing is sent without an account
    std::string title = trimmed(publishDialog_->titleField->text()).toStdString();
    std::string desc = trimmed(publishDialog_->descriptionField->text()).toStdString();
    QPointer<AccountSession> self(this);
    const std::string projectId = projects_.project()->id;
    link_.talk(request({{"type", "publish"},
                        {"token", account_->token},
                        {"slug", projects_.project()->slug},
                        {"title", title},
                        {"description", desc},
                        {"map", Engine::mapToJson(doc_.map())}}),
               [self, projectId, title, desc](Net::TalkResult result) {
                   if (!self) return;
                   auto* reply = std::get_if<Engine::Json>(&result);
                   if (!reply || !replyOk(*reply)) {
                       // A failure is told where the action started; after
                       // Cancel there is nobody left to tell.
                       if (!self->publishDialog_) return;
                       QLabel* message = self->publishDialog_->message;
                       if (!reply) return message->setText(Net::OFFLINE);
                       QString error = QString::fromStdString(textField(*reply, "error"));
                       message->setText(error);
                       if (error.contains("log in", Qt::CaseInsensitive))
                           QTimer::singleShot(1200, self, [self] { self->logOutLocal(); });
                       return;
                   }
                   // The game exists on the server now: its slug lands even
                   // when the dialog was closed or another project opened,
                   // so the next Publish updates it instead of making a
                   // second game.
                   const std::string slug = textField(*reply, "slug");
                   self->projects_.applyPublished(projectId, slug, title, desc);
                   // The dialog stays with the published name and the line
                   // that plays it, for friends.
                   if (self->publishDialog_) {
                       const QString server = self->link_.serverCache.value_or(self->link_.settings().localServer);
                       self->publishDialog_->showPublished(
                           QString::fromStdString(slug), PublishDialog::playCommand(server, QString::fromStdString(slug)),
                           PublishDialog::pageAddress(server, QString::fromStdString(slug)));
                   }
                   self->hooks_.toast("Published! It is on the website now");
               });
}

BestTimesDialog* AccountSession::bestTimesDialog() const { return timesDialog_; }

void AccountSession::openBestTimes() {
    if (!projects_.project() || projects_.project()->slug.empty()) return;
    if (timesDialog_) timesDialog_->deleteLater();
    timesDialog_ = new BestTimesDialog(&window_, QString::fromStdString(projects_.project()->name));
    connect(timesDialog_->closeButton, &QPushButton::clicked, this, [this] {
        if (timesDialog_) timesDialog_->deleteLater();
        timesDialog_ = nullptr;
    });
    timesDialog_->show();
    timesDialog_->raise();
    if (hooks_.dialogShown) hooks_.dialogShown();
    // The answer goes to the dialog that asked; a closed one hears nothing.
    QPointer<BestTimesDialog> asking = timesDialog_;
    link_.talk(request({{"type", "times"}, {"slug", projects_.project()->slug}}), [asking](Net::TalkResult result) {
        if (!asking) return;
        if (auto* reply = std::get_if<Engine::Json>(&result)) asking->showReply(*reply);
        else asking->showFailure(Net::OFFLINE);
    });
}

}  // namespace Studio
