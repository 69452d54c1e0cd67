// The studio's server link against real peers on loopback: the local game
// server, an HTTPS server for /server.json (a self-signed certificate the
// test trusts), a server that never answers and one that answers garbage.
#include "net/server/game_server.h"
#include "net/server_link.h"
#include "test_limits.h"

#include "engine/map.h"

#include <QFile>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWebSocket>
#include <QWebSocketServer>

using Net::ServerLink;

namespace {

// Serves one JSON body for every request; remembers the requested paths.
class ConfigServer : public QObject {
public:
    // TLS is configured before listen(), so no connection can be accepted without the certificate.
    // The listener gets a port chosen by the system, and url() can be used as soon as the
    // constructor returns.
    explicit ConfigServer(QByteArray body) : body(std::move(body)) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        QFile cert(TEST_FIXTURES "/test-server.crt"), key(TEST_FIXTURES "/test-server.key");
        cert.open(QIODevice::ReadOnly);
        key.open(QIODevice::ReadOnly);
        ssl.setLocalCertificate(QSslCertificate(cert.readAll()));
        ssl.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        server.setSslConfiguration(ssl);
        // This signal comes only after the TLS handshake is complete. A client that rejects the
        // certificate therefore never gets a reader attached and leaves no entry in paths, which
        // anUntrustedCertificateIsOffline relies on.
        connect(&server, &QSslServer::pendingConnectionAvailable, this, [this] {
            while (auto* socket = static_cast<QSslSocket*>(server.nextPendingConnection())) {
                // A request head may arrive in several pieces, so the bytes are gathered in a
                // buffer that outlives a single readyRead. Each connection has its own.
                auto* buffer = new QByteArray;
                connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    // The blank line ends the request head. Nothing is answered before it, and no
                    // request body is expected after it.
                    if (!buffer->contains("\r\n\r\n")) return;
                    // The second word of the request line is the target, query included: "GET
                    // /server.json?t=5 HTTP/1.1" gives "/server.json?t=5". With fewer than two
                    // words, value(1) yields an empty entry instead of failing.
                    paths << QString::fromUtf8(buffer->split(' ').value(1));
                    // The body must be reached through this->, because the constructor's parameter
                    // of the same name has been moved from. Content-Length counts bytes, which is
                    // what size() of a QByteArray gives.
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                  QByteArray::number(this->body.size()) + "\r\n\r\n" + this->body);
                    // disconnectFromHost() still sends what has been written before it closes, so
                    // the reply is not cut off.
                    socket->disconnectFromHost();
                    delete buffer;
                });
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }
    QUrl url() const { return QUrl(QString("https://127.0.0.1:%1/server.json").arg(server.serverPort())); }
    // The server's own certificate, read from the same fixture. It is self-signed, so a link
    // accepts it only when this list is passed as extraCertificates.
    static QList<QSslCertificate> trusted() {
        QFile cert(TEST_FIXTURES "/test-server.crt");
        cert.open(QIODevice::ReadOnly);
        return {QSslCertificate(cert.readAll())};
    }
    QByteArray body;
    QStringList paths;
    // Declared last and so destroyed first: the body and the paths still exist while the listener
    // shuts down.
    QSslServer server;
};

// Accepts WebSocket connections and answers each message with `reply`, or
// not at all when it is empty.
class FakeServer : public QObject {
public:
    // The reply is stored in the member and looked up again for each message, hence this->reply in
    // the handler: the parameter is empty or unspecified after the move. An empty reply leaves the
    // connection open and silent, so the client has to end the wait by its own limit.
    explicit FakeServer(QString reply) : reply(std::move(reply)), server("fake", QWebSocketServer::NonSecureMode) {
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* s = server.nextPendingConnection()) {
                s->setParent(this);
                connect(s, &QWebSocket::textMessageReceived, s, [this, s](const QString&) {
                    if (!this->reply.isEmpty()) s->sendTextMessage(this->reply);
                });
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QString("ws://127.0.0.1:%1").arg(server.serverPort()); }
    QString reply;
    QWebSocketServer server;
};

