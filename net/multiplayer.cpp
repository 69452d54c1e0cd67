#include "net/multiplayer.h"

#include "net/name_tag.h"

#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <chrono>

namespace Net {

namespace {

// Milliseconds of the system's monotonic clock (since boot on Linux).
int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

Multiplayer::Multiplayer(Engine::Render::Scene& scene, std::string game, QString url, std::optional<std::string> token,
                         const Engine::Registries& registries, MultiplayerOptions options, QObject* parent)
    : QObject(parent),
      Engine::GameSession(scene, std::move(game), std::move(token), registries,
                          Engine::SessionLink{
                              .open = [this] { return open(); },
                              .send = [this](const std::string& text) { socket_->sendTextMessage(QString::fromStdString(text)); },
                              .later = [this](int ms, std::function<void()> task) { QTimer::singleShot(ms, this, std::move(task)); },
                              .post = [this](std::function<void()> task) { QTimer::singleShot(0, this, std::move(task)); },
                              .tagPicture = nameTagImage,
                              .clock = options.clock ? options.clock : std::function<int64_t()>(monotonicMs),
                          },
                          options.finishRetryMs),
      url(std::move(url)), options_(std::move(options)) {
    connect();
}

Multiplayer::~Multiplayer() {
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        delete socket_.data();
    }
}

bool Multiplayer::open() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void Multiplayer::connect() {
    QUrl address(url);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty() || (scheme != "ws" && scheme != "wss")) {
        setStatus(Status::Offline);  // an address that can never work: no retry
        return;
    }
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_ = socket;
    QObject::connect(socket, &QWebSocket::connected, this, [this] { connected(); });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this,
                     [this](const QString& text) { received(text.toStdString()); });
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { closed(socket); });
    // A connection that never opened reports only its error.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        if (socket->state() == QAbstractSocket::UnconnectedState) closed(socket);
    });
    if (!options_.extraCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(options_.extraCertificates);
        socket->setSslConfiguration(ssl);
    }
    socket->setMaxAllowedIncomingMessageSize(quint64(MAX_INCOMING));
    socket->setMaxAllowedIncomingFrameSize(quint64(MAX_INCOMING));
    socket->open(address);
}

void Multiplayer::closed(QWebSocket* socket) {
    if (socket != socket_) return;  // an earlier connection, already handled
    socket_ = nullptr;
    socket->disconnect(this);
    socket->deleteLater();
    lost();
    if (token) QTimer::singleShot(options_.reconnectMs, this, [this] {
        if (token && !socket_) connect();
    });
}

}  // namespace Net
