#include "net/server/listener.h"

#include <QSslCipher>
#include <QSslSocket>

namespace GameServer {

Listener::Listener(std::optional<QSslConfiguration> tls, QObject* parent) : QTcpServer(parent), tls_(std::move(tls)) {}

void Listener::incomingConnection(qintptr descriptor) {
    QTcpSocket* socket = nullptr;
    if (tls_) {
        auto* tls = new QSslSocket;
        tls->setSslConfiguration(*tls_);
        socket = tls;
    } else {
        socket = new QTcpSocket;
    }
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        return;
    }
    if (onSocket) onSocket(socket);
    else delete socket;
}

QSslConfiguration serverTls(QSslConfiguration base) {
    base.setProtocol(QSsl::TlsV1_2OrLater);
    // Forward secrecy and authenticated encryption: ECDHE key exchange with
    // GCM or ChaCha20-Poly1305 under TLS 1.2, and the TLS 1.3 suites (all
    // of which have both).
    QList<QSslCipher> ciphers;
    for (const QSslCipher& c : QSslConfiguration::supportedCiphers()) {
        const QString name = c.name();
        const bool tls13 = name.startsWith("TLS_AES_") || name.startsWith("TLS_CHACHA20_");
        const bool ecdheAead = name.startsWith("ECDHE-") && (name.contains("GCM") || name.contains("CHACHA20-POLY1305"));
        if (tls13 || ecdheAead) ciphers << c;
    }
    base.setCiphers(ciphers);
    return base;
}

}  // namespace GameServer
