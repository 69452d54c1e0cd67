/*
 * Finds which server address to use, then carries each request over a WebSocket of its own and
 * hands back a parsed object or one fixed failure text. A request first goes through the address
 * lookup, which tries the local setting, the cached address, a probe of the local server and the
 * fetched config, in that order. A failed request empties the cache, so the next one searches
 * again. Timeouts, socket errors and replies compete to end an operation, and a shared outcome
 * object lets the first one through.
 */
#include "net/server_link.h"

#include "net/deadline.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QUrlQuery>
#include <QWebSocket>

#include <memory>

namespace Net {

namespace {

// One outcome per request: the first one counts.
template <typename T>
struct Once {
    // The flag lives in the object, so a copy would settle on its own. Callers therefore keep one
    // Once behind a shared_ptr, and their handlers capture that pointer.
    std::function<void(T)> done;
    bool settled = false;
    void operator()(T value) {
        if (settled) return;
        // Set before done runs, so a callback that leads back here finds the outcome already
        // taken.
        settled = true;
        if (done) done(std::move(value));
    }
};

}  // namespace

ServerLink::ServerLink(LinkSettings settings, QObject* parent)
    : QObject(parent), settings_(std::move(settings)), network_(new QNetworkAccessManager(this)) {}

ServerLink::~ServerLink() = default;

void ServerLink::localServer(std::function<void(bool)> done) {
    auto answer = std::make_shared<Once<bool>>(Once<bool>{std::move(done)});
    QUrl url(settings_.localServer);
    if (!url.isValid()) {
        // The answer waits for the event loop, so done does not run while localServer is still on
        // the stack.
        QTimer::singleShot(0, this, [answer] { (*answer)(false); });
        return;
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    auto* deadline = new Deadline(settings_.probeMs, [socket, answer] {
        socket->abort();
        socket->deleteLater();
        (*answer)(false);
    }, socket);
    // Completing the WebSocket handshake is the whole test. Nothing is sent, and talk opens
    // another socket for the real message.
    connect(socket, &QWebSocket::connected, socket, [socket, deadline, answer] {
        deadline->stop();
        socket->close();
        socket->deleteLater();
        (*answer)(true);
    });
    connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [socket, deadline, answer](QAbstractSocket::SocketError) {
        deadline->stop();
        socket->deleteLater();
        (*answer)(false);
    });
    socket->open(url);
}

void ServerLink::fetchConfig(std::function<void(std::optional<QString>)> done) {
    // Counted before the request starts, so failed fetches are included.
    ++configFetches_;
    QUrl url = settings_.configUrl;
    QUrlQuery query;
    // The millisecond time makes the URL differ between fetches, which keeps an HTTP cache from
    // answering with an old address. setQuery replaces a query already present in configUrl.
    query.addQueryItem("t", QString::number(QDateTime::currentMSecsSinceEpoch()));
    url.setQuery(query);
    QNetworkRequest request(url);
    if (!settings_.extraCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(settings_.extraCertificates);
        request.setSslConfiguration(ssl);
    }
    // This limits a stall in the transfer, not its total time. A timeout still ends in finished,
    // so done is called then too.
    request.setTransferTimeout(settings_.requestMs);
    QNetworkReply* reply = network_->get(request);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        // The body is read whatever the status; a transport failure has none.
        QByteArray body = reply->error() == QNetworkReply::NoError || reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()
                              ? reply->readAll()
                              : QByteArray();
        auto parsed = Engine::parseJson(std::string_view(body.constData(), size_t(body.size())));
        const Engine::Json* value = std::get_if<Engine::Json>(&parsed);
        const Engine::Json* server = value ? value->find("server") : nullptr;
        // Unparseable JSON, a missing field and a field that is not a string all end here, leaving
        // serverCache as it was.
        if (!server || !server->isString()) return done(std::nullopt);
        QString address = QString::fromStdString(server->asString());
        serverCache = address;
        done(address);
    });
}

