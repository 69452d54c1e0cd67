#include "net/server/game_server.h"

#include "engine/map.h"
#include "engine/value_rules.h"

#include <QWebSocket>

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

std::string trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n\f\v");
    return s.substr(b, e - b + 1);
}

}  // namespace

Engine::Json handleRequest(ServerStore& store, std::string_view message) {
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
        auto account = store.checkPassword(name, pass);
        if (!account) return fail("Wrong user name or password.");
        std::string token = store.newToken(account->id);
        if (token.empty()) return fail("The server could not log you in right now.");
        return okWith({{"token", Engine::Json(token)}, {"name", Engine::Json(account->name)}});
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

Server::Server(ServerStore& store, QObject* parent)
    : QObject(parent), store_(store), server_(QStringLiteral("tamberly-server"), QWebSocketServer::NonSecureMode) {
    connect(&server_, &QWebSocketServer::newConnection, this, &Server::accept);
}

bool Server::listen(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

void Server::accept() {
    while (QWebSocket* socket = server_.nextPendingConnection()) {
        socket->setParent(this);
        // Bigger messages than the cap are read only to be refused in words.
        socket->setMaxAllowedIncomingMessageSize(quint64(MAX_MESSAGE) * 2);
        connect(socket, &QWebSocket::textMessageReceived, socket, [this, socket](const QString& message) {
            QByteArray bytes = message.toUtf8();
            Engine::Json reply = handleRequest(store_, std::string_view(bytes.constData(), size_t(bytes.size())));
            socket->sendTextMessage(QString::fromStdString(Engine::writeJson(reply)));
        });
        connect(socket, &QWebSocket::binaryMessageReceived, socket, [socket](const QByteArray&) {
            socket->sendTextMessage(QStringLiteral("{\"ok\":false,\"error\":\"Send requests as text.\"}"));
        });
        connect(socket, &QWebSocket::disconnected, socket, &QObject::deleteLater);
    }
}

}  // namespace GameServer
