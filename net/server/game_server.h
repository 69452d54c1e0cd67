// The local game server: answers the studio's one-shot requests (me, login,
// logout, myGames, publish) over WebSocket on 127.0.0.1. Each text message
// is one request and gets one reply; connections may stay open or send
// garbage without harm.
#pragma once

#include "net/server/server_store.h"

#include <QObject>
#include <QWebSocketServer>

namespace GameServer {

inline constexpr qint64 MAX_MESSAGE = 8 * 1024 * 1024;
inline constexpr size_t NAME_LIMIT = 16, PASSWORD_LIMIT = 64, TITLE_LIMIT = 40, DESCRIPTION_LIMIT = 300;

// The reply to one request text.
Engine::Json handleRequest(ServerStore& store, std::string_view text);

class Server : public QObject {
    Q_OBJECT
public:
    explicit Server(ServerStore& store, QObject* parent = nullptr);
    bool listen(quint16 port);
    quint16 port() const { return server_.serverPort(); }
    QString errorString() const { return server_.errorString(); }

private:
    void accept();

    ServerStore& store_;
    QWebSocketServer server_;
};

}  // namespace GameServer
