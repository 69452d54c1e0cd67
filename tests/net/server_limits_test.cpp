// What one local process can take of the local game server: a real server on
// loopback, attacked with real sockets. Nothing here waits for a fixed time:
// each case waits for an outcome, and the flood case compares orders of
// replies, not clocks.
#include "engine/map.h"
#include "net/server/game_server.h"
#include "raw_ws.h"
#include "test_limits.h"

#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

namespace {

struct Client {
    explicit Client(quint16 port) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& m) { replies << m; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(port)));
    }
    bool waitOpen() { return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState || closed; }, 10000) && !closed; }
    QWebSocket socket;
    QStringList replies;
    bool closed = false;
};

}  // namespace

class ServerLimitsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int stores = 0;
    std::unique_ptr<GameServer::ServerStore> newStore() {
        auto store = std::make_unique<GameServer::ServerStore>(dir.filePath(QString("s%1.sqlite").arg(++stores)).toStdString());
        store->addUser("ann", "ann password", true);
        return store;
    }

    // Ann's game of `parts` bricks in rows; the `game` reply it makes.
    static QString publishGame(GameServer::ServerStore& store, const std::string& slug, int parts, const std::string& title = "Rows") {
        Engine::Map map;
        map.name = title;
        for (int i = 0; i < parts; ++i) {
            Engine::Part p;
            p.id = i + 1;
            p.p = {double(i % 150) - 75, 0.6 + 1.2 * double(i / 150 % 40), double(i / 6000)};
            map.parts.push_back(p);
        }
        store.saveGame({slug, title, "", Engine::writeMap(map), store.checkPassword("ann", "ann password")->id});
        return QString::fromStdString(GameServer::gameReplyText(store, slug));
    }

    static QString ask(const QString& type, const QString& field, const QString& value) {
        return QString("{\"type\":\"%1\",\"%2\":\"%3\"}").arg(type, field, value);
    }

