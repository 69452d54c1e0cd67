// The local game server: answers the studio's one-shot requests (me, login,
// logout, myGames, publish, game) over WebSocket, on 127.0.0.1 unless told
// otherwise. Each text message is one request and gets one reply, in order;
// connections may stay open or send garbage without harm. A connection that
// logs in with a `token` message becomes a play session (sessions.h). No local process can starve it: frames and
// messages are capped, quiet connections closed, connections counted, and
// password hashing runs on worker threads, one at a time per connection.
#pragma once

#include "net/server/server_store.h"
#include "net/server/sessions.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>
#include <QWebSocketServer>

#include <deque>
#include <memory>
#include <optional>
#include <unordered_map>
#include <variant>

namespace GameServer {

inline constexpr qint64 MAX_MESSAGE = 8 * 1024 * 1024;
inline constexpr size_t NAME_LIMIT = 16, PASSWORD_LIMIT = 64, TITLE_LIMIT = 40, DESCRIPTION_LIMIT = 300;

// A login's slow half: checking the password (Argon2id, about half a second)
// runs away from the event loop with this, then finishLogin answers.
struct LoginWork {
    std::optional<PasswordRecord> record;
    std::string password;
};

// The reply to one request text, or the login to finish.
std::variant<Engine::Json, LoginWork> beginRequest(ServerStore& store, std::string_view text);
Engine::Json finishLogin(ServerStore& store, const LoginWork& work, bool verified);
// The reply to one request text, all on the calling thread.
Engine::Json handleRequest(ServerStore& store, std::string_view text);

// What one local process may take of the server.
struct ServerLimits {
    qint64 maxMessage = MAX_MESSAGE;  // bytes of a request; twice that closes the connection
    int idleMs = 60000;               // a connection without requests this long is closed
    int maxConnections = 256;         // more are closed at once ("Too many connections.")
    int sessionIdleMs = 300000;       // the same for a play session
    int sessionMessage = 4096;        // bytes of a session message; larger ones are ignored
    double sessionRate = 60;          // session messages a second (burst as many); more are ignored
    int broadcastMs = 50;             // players lists this often
    SessionLimits session;
};

// Connections past this many waiting requests are closed.
inline constexpr size_t MAX_QUEUED = 64;

class Server : public QObject {
    Q_OBJECT
public:
    // With `tls`, the server speaks wss:// only.
    explicit Server(ServerStore& store, ServerLimits limits = {}, const QSslConfiguration* tls = nullptr,
                    QObject* parent = nullptr);
    ~Server() override;
    bool listen(quint16 port, const QHostAddress& address = QHostAddress::LocalHost);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }
    size_t connectionCount() const { return connections_.size(); }
    const Sessions& sessions() const { return sessions_; }

private:
    struct Pending {
        QByteArray text;
        bool binary = false;
    };
    struct Connection {
        QWebSocket* socket = nullptr;
        Sessions::ConnectionId id = 0;
        bool session = false;  // sent a token
        RateLimit sessionRate;
        std::deque<Pending> queue;
        bool busy = false;  // a login is hashing
        QTimer idle;
    };

    void accept();
    Connection* find(QWebSocket* socket);
    void enqueue(QWebSocket* socket, Pending request);
    void next(Connection& c);
    void reply(Connection& c, const Engine::Json& answer);
    // Handles a session message; false when the text is none.
    bool sessionMessage(Connection& c, const QByteArray& text);
    void tokenLogin(Connection& c, const Engine::Json& msg);

    ServerStore& store_;
    ServerLimits limits_;
    QWebSocketServer server_;
    std::unordered_map<QWebSocket*, std::unique_ptr<Connection>> connections_;
    std::unordered_map<Sessions::ConnectionId, QWebSocket*> byId_;
    Sessions::ConnectionId nextId_ = 1;
    Sessions sessions_;
    QTimer broadcast_;
    QElapsedTimer clock_;
    QThreadPool hashing_;
};

}  // namespace GameServer