// Answers every message with a binary message.
class BinaryServer : public QObject {
public:
    BinaryServer() : server("binary", QWebSocketServer::NonSecureMode) {
        connect(&server, &QWebSocketServer::newConnection, this, [this] {
            while (QWebSocket* s = server.nextPendingConnection()) {
                s->setParent(this);
                // The payload would be a valid ok-true reply if it came as text, so a client that
                // fails here does so because of the message kind and not the content.
                connect(s, &QWebSocket::textMessageReceived, s, [s](const QString&) { s->sendBinaryMessage("{\"ok\":true}"); });
            }
        });
        server.listen(QHostAddress::LocalHost, 0);
    }
    QString url() const { return QString("ws://127.0.0.1:%1").arg(server.serverPort()); }
    QWebSocketServer server;
};

// A port nothing listens on.
QString closedPort() {
    // The system picks a free port, and closing the listener makes later connections to it be
    // refused at once. The number has to be read before close(), since serverPort() is 0 when not
    // listening.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    quint16 port = probe.serverPort();
    probe.close();
    return QString("ws://127.0.0.1:%1").arg(port);
}

// Sends one request and runs the event loop until the callback has stored a result. It must not
// block, because the link and the test's servers live on this same thread. A reply comes back as
// Json, a failure as a string. "no answer" means this helper's own timeout ran out, and it differs
// from Net::OFFLINE, so a link that never calls back cannot pass for one that reported a failure.
Net::TalkResult talkAndWait(ServerLink& link, const Engine::Json& msg, int timeoutMs = 15000) {
    std::optional<Net::TalkResult> result;
    link.talk(msg, [&](Net::TalkResult r) { result = std::move(r); });
    (void)QTest::qWaitFor([&] { return result.has_value(); }, timeoutMs);
    return result.value_or(std::string("no answer"));
}

// The token belongs to no user, so the game server answers "me" with ok false. That still counts
// as a reply, which is enough for tests that only ask whether the server was reached.
Engine::Json request(const char* type) {
    Engine::Json o = Engine::Json::object();
    o.set("type", type);
    o.set("token", "nothing");
    return o;
}

}  // namespace

class ServerLinkTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void aLocalServerIsUsedAndTheConfigurationNeverFetched() {
        GameServer::ServerStore store(dir.filePath("a.sqlite").toStdString());
        GameServer::Server server(store, roomyLimits());
        QVERIFY(server.listen(0));
        ConfigServer config("{\"server\":\"ws://127.0.0.1:1\"}");
        // A probe that waited for its limit would outlast the wait for the answer.
        ServerLink link({.localServer = QString("ws://127.0.0.1:%1").arg(server.port()), .configUrl = config.url(),
                         .probeMs = 120000, .extraCertificates = ConfigServer::trusted()});
        Net::TalkResult result = talkAndWait(link, request("me"));
        QVERIFY(std::holds_alternative<Engine::Json>(result));
        // ok false (an unknown token) reaches the caller as a reply.
        QCOMPARE(Engine::writeJson(std::get<Engine::Json>(result)), std::string("{\"ok\":false,\"error\":\"Please log in again.\"}"));
        QCOMPARE(link.configFetches(), 0);
        QVERIFY(config.paths.isEmpty());
        QCOMPARE(*link.serverCache, link.settings().localServer);  // kept after an ok-false reply
    }

    void withoutALocalServerTheConfigurationIsFetchedOnceThenCached() {
        GameServer::ServerStore store(dir.filePath("b.sqlite").toStdString());
        GameServer::Server server(store, roomyLimits());
        QVERIFY(server.listen(0));
        ConfigServer config(QString("{\"server\":\"ws://127.0.0.1:%1\",\"other\":1}").arg(server.port()).toUtf8());
        ServerLink link({.localServer = closedPort(), .configUrl = config.url(), .probeMs = 300,
                         .extraCertificates = ConfigServer::trusted()});
        QVERIFY(std::holds_alternative<Engine::Json>(talkAndWait(link, request("me"))));
        QCOMPARE(link.configFetches(), 1);
        QCOMPARE(config.paths.size(), 1);
        QVERIFY(config.paths[0].startsWith("/server.json?t="));
        QVERIFY(std::holds_alternative<Engine::Json>(talkAndWait(link, request("me"))));
        QCOMPARE(link.configFetches(), 1);  // the cached address, no probe and no fetch
    }

    void aConfigurationWithoutAServerFailsAndIsFetchedAgain() {
        ConfigServer config("{\"nothing\":true}");
        ServerLink link({.localServer = closedPort(), .configUrl = config.url(), .probeMs = 200,
                         .extraCertificates = ConfigServer::trusted()});
        // Asked twice on purpose: a configuration without a server must not be remembered, so the
        // second call fetches again and the counter reaches 2.
        QCOMPARE(std::get<std::string>(talkAndWait(link, request("me"))), std::string(Net::OFFLINE));
        QCOMPARE(std::get<std::string>(talkAndWait(link, request("me"))), std::string(Net::OFFLINE));
        QCOMPARE(link.configFetches(), 2);
        QVERIFY(!link.serverCache);
    }

    void anUntrustedCertificateIsOffline() {
        ConfigServer config("{\"server\":\"ws://127.0.0.1:1\"}");
        // The same certificate as in the other tests, but without extraCertificates, so the TLS
        // handshake fails on the client's side.
        ServerLink link({.localServer = closedPort(), .configUrl = config.url(), .probeMs = 200});
        QCOMPARE(std::get<std::string>(talkAndWait(link, request("me"))), std::string(Net::OFFLINE));
        QVERIFY(config.paths.isEmpty());  // the request never got through the handshake
    }

    // A wss:// server whose certificate does not name the address asked
    // for: still the one failure text, and beside it the reason a user can
    // act on (as `tamberly play` prints it).
    void aCertificateForAnotherNameSaysWhichName() {
        GameServer::ServerStore store(dir.filePath("tls.sqlite").toStdString());
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.setLocalCertificateChain(ConfigServer::trusted());
        QFile key(TEST_FIXTURES "/test-server.key");
        QVERIFY(key.open(QIODevice::ReadOnly));
        tls.setPrivateKey(QSslKey(key.readAll(), QSsl::Rsa));
        GameServer::Server server(store, roomyLimits(), &tls);
        QVERIFY(server.listen(0, QHostAddress("127.0.0.2")));  // the certificate names 127.0.0.1 and localhost
        const QString address = QString("wss://127.0.0.2:%1").arg(server.port());
        ServerLink link({.localServer = address, .probeMs = 2000, .local = true, .extraCertificates = ConfigServer::trusted()});
        QCOMPARE(std::get<std::string>(talkAndWait(link, request("me"))), std::string(Net::OFFLINE));
        QVERIFY2(link.failureDetail.startsWith("The server's certificate is not trusted for 127.0.0.2: "), qPrintable(link.failureDetail));
    }

    void aServerThatNeverAnswersFailsAfterTheLimit() {
        FakeServer silent("");
        ServerLink link({.localServer = silent.url(), .requestMs = 400});
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(std::get<std::string>(talkAndWait(link, request("me"))), std::string(Net::OFFLINE));
        QVERIFY(clock.elapsed() >= 390);
        QVERIFY(clock.elapsed() < Net::LinkSettings{}.requestMs);  // its own limit, not the usual one
        QVERIFY(!link.serverCache);
    }

    void aReplyThatIsNotJsonFailsAndClearsTheCache() {
        FakeServer garbage("<html>oops</html>");
        ServerLink link({.localServer = garbage.url()});
        QCOMPARE(std::get<std::string>(talkAndWait(link, request("me"))), std::string(Net::OFFLINE));
        // The connection worked and a text message came, yet the address is not kept: a reply that
        // cannot be parsed counts as a failed server.
        QVERIFY(!link.serverCache);
    }

    void localhostReachesTheServerOnTheLoopback() {
        GameServer::ServerStore store(dir.filePath("c.sqlite").toStdString());
        GameServer::Server server(store, roomyLimits());
        QVERIFY(server.listen(0));
        ServerLink link({.localServer = QString("ws://localhost:%1").arg(server.port()),
                         .configUrl = QUrl("https://127.0.0.1:1/server.json")});
        QVERIFY(std::holds_alternative<Engine::Json>(talkAndWait(link, request("me"))));
    }

    void aProbeThatTimesOutFallsBackToTheConfiguration() {
        // Something listens on the local port but never answers the
        // upgrade: too slow for the probe's limit, however fast the machine.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        ServerLink link({.localServer = QString("ws://127.0.0.1:%1").arg(silent.serverPort()),
                         .configUrl = QUrl("https://127.0.0.1:1/server.json"), .probeMs = 300});
        QCOMPARE(std::get<std::string>(talkAndWait(link, request("me"), 60000)), std::string(Net::OFFLINE));
        QCOMPARE(link.configFetches(), 1);
    }

    // Qt splits messages over 512 KiB into frames at byte boundaries unless
    // told otherwise, and refuses a character split across two frames. Here
    // a two-byte character straddles that boundary, in a request and in a
    // reply.
    void largeMessagesWithNonAsciiTextCrossBothWays() {
        GameServer::ServerStore store(dir.filePath("e.sqlite").toStdString());
        QVERIFY(store.addUser("dora", "dora password", true));
        GameServer::Server server(store, roomyLimits());
        QVERIFY(server.listen(0));
        ServerLink link({.localServer = QString("ws://127.0.0.1:%1").arg(server.port()),
                         .configUrl = QUrl("https://127.0.0.1:1/server.json")});
        Engine::Json login = Engine::Json::object();
        login.set("type", "login");
        login.set("name", "dora");
        login.set("pass", "dora password");
        Net::TalkResult loggedIn = talkAndWait(link, login);
        QVERIFY(std::holds_alternative<Engine::Json>(loggedIn));
        const std::string token = std::get<Engine::Json>(loggedIn).find("token")->asString();

        const size_t boundary = 512 * 1024;
        auto leadsAt = [&](const std::string& text) { return text.size() > boundary && uint8_t(text[boundary - 1]) == 0xC3; };
        Engine::Map map;
        for (int i = 0; i < 6000; ++i) {
            Engine::Part part;
            part.id = i + 1;
            part.n = "Br\u00fccke \u00fcber dem Flu\u00df";
            part.s = {1, 1, 1};
            map.parts.push_back(part);
        }
        // The request: padded until "\u00fc" or "\u00df" starts one byte before the boundary.
        Engine::Json publish;
        std::string text;
        for (int pad = 0; pad < 64 && !leadsAt(text); ++pad) {
            publish = Engine::Json::object();
            publish.set("type", "publish");
            publish.set("pad", std::string(size_t(pad), 'x'));
            publish.set("token", token);
            publish.set("slug", "");
            publish.set("title", "Br\u00fccke");
            publish.set("description", "");
            publish.set("map", Engine::mapToJson(map));
            text = Engine::writeJson(publish);
        }
        QVERIFY(leadsAt(text));
        Net::TalkResult published = talkAndWait(link, publish);
        QVERIFY(std::holds_alternative<Engine::Json>(published));
        QCOMPARE(std::get<Engine::Json>(published).find("ok")->asBool(), true);
        const std::string slug = std::get<Engine::Json>(published).find("slug")->asString();

        // The reply: the description grows until the myGames reply splits a character.
        Engine::Json myGames = Engine::Json::object();
        myGames.set("type", "myGames");
        myGames.set("token", token);
        for (int pad = 0; pad < 64 && !leadsAt(Engine::writeJson(GameServer::handleRequest(store, Engine::writeJson(myGames)))); ++pad) {
            publish.set("slug", slug);
            publish.set("description", std::string(size_t(pad), 'd'));
            QCOMPARE(GameServer::handleRequest(store, Engine::writeJson(publish)).find("ok")->asBool(), true);
        }
        QVERIFY(leadsAt(Engine::writeJson(GameServer::handleRequest(store, Engine::writeJson(myGames)))));
        Net::TalkResult games = talkAndWait(link, myGames);
        QVERIFY2(std::holds_alternative<Engine::Json>(games), std::get_if<std::string>(&games) ? std::get<std::string>(games).c_str() : "");
        const Engine::Json& list = *std::get<Engine::Json>(games).find("list");
        QCOMPARE(list.asArray().size(), size_t(1));
        QCOMPARE(list.asArray()[0].find("map")->find("parts")->asArray().size(), size_t(6000));
    }

    // The UI thread blocked past the limits right after a request starts (as
    // the first GL initialisation does on a busy machine) does not turn a
    // reachable server away: the limits count the time the loop could run.
    void aBlockedEventLoopDoesNotCountAgainstTheLimits() {
        GameServer::ServerStore store(dir.filePath("f.sqlite").toStdString());
        GameServer::Server server(store, roomyLimits());
        QVERIFY(server.listen(0));
        ServerLink link({.localServer = QString("ws://127.0.0.1:%1").arg(server.port()),
                         .configUrl = QUrl("https://127.0.0.1:1/server.json"), .probeMs = 300, .requestMs = 300});
        std::optional<bool> found;
        link.localServer([&](bool f) { found = f; });
        QThread::msleep(1000);
        QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), 10000);
        QVERIFY(*found);

        std::optional<Net::TalkResult> result;
        link.serverCache = link.settings().localServer;  // straight to the request
        link.talk(request("me"), [&](Net::TalkResult r) { result = std::move(r); });
        QThread::msleep(1000);
        QTRY_VERIFY_WITH_TIMEOUT(result.has_value(), 10000);
        QVERIFY(std::holds_alternative<Engine::Json>(*result));
    }

    // A binary first reply fails the request at once, not after the limit.
    void aBinaryReplyFailsAtOnce() {
        BinaryServer binary;
        // The link's limit is twice the 60000 ms the helper waits. If the link sat out its limit,
        // the helper would return "no answer" and the comparison would fail.
        ServerLink link({.localServer = binary.url(), .requestMs = 120000});
        QCOMPARE(std::get<std::string>(talkAndWait(link, request("me"), 60000)), std::string(Net::OFFLINE));
    }

    // A port that takes the connection but never finishes the handshake: only
    // the probe's own limit ends the wait.
    void theProbeGivesUpAfterItsTime() {
        // The system completes TCP connections for a listening socket, but nothing here reads from
        // them, so the WebSocket upgrade request gets no response.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        std::optional<bool> found;
        ServerLink link({.localServer = QString("ws://127.0.0.1:%1").arg(silent.serverPort()), .probeMs = 300});
        QElapsedTimer clock;
        clock.start();
        link.localServer([&](bool f) { found = f; });
        QTRY_VERIFY_WITH_TIMEOUT(found.has_value(), 10000);
        QVERIFY(!*found);
        QVERIFY(clock.elapsed() >= 300);
        // Rules out a refused connection as the cause, which would also have given false.
        QVERIFY(silent.hasPendingConnections());  // it did connect
    }
};

// Runs the private slots under a QCoreApplication, which supplies the event loop for sockets and
// timers without needing a display.
QTEST_GUILESS_MAIN(ServerLinkTest)
#include "server_link_test.moc"
