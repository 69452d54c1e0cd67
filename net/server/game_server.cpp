#include "net/server/game_server.h"

#include "engine/map.h"
#include "engine/value_rules.h"

#include <QMetaObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <array>

namespace GameServer {

namespace {

Engine::Json fail(const char* error) {
    return Engine::Json(Engine::Json::Object{{"ok", Engine::Json(false)}, {"error", Engine::Json(error)}});
}

Engine::Json okWith(Engine::Json::Object fields) {
    fields.insert(fields.begin(), {"ok", Engine::Json(true)});
    return Engine::Json(std::move(fields));
}

std::string text(const Engine::Json& request, const char* key) {
    const Engine::Json* v = request.find(key);
    return v && v->isString() ? v->asString() : std::string();
}

std::string trim(const std::string& s) { return std::string(Engine::trimSpace(s)); }

}  // namespace

std::variant<Engine::Json, LoginWork> beginRequest(ServerStore& store, std::string_view message) {
    if (message.size() > size_t(MAX_MESSAGE)) return fail("The request is too large.");
    auto parsed = Engine::parseJson(message);
    auto* request = std::get_if<Engine::Json>(&parsed);
    if (!request) return fail("The request is not valid JSON.");
    if (!request->isObject()) return fail("A request is a JSON object with a type.");
    const std::string type = text(*request, "type");

    if (type == "login") {
        std::string name = text(*request, "name"), pass = text(*request, "pass");
        if (Engine::utf16Length(name) > NAME_LIMIT) return fail("A user name has at most 16 characters.");
        if (Engine::utf16Length(pass) > PASSWORD_LIMIT) return fail("A password has at most 64 characters.");
        return LoginWork{store.passwordRecord(name), pass};
    }
    if (type == "game") {
        // A published game is open to anyone: the runtime fetches its map.
        auto game = store.game(text(*request, "slug"));
        if (!game) return fail("No game is published under this name.");
        auto map = Engine::parseJson(game->map);
        return okWith({{"slug", Engine::Json(game->slug)},
                       {"title", Engine::Json(game->title)},
                       {"description", Engine::Json(game->description)},
                       {"map", std::holds_alternative<Engine::Json>(map) ? std::get<Engine::Json>(map) : Engine::Json()}});
    }
    if (type == "logout") {
        store.dropToken(text(*request, "token"));
        return okWith({});
    }

    auto account = store.accountForToken(text(*request, "token"));
    if (type == "me") {
        if (!account) return fail("Please log in again.");
        return okWith({{"name", Engine::Json(account->name)}, {"creator", Engine::Json(account->creator)}});
    }
    if (type == "myGames") {
        if (!account) return fail("Please log in again.");
        Engine::Json::Array list;
        for (const Game& g : store.gamesOf(account->id)) {
            auto map = Engine::parseJson(g.map);
            list.push_back(Engine::Json(Engine::Json::Object{
                {"title", Engine::Json(g.title)},
                {"slug", Engine::Json(g.slug)},
                {"description", Engine::Json(g.description)},
                {"map", std::holds_alternative<Engine::Json>(map) ? std::get<Engine::Json>(map) : Engine::Json()}}));
        }
        return okWith({{"list", Engine::Json(std::move(list))}});
    }
    if (type == "publish") {
        if (!account) return fail("Please log in again.");
        if (!account->creator) return fail("Only creators can publish games for now.");
        std::string title = trim(text(*request, "title")), description = trim(text(*request, "description"));
        if (title.empty()) return fail("Give your game a title.");
        if (Engine::utf16Length(title) > TITLE_LIMIT) return fail("A title has at most 40 characters.");
        if (Engine::utf16Length(description) > DESCRIPTION_LIMIT) return fail("A description has at most 300 characters.");
        const Engine::Json* map = request->find("map");
        if (!map || !map->isObject()) return fail("The game's map is missing.");
        std::string slug = text(*request, "slug");
        if (!slug.empty()) {
            auto existing = store.game(slug);
            if (existing && existing->owner != account->id) return fail("This game belongs to someone else.");
            if (!existing) slug.clear();  // unknown: published as a new game
        }
        if (slug.empty()) slug = store.newSlug(title);
        Engine::Map normalized = Engine::normalizeMap(*map);
        normalized.name = title;
        if (!store.saveGame({slug, title, description, Engine::writeMap(normalized), account->id}))
            return fail("The server could not store the game right now.");
        return okWith({{"slug", Engine::Json(slug)}});
    }
    return fail("Unknown request.");
}

Engine::Json finishLogin(ServerStore& store, const LoginWork& work, bool verified) {
    if (!verified || !work.record) return fail("Wrong user name or password.");
    std::string token = store.newToken(work.record->account.id);
    if (token.empty()) return fail("The server could not log you in right now.");
    return okWith({{"token", Engine::Json(token)}, {"name", Engine::Json(work.record->account.name)}});
}

Engine::Json handleRequest(ServerStore& store, std::string_view message) {
    auto begun = beginRequest(store, message);
    if (auto* reply = std::get_if<Engine::Json>(&begun)) return std::move(*reply);
    const LoginWork& work = std::get<LoginWork>(begun);
    return finishLogin(store, work, verifyPassword(work.record, work.password));
}

Server::Server(ServerStore& store, ServerLimits limits, const QSslConfiguration* tls, QObject* parent)
    : QObject(parent), store_(store), limits_(limits),
      server_(QStringLiteral("tamberly-server"), tls ? QWebSocketServer::SecureMode : QWebSocketServer::NonSecureMode),
      sessions_([this](Sessions::ConnectionId id, const std::string& text) {
          auto it = byId_.find(id);
          if (it != byId_.end()) it->second->sendTextMessage(QString::fromStdString(text));
      }, limits.session) {
    if (tls) server_.setSslConfiguration(*tls);
    connect(&server_, &QWebSocketServer::newConnection, this, &Server::accept);
    broadcast_.setInterval(limits_.broadcastMs);
    broadcast_.setTimerType(Qt::PreciseTimer);
    connect(&broadcast_, &QTimer::timeout, this, [this] {
        sessions_.broadcast();
        if (sessions_.joinedCount() == 0) broadcast_.stop();
    });
    clock_.start();
    // Handshakes under way count as pending; a burst of clients must not be
    // left to the kernel's backlog (and its one-second retry).
    server_.setMaxPendingConnections(limits_.maxConnections);
    hashing_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
}

Server::~Server() {
    // Hashing under way finishes first; the answers it posts to this object
    // are dropped with it.
    hashing_.waitForDone();
}

bool Server::listen(quint16 port, const QHostAddress& address) { return server_.listen(address, port); }

void Server::accept() {
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        if (int(connections_.size()) >= limits_.maxConnections) {
            socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many connections."));
            connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
            QTimer::singleShot(1000, socket, [socket] { socket->abort(); });
            continue;
        }
        // One frame or message larger than this is refused from its header
        // on, never buffered; up to it a large request is read only to be
        // refused in words.
        const quint64 cap = quint64(limits_.maxMessage) * 2;
        socket->setMaxAllowedIncomingFrameSize(cap);
        socket->setMaxAllowedIncomingMessageSize(cap);
        // Every reply goes out as one frame: Qt splits larger messages at
        // byte boundaries and its receivers refuse a character cut in two.
        socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());