private slots:
    void aQuietConnectionIsClosed() {
        auto store = newStore();
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) { l.idleMs = 300; }));
        QVERIFY(server.listen(0));
        Client quiet(server.port());
        QVERIFY(quiet.waitOpen());
        QTRY_VERIFY_WITH_TIMEOUT(quiet.closed, 10000);
        QCOMPARE(quiet.socket.closeCode(), QWebSocketProtocol::CloseCodeGoingAway);
        QTRY_COMPARE(server.connectionCount(), size_t(0));
    }

    void connectionsPastTheCapAreClosedAndTheOthersServed() {
        auto store = newStore();
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) { l.maxConnections = 3; }));
        QVERIFY(server.listen(0));
        std::vector<std::unique_ptr<Client>> clients;
        for (int i = 0; i < 3; ++i) {
            clients.push_back(std::make_unique<Client>(server.port()));
            QVERIFY(clients.back()->waitOpen());
        }
        QTRY_COMPARE(server.connectionCount(), size_t(3));
        Client extra(server.port());
        QTRY_VERIFY_WITH_TIMEOUT(extra.closed, 10000);
        QCOMPARE(extra.socket.closeCode(), QWebSocketProtocol::CloseCodePolicyViolated);
        QCOMPARE(extra.socket.closeReason(), QString("Too many connections."));
        clients[0]->socket.sendTextMessage("{\"type\":\"me\",\"token\":\"x\"}");
        QTRY_COMPARE_WITH_TIMEOUT(clients[0]->replies.size(), 1, 10000);
        // A closed connection makes room again.
        clients[1]->socket.close();
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), size_t(2), 10000);
        Client later(server.port());
        QVERIFY(later.waitOpen());
        later.socket.sendTextMessage("{\"type\":\"me\",\"token\":\"x\"}");
        QTRY_COMPARE_WITH_TIMEOUT(later.replies.size(), 1, 10000);
    }

    // A frame announcing more than the cap is refused from its header on:
    // the server closes the connection without waiting for the payload.
    void aHugeFrameIsRefusedBeforeItsPayload() {
        auto store = newStore();
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) { l.maxMessage = 1000; }));
        QVERIFY(server.listen(0));
        QTcpSocket raw;
        bool closed = false;
        connect(&raw, &QTcpSocket::disconnected, [&] { closed = true; });
        raw.connectToHost(QHostAddress::LocalHost, server.port());
        QVERIFY(raw.waitForConnected(10000));
        raw.write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
        QByteArray handshake;
        QVERIFY(QTest::qWaitFor([&] {
            handshake += raw.readAll();
            return handshake.contains("\r\n\r\n");
        }, 10000));
        QVERIFY(handshake.startsWith("HTTP/1.1 101"));
        // FIN + text, masked, 64-bit length of 1 GiB, the mask, a few bytes.
        QByteArray frame("\x81\xff", 2);
        for (int shift = 56; shift >= 0; shift -= 8) frame += char((quint64(1) << 30) >> shift & 0xff);
        frame += QByteArray("\x01\x02\x03\x04", 4) + QByteArray(16, 'x');
        raw.write(frame);
        QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    }

    // Twenty wrong logins pipelined on one connection hash one at a time on
    // worker threads; another client's request is answered meanwhile, before
    // the flood is through, and the flood's replies come in order.
    void aLoginFloodDoesNotHoldUpOthers() {
        auto store = newStore();
        GameServer::Server server(*store, roomyLimits());  // no delays: this is about the hashing
        QVERIFY(server.listen(0));
        Client flood(server.port()), other(server.port());
        QVERIFY(flood.waitOpen());
        QVERIFY(other.waitOpen());
        for (int i = 0; i < 20; ++i) flood.socket.sendTextMessage(QString("{\"type\":\"login\",\"name\":\"ann\",\"pass\":\"wrong %1\"}").arg(i));
        flood.socket.flush();
        QTRY_VERIFY_WITH_TIMEOUT(flood.replies.size() >= 1, 30000);  // the flood is under way
        other.socket.sendTextMessage("{\"type\":\"me\",\"token\":\"x\"}");
        QTRY_COMPARE_WITH_TIMEOUT(other.replies.size(), 1, 30000);
        QCOMPARE(other.replies[0], QString("{\"ok\":false,\"error\":\"Please log in again.\"}"));
        QVERIFY2(flood.replies.size() < 20, qPrintable(QString::number(flood.replies.size())));
        QTRY_COMPARE_WITH_TIMEOUT(flood.replies.size(), 20, 60000);
        for (const QString& reply : flood.replies) QCOMPARE(reply, QString("{\"ok\":false,\"error\":\"Wrong user name or password.\"}"));
        // A right password still logs in after the flood.
        flood.socket.sendTextMessage("{\"type\":\"login\",\"name\":\"ann\",\"pass\":\"ann password\"}");
        QTRY_COMPARE_WITH_TIMEOUT(flood.replies.size(), 21, 30000);
        QVERIFY(flood.replies[20].startsWith("{\"ok\":true,\"token\":\""));
    }

    // Friends behind one router open the same game within a moment of each
    // other, as many as may connect from one address: every one gets it.
    void aRoomOfFriendsOpensOneGameAtOnce_data() {
        QTest::addColumn<int>("players");
        QTest::addColumn<int>("parts");
        QTest::newRow("seven friends, a small game") << 7 << 40;
        QTest::newRow("as many as may connect, a game of a megabyte") << GameServer::ServerLimits{}.maxPerAddress << 11000;
    }
    void aRoomOfFriendsOpensOneGameAtOnce() {
        QFETCH(int, players);
        QFETCH(int, parts);
        auto store = newStore();
        const QString game = publishGame(*store, "rows", parts);
        GameServer::Server server(*store);  // the shipped limits: they are what this is about
        QVERIFY(server.listen(0));
        std::vector<std::unique_ptr<Client>> room;
        for (int i = 0; i < players; ++i) room.push_back(std::make_unique<Client>(server.port()));
        for (auto& c : room) QVERIFY(c->waitOpen());
        for (auto& c : room) c->socket.sendTextMessage(ask("game", "slug", "rows"));
        for (auto& c : room) {
            QTRY_COMPARE_WITH_TIMEOUT(c->replies.size(), 1, 60000);
            QVERIFY2(c->replies[0] == game, qPrintable(c->replies[0].left(100)));
        }
    }

    // The replies' bytes come out of one budget for the address: as many
    // of the largest replies as it may hold connections (here four), then
    // refusals, for games and the account's list alike, while another
    // address is served.
    void anAddressPastItsByteBudgetIsRefused() {
        auto store = newStore();
        const QString game = publishGame(*store, "rows", 1500);
        const std::string token = store->newToken(store->checkPassword("ann", "ann password")->id);
        GameServer::Server server(*store, roomyLimits([&](GameServer::ServerLimits& l) {
            l.maxMessage = game.toUtf8().size();
            l.maxPerAddress = 4;
            l.replyBurst = 0;  // as shipped: four of the largest replies
            l.replyBytesPerMinute = 0;
        }));
        QVERIFY(server.listen(0));
        Client flood(server.port());
        QVERIFY(flood.waitOpen());
        for (int i = 0; i < 20; ++i) flood.socket.sendTextMessage(ask("game", "slug", "rows"));
        QTRY_COMPARE_WITH_TIMEOUT(flood.replies.size(), 20, 60000);
        for (int i = 0; i < 20; ++i)
            QCOMPARE(flood.replies[i], i < 4 ? game : QString("{\"ok\":false,\"error\":\"Too many requests for games. Try again in a minute.\"}"));

        Client same(server.port());
        QVERIFY(same.waitOpen());
        same.socket.sendTextMessage(ask("myGames", "token", QString::fromStdString(token)));
        QTRY_COMPARE_WITH_TIMEOUT(same.replies.size(), 1, 30000);
        QCOMPARE(same.replies[0], QString("{\"ok\":false,\"error\":\"Too many requests for games. Try again in a minute.\"}"));

        RawWs other(server.port(), {.from = "127.0.0.2"});
        QTRY_VERIFY_WITH_TIMEOUT(other.upgraded, 30000);
        other.text(ask("game", "slug", "rows").toUtf8());
        QTRY_COMPARE_WITH_TIMEOUT(other.texts.size(), size_t(1), 30000);
        QCOMPARE(QString::fromUtf8(other.texts[0]), game);
    }

    // An account's list is built once and kept until one of its games is
    // saved: a publish through the server or a write to the store alike
    // show on the next request.
    void anAccountsGamesAreKeptUntilItPublishes() {
        auto store = newStore();
        publishGame(*store, "first", 3, "First");
        const QString token = QString::fromStdString(store->newToken(store->checkPassword("ann", "ann password")->id));
        GameServer::Server server(*store, roomyLimits());
        QVERIFY(server.listen(0));
        Client c(server.port());
        QVERIFY(c.waitOpen());
        auto titles = [&] {
            c.socket.sendTextMessage(ask("myGames", "token", token));
            const qsizetype n = c.replies.size() + 1;
            if (!QTest::qWaitFor([&] { return c.replies.size() == n; }, 30000)) return QStringList{"no answer"};
            const Engine::Json reply = std::get<Engine::Json>(Engine::parseJson(c.replies.last().toStdString()));
            QStringList out;
            for (const Engine::Json& g : reply.find("list")->asArray()) out << QString::fromStdString(g.find("title")->asString());
            return out;
        };
        QCOMPARE(titles(), QStringList({"First"}));
        QCOMPARE(server.held().cachedReplies, size_t(1));
        QCOMPARE(titles(), QStringList({"First"}));

        c.socket.sendTextMessage(QString("{\"type\":\"publish\",\"token\":\"%1\",\"title\":\"Second\",\"map\":{\"parts\":[]}}").arg(token));
        QTRY_VERIFY_WITH_TIMEOUT(c.replies.last().startsWith("{\"ok\":true,\"slug\":"), 30000);
        QStringList both = titles();
        both.sort();
        QCOMPARE(both, QStringList({"First", "Second"}));

        publishGame(*store, "first", 3, "First again");
        both = titles();
        both.sort();
        QCOMPARE(both, QStringList({"First again", "Second"}));
    }

    // A binary request is answered in words, in its turn.
    void aBinaryRequestIsAnsweredInTurn() {
        auto store = newStore();
        GameServer::Server server(*store, roomyLimits());
        QVERIFY(server.listen(0));
        Client c(server.port());
        QVERIFY(c.waitOpen());
        c.socket.sendTextMessage("{\"type\":\"login\",\"name\":\"ann\",\"pass\":\"nope\"}");
        c.socket.sendBinaryMessage("bytes");
        c.socket.sendTextMessage("{\"type\":\"me\",\"token\":\"x\"}");
        QTRY_COMPARE_WITH_TIMEOUT(c.replies.size(), 3, 30000);
        QCOMPARE(c.replies, QStringList({"{\"ok\":false,\"error\":\"Wrong user name or password.\"}",
                                         "{\"ok\":false,\"error\":\"Send requests as text.\"}",
                                         "{\"ok\":false,\"error\":\"Please log in again.\"}"}));
    }
};

QTEST_GUILESS_MAIN(ServerLimitsTest)
#include "server_limits_test.moc"