void ServerLink::serverUrl(std::function<void(std::optional<QString>)> done) {
    // The local setting wins over the cache and skips the probe. Both early answers use a zero
    // timer so that done runs after serverUrl has returned.
    if (settings_.local) return QTimer::singleShot(0, this, [this, done] { done(settings_.localServer); });
    if (serverCache) return QTimer::singleShot(0, this, [address = *serverCache, done] { done(address); });
    localServer([this, done](bool found) {
        if (found) {
            serverCache = settings_.localServer;
            return done(settings_.localServer);
        }
        fetchConfig(done);
    });
}

void ServerLink::talk(const Engine::Json& msg, std::function<void(TalkResult)> done) {
    auto answer = std::make_shared<Once<TalkResult>>(Once<TalkResult>{std::move(done)});
    // Written out now because msg is a reference and the address lookup may finish after the
    // caller's object is gone.
    std::string text = Engine::writeJson(msg);
    serverUrl([this, answer, text](std::optional<QString> address) {
        failureDetail.clear();
        auto fail = [this, answer] {
            // Any failure drops the address, even a malformed reply from a server that was
            // reached, so a moved server is looked up afresh.
            serverCache.reset();
            (*answer)(std::string(OFFLINE));
        };
        if (!address) return fail();
        QUrl url(*address);
        if (!url.isValid() || (url.scheme() != "ws" && url.scheme() != "wss")) return fail();
        // The lookup is over by now and its time is not part of requestMs. By default the probe
        // may take 1000 ms, and a config fetch more, before this socket's 8000 ms begin.
        auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
        // One frame per message: Qt would split a large request at byte
        // boundaries, and a receiver refuses a character cut in two.
        socket->setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
        if (!settings_.extraCertificates.isEmpty()) {
            QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
            ssl.addCaCertificates(settings_.extraCertificates);
            socket->setSslConfiguration(ssl);
        }
        // The limit covers opening, sending and the reply.
        auto* deadline = new Deadline(settings_.requestMs, [socket, fail] {
            socket->abort();
            socket->deleteLater();
            fail();
        }, socket);
        connect(socket, &QWebSocket::connected, socket,
                [socket, text] { socket->sendTextMessage(QString::fromStdString(text)); });
        connect(socket, &QWebSocket::textMessageReceived, socket, [socket, deadline, answer, fail](const QString& message) {
            if (answer->settled) return;  // later messages are not read
            deadline->stop();
            socket->close();
            socket->deleteLater();
            QByteArray bytes = message.toUtf8();
            auto parsed = Engine::parseJson(std::string_view(bytes.constData(), size_t(bytes.size())));
            // Valid JSON is not enough: a reply such as [1,2] is no object and goes to fail.
            if (auto* reply = std::get_if<Engine::Json>(&parsed); reply && reply->isObject()) return (*answer)(std::move(*reply));
            fail();
        });
        // A reply is a JSON text; a binary first reply is a failure now, not
        // after the limit.
        connect(socket, &QWebSocket::binaryMessageReceived, socket, [socket, deadline, answer, fail](const QByteArray&) {
            if (answer->settled) return;
            deadline->stop();
            socket->abort();
            socket->deleteLater();
            fail();
        });
        connect(socket, &QWebSocket::sslErrors, this, [this, host = url.host()](const QList<QSslError>& errors) {
            if (errors.isEmpty()) return;
            // Records the reason only. The errors are not ignored, so the handshake still fails
            // and the error handler below gives the answer.
            failureDetail = QStringLiteral("The server's certificate is not trusted for %1: %2").arg(host, errors.first().errorString());
        });
        connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), socket, [socket, deadline, fail](QAbstractSocket::SocketError) {
            deadline->stop();
            socket->deleteLater();
            fail();
        });
        // Opened last, so that no signal can come before its handler is connected.
        socket->open(url);
    });
}

}  // namespace Net
