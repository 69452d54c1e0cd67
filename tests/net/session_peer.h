// A raw session client for tests: logs in with a token, joins a game, and
// keeps every message it receives, so a test can say exactly what a player
// sends and see exactly what arrives.
#pragma once

#include "engine/json.h"

#include <QWebSocket>

#include <optional>
#include <string>
#include <vector>

struct Peer {
    using Json = Engine::Json;
    // An empty token with `guest`: a visitor without an account.
    Peer(quint16 port, const std::string& token, const std::string& game, bool guest = false) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& m) {
            auto parsed = Engine::parseJson(m.toStdString());
            if (auto* j = std::get_if<Json>(&parsed)) received.push_back(*j);
        });
        QObject::connect(&socket, &QWebSocket::connected, [this, token, game, guest] {
            if (guest) send(Json(Json::Object{{"type", Json("token")}, {"guest", Json(true)}}));
            else send(Json(Json::Object{{"type", Json("token")}, {"token", Json(token)}}));
            send(Json(Json::Object{{"type", Json("join")}, {"game", Json(game)}}));
        });
        socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
    }
    void send(const Json& msg) { socket.sendTextMessage(QString::fromStdString(Engine::writeJson(msg))); }
    void state(double x, double y, double z, double facing = 0, int moving = 0, int air = 0) {
        send(Json(Json::Object{{"type", Json("state")},
                               {"s", Json(Json::Array{Json(x), Json(y), Json(z), Json(facing), Json(moving), Json(air)})}}));
    }
    // Messages of a type received from index `from` on.
    std::vector<Json> ofType(const std::string& type, size_t from = 0) const {
        std::vector<Json> out;
        for (size_t i = from; i < received.size(); ++i) {
            const Json* t = received[i].find("type");
            if (t && t->isString() && t->asString() == type) out.push_back(received[i]);
        }
        return out;
    }
    std::optional<Json> last(const std::string& type, size_t from = 0) const {
        auto all = ofType(type, from);
        return all.empty() ? std::nullopt : std::optional(all.back());
    }
    Json id() const {
        auto auth = ofType("auth");
        return auth.empty() || !auth[0].find("id") ? Json() : *auth[0].find("id");
    }
    QWebSocket socket;
    std::vector<Json> received;
};

