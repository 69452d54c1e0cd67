// The server's listening socket. Every connection is taken from the kernel
// at once and handed over as a socket: plain, or TLS with its handshake
// started. Nothing waits in a queue of pending connections, so handshakes
// that never finish cannot stop accepting (Qt's own TLS server counts them
// against its pending cap until they end); the owner gives each one a
// deadline and a place in its connection counts.
#pragma once

#include <QSslConfiguration>
#include <QTcpServer>

#include <functional>
#include <optional>

class QTcpSocket;

namespace GameServer {

class Listener : public QTcpServer {
    Q_OBJECT
public:
    explicit Listener(std::optional<QSslConfiguration> tls, QObject* parent = nullptr);
    // Called with each new socket; the callee owns it.
    std::function<void(QTcpSocket*)> onSocket;

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    std::optional<QSslConfiguration> tls_;
};

// The TLS settings the server offers: TLS 1.2 with ECDHE and AEAD suites
// only, or TLS 1.3; the certificate chain and key come from `base`.
QSslConfiguration serverTls(QSslConfiguration base);

}  // namespace GameServer
