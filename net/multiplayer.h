// The multiplayer session client over Qt's WebSocket: connects to the game
// server, hands what arrives to the session's rules (engine/game_session.h:
// logging in, joining, reporting the own player, the other players' figures
// with their name tags, chat, finished runs, best times and ghosts), and
// connects again a few seconds after a connection ends while it has a
// token.
//
// The game makes one client, sets its hooks, and calls `send` and `update`
// on every frame. Everything runs on the thread that made the client.
#pragma once

#include "engine/game_session.h"

#include <QObject>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QString>

#include <functional>
#include <optional>
#include <string>

class QWebSocket;

namespace Net {

using Status = Engine::SessionStatus;
using Engine::BestTime;
using Engine::GhostRun;
using Engine::OtherPlayer;
using Engine::PlayerState;
using Engine::statusName;
using Me = Engine::SessionMe;

// What a server may send at most in one message (a ghost's log is the largest).
inline constexpr qint64 MAX_INCOMING = 8 * 1024 * 1024;

struct MultiplayerOptions {
    int reconnectMs = 3000;
    int finishRetryMs = 3000;  // a finished run the server could not take now is sent again after this
    // Milliseconds of a monotonic clock; the client's own when empty.
    std::function<int64_t()> clock;
    // Trusted for wss:// besides the system's certificates.
    QList<QSslCertificate> extraCertificates;
};

class Multiplayer : public QObject, public Engine::GameSession {
    Q_OBJECT
public:
    // Connects at once (the connection's events come on later turns, so
    // hooks set right after this are in place).
    Multiplayer(Engine::Render::Scene& scene, std::string game, QString url, std::optional<std::string> token,
                const Engine::Registries& registries, MultiplayerOptions options = {}, QObject* parent = nullptr);
    ~Multiplayer() override;

    const QString url;

    void connect();
    bool open() const;

private:
    void closed(QWebSocket* socket);

    MultiplayerOptions options_;
    QPointer<QWebSocket> socket_;
};

}  // namespace Net