        auto connection = std::make_unique<Connection>();
        connection->socket = socket;
        connection->id = nextId_++;
        connection->sessionRate = {limits_.sessionRate, limits_.sessionRate};
        byId_.emplace(connection->id, socket);
        connection->idle.setSingleShot(true);
        connection->idle.setInterval(limits_.idleMs);
        connect(&connection->idle, &QTimer::timeout, socket, [socket] {
            socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("Idle for too long."));
            QTimer::singleShot(1000, socket, [socket] { socket->abort(); });
        });
        connection->idle.start();
        connections_.emplace(socket, std::move(connection));

        connect(socket, &QWebSocket::textMessageReceived, this,
                [this, socket](const QString& message) { enqueue(socket, {message.toUtf8(), false}); });
        // Answered in turn, in words.
        connect(socket, &QWebSocket::binaryMessageReceived, this,
                [this, socket](const QByteArray&) { enqueue(socket, {QByteArray(), true}); });
        connect(socket, &QWebSocket::disconnected, this, [this, socket] {
            if (Connection* c = find(socket)) {
                byId_.erase(c->id);
                sessions_.drop(c->id);
            }
            connections_.erase(socket);
            socket->deleteLater();
        });
    }
}

void Server::enqueue(QWebSocket* socket, Pending request) {
    Connection* c = find(socket);
    if (!c) return;
    c->idle.start();
    if (!request.binary && sessionMessage(*c, request.text)) return;
    if (c->queue.size() >= MAX_QUEUED) {
        c->socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Too many requests at once."));
        return;
    }
    c->queue.push_back(std::move(request));
    next(*c);
}

// Requests of one connection are answered in order, one at a time: a login
// hashes on a worker thread while the event loop keeps answering everyone
// else, and one connection never has more than one hash under way.
void Server::next(Connection& c) {
    while (!c.busy && !c.queue.empty()) {
        Pending request = std::move(c.queue.front());
        c.queue.pop_front();
        const QByteArray& bytes = request.text;
        if (request.binary) {
            reply(c, Engine::Json(Engine::Json::Object{{"ok", Engine::Json(false)}, {"error", Engine::Json("Send requests as text.")}}));
            continue;
        }
        auto begun = beginRequest(store_, std::string_view(bytes.constData(), size_t(bytes.size())));
        if (auto* answer = std::get_if<Engine::Json>(&begun)) {
            reply(c, *answer);
            continue;
        }
        c.busy = true;
        c.idle.stop();
        QPointer<QWebSocket> socket(c.socket);
        hashing_.start([this, socket, work = std::get<LoginWork>(std::move(begun))] {
            bool verified = verifyPassword(work.record, work.password);
            QMetaObject::invokeMethod(this, [this, socket, work, verified] {
                Connection* found = socket ? find(socket.data()) : nullptr;
                if (!found) return;
                Connection& c = *found;
                c.busy = false;
                c.idle.start();
                reply(c, finishLogin(store_, work, verified));
                next(c);
            }, Qt::QueuedConnection);
        });
    }
}

// Session messages are small and answered at once, never queued behind a
// login's hashing. A session connection's other messages that are too large
// or too many are ignored.
bool Server::sessionMessage(Connection& c, const QByteArray& bytes) {
    if (bytes.size() > limits_.sessionMessage) return c.session;
    auto parsed = Engine::parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
    auto* msg = std::get_if<Engine::Json>(&parsed);
    const Engine::Json* type = msg && msg->isObject() ? msg->find("type") : nullptr;
    static const std::array<std::string, 4> SESSION_TYPES{"token", "join", "state", "chat"};
    bool ofSession = type && type->isString() &&
                     std::find(SESSION_TYPES.begin(), SESSION_TYPES.end(), type->asString()) != SESSION_TYPES.end();
    if (!ofSession) return false;
    const int64_t now = clock_.elapsed();
    if (!c.sessionRate.take(now)) return true;
    if (type->asString() == "token") {
        tokenLogin(c, *msg);
        return true;
    }
    sessions_.message(c.id, *msg, now);
    if (sessions_.joinedCount() > 0 && !broadcast_.isActive()) broadcast_.start();
    return true;
}

void Server::tokenLogin(Connection& c, const Engine::Json& msg) {
    c.session = true;
    if (sessions_.loggedIn(c.id)) return;  // one login per connection
    c.idle.setInterval(limits_.sessionIdleMs);
    c.idle.start();
    const Engine::Json* token = msg.find("token");
    auto account = token && token->isString() ? store_.accountForToken(token->asString()) : std::nullopt;
    Engine::Json::Object answer{{"type", Engine::Json("auth")}};
    if (!account) {
        answer.push_back({"ok", Engine::Json(false)});
        answer.push_back({"error", Engine::Json("Please log in again.")});
    } else {
        int64_t id = sessions_.login(c.id, account->name);
        answer.push_back({"ok", Engine::Json(true)});
        answer.push_back({"id", Engine::Json(id)});
        answer.push_back({"name", Engine::Json(account->name)});
        // Nothing a player sends is large.
        c.socket->setMaxAllowedIncomingFrameSize(quint64(limits_.sessionMessage) * 4);
        c.socket->setMaxAllowedIncomingMessageSize(quint64(limits_.sessionMessage) * 4);
    }
    reply(c, Engine::Json(std::move(answer)));
}

Server::Connection* Server::find(QWebSocket* socket) {
    auto it = connections_.find(socket);
    return it == connections_.end() ? nullptr : it->second.get();
}

void Server::reply(Connection& c, const Engine::Json& answer) {
    c.socket->sendTextMessage(QString::fromStdString(Engine::writeJson(answer)));
    c.idle.start();
}

}  // namespace GameServer
