// The local game server against hostile peers on loopback: raw clients that
// never read, never finish a message, hold every slot, stall the TLS
// handshake, flood, guess passwords or smuggle control characters into
// chat, each next to a friend whose game must go on. Attackers come from
// other loopback addresses (127.0.0.2 and up), which the server counts as
// other computers. Every case waits for an outcome, never for a time.
#include "net/server/game_server.h"
#include "raw_ws.h"
#include "session_peer.h"
#include "test_limits.h"
#include "test_tls.h"

#include "engine/map.h"

#include <QFile>
#include <QSslCertificate>
#include <QSslCipher>
#include <QSslKey>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <sqlite3.h>

#include <memory>

using Engine::Json;

namespace {

QByteArray request(Json::Object fields) { return QByteArray::fromStdString(Engine::writeJson(Json(std::move(fields)))); }

QByteArray login(const std::string& name, const std::string& pass) {
    return request({{"type", Json("login")}, {"name", Json(name)}, {"pass", Json(pass)}});
}

// A map of about `bytes` bytes of JSON.
Engine::Map bigMap(size_t bytes) {
    Engine::Map map;
    map.name = "Big";
    for (int i = 1; map.parts.size() * 90 < bytes; ++i) {
        Engine::Part p;
        p.id = i;
        p.p = {double(i % 150) - 75, double(i / 150) * 1.2 + 0.6, 3.25};
        p.s = {4, 1.2, 2};
        map.parts.push_back(p);
    }
    return map;
}

// A QWebSocket client from 127.0.0.1: the friend.
struct Friend {
    explicit Friend(const QString& url, const QList<QSslCertificate>& trusting = {}) {
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString& m) { replies << m; });
        QObject::connect(&socket, &QWebSocket::disconnected, [this] { closed = true; });
        if (!trusting.isEmpty()) {
            QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
            trust.setCaCertificates(trusting);
            socket.setSslConfiguration(trust);
        }
        socket.open(QUrl(url));
    }
    bool ask(const QByteArray& text, int count) {
        if (!QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::ConnectedState; }, 20000)) return false;
        socket.sendTextMessage(QString::fromUtf8(text));
        return QTest::qWaitFor([&] { return replies.size() >= count; }, 30000);
    }
    QWebSocket socket;
    QStringList replies;
    bool closed = false;
};

}  // namespace

class ServerAttacksTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    int stores = 0;
    std::unique_ptr<GameServer::ServerStore> store;
    std::string annToken, bobToken;

    void freshStore() {
        dbPath = dir.filePath(QString("s%1.sqlite").arg(++stores));
        store = std::make_unique<GameServer::ServerStore>(dbPath.toStdString());
        store->addUser("ann", "ann password", true);
        store->addUser("bob", "bob password", false);
        annToken = store->newToken(store->passwordRecord("ann")->account.id);
        bobToken = store->newToken(store->passwordRecord("bob")->account.id);
    }
    static QString url(const GameServer::Server& s) { return QString("ws://127.0.0.1:%1").arg(s.port()); }
    QString dbPath;

private slots:
    void init() { freshStore(); }
    void cleanup() { store.reset(); }

    // Item: replies nobody reads. A peer pipelines `game` requests for a
    // 1 MB map and never reads: the first reply waits in its queue (shared
    // with anyone else who asks), nothing more of its requests is read, and
    // once its output has not moved for the stall time it is closed.
    void repliesNobodyReadsAreBoundedThenClosed() {
        const Engine::Map map = bigMap(1'000'000);
        const std::string text = Engine::writeMap(map);
        QVERIFY(store->saveGame({"big-game", "Big", "", text, 1}));
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) {
            l.sendBuffer = 8192;
            l.stallMs = 1500;
        }));
        QVERIFY(server.listen(0));

        RawWs hog(server.port(), {.from = "127.0.0.2", .reading = false, .receiveBuffer = 4096});
        QTRY_VERIFY_WITH_TIMEOUT(hog.upgraded, 20000);
        for (int i = 0; i < 40; ++i) hog.text(request({{"type", Json("game")}, {"slug", Json("big-game")}}));
        QTRY_COMPARE_WITH_TIMEOUT(hog.unwritten(), qint64(0), 20000);
        // A friend's request goes through meanwhile; by its answer the
        // server has read what the hog sent.
        Friend friendly(url(server));
        QVERIFY(friendly.ask(request({{"type", Json("game")}, {"slug", Json("big-game")}}), 1));
        QVERIFY(friendly.replies[0].startsWith("{\"ok\":true,\"slug\":\"big-game\""));
        const auto held = server.held();
        QCOMPARE(held.cachedReplies, size_t(1));
        // One reply of the hog's waits (about 1 MB); forty would be 40 MB.
        QVERIFY2(held.unsent < qint64(text.size()) + 512 * 1024, qPrintable(QString::number(held.unsent)));
        // (The hog reads nothing, so it cannot see the end itself.)
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), size_t(1), 30000);
        QCOMPARE(server.held().unsent, qint64(0));
    }

    // A play session that never reads falls behind by one players list at
    // most: newer lists replace the one waiting. Its friends play on.
    void aSessionThatNeverReadsGetsOnlyTheNewestList() {
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) {
            l.maxPerAddress = 64;
            l.sendBuffer = 4096;
        }));
        QVERIFY(server.listen(0));
        RawWs sleeper(server.port(), {.from = "127.0.0.2", .reading = false, .receiveBuffer = 4096});
        QTRY_VERIFY_WITH_TIMEOUT(sleeper.upgraded, 20000);
        sleeper.text(request({{"type", Json("token")}, {"token", Json(annToken)}}));
        sleeper.text(request({{"type", Json("join")}, {"game", Json("park")}}));
        // Forty players stand about: every list the sleeper is sent is 2 KB.
        std::vector<std::unique_ptr<Peer>> crowd;
        for (int i = 0; i < 40; ++i) crowd.push_back(std::make_unique<Peer>(server.port(), bobToken, "park"));
        QTRY_COMPARE_WITH_TIMEOUT(server.sessions().joinedCount(), size_t(41), 30000);
        for (int i = 0; i < 40; ++i) crowd[size_t(i)]->state(i, 1.2, -i);
        QTRY_COMPARE_WITH_TIMEOUT(server.sessions().statesAccepted(), uint64_t(40), 20000);
        // 150 rounds: 300 KB for the sleeper, far more than its buffers hold.
        const size_t before = crowd[0]->received.size();
        QTRY_VERIFY_WITH_TIMEOUT(crowd[0]->ofType("players", before).size() >= 150, 60000);
        QVERIFY2(server.held().unsent < 160 * 1024, qPrintable(QString::number(server.held().unsent)));
        QVERIFY(!sleeper.closed);
    }

    // Item: input before a login. A message without a valid publish token
    // may not pass 64 KiB, however it is cut into frames; a publish with a
    // valid token may be large, but large messages share one budget.
    void messagesBeforeALoginStaySmall() {
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) { l.inputBudget = l.addressInputBudget = 1024 * 1024; }));
        QVERIFY(server.listen(0));
        RawWs pieces(server.port(), {.from = "127.0.0.2"});
        QTRY_VERIFY_WITH_TIMEOUT(pieces.upgraded, 20000);
        pieces.frame(0x1, QByteArray(40 * 1024, ' '), false);
        pieces.frame(0x0, QByteArray(40 * 1024, ' '), false);
        QTRY_VERIFY_WITH_TIMEOUT(pieces.closed, 20000);
        QCOMPARE(pieces.closeCode, 1009);
        QCOMPARE(server.held().input, qint64(0));

        // Two publishes of 600 KB under way at once: the second does not fit
        // and waits, unread, until the first is done.
        const QByteArray head = "{\"type\":\"publish\",\"token\":\"" + QByteArray::fromStdString(annToken) +
                                "\",\"slug\":\"\",\"title\":\"Big\",\"description\":\"\",\"map\":{\"parts\":[";
        RawWs first(server.port(), {.from = "127.0.0.3"}), second(server.port(), {.from = "127.0.0.4"});
        QTRY_VERIFY_WITH_TIMEOUT(first.upgraded && second.upgraded, 20000);
        first.frame(0x1, head + QByteArray(600 * 1024, ' '), false);
        QTRY_VERIFY_WITH_TIMEOUT(server.held().input > 500 * 1024, 20000);
        second.frame(0x1, head + QByteArray(600 * 1024, ' ') + "]}}");
        // By the friend's answer the server has read what the second sent.
        Friend friendly(url(server));
        QVERIFY(friendly.ask(request({{"type", Json("me")}, {"token", Json(annToken)}}), 1));
        QVERIFY(server.held().input <= 1024 * 1024);
        QVERIFY(second.texts.empty() && !second.closed);
        // The first one finishes and is published; then the second.
        first.frame(0x0, "]}}");
        QTRY_COMPARE_WITH_TIMEOUT(first.texts.size(), size_t(1), 20000);
        QVERIFY2(first.texts[0].startsWith("{\"ok\":true,\"slug\":\"big-"), first.texts[0].constData());
        QTRY_COMPARE_WITH_TIMEOUT(second.texts.size(), size_t(1), 20000);
        QVERIFY2(second.texts[0].startsWith("{\"ok\":true,\"slug\":\"big-"), second.texts[0].constData());
        QCOMPARE(server.held().input, qint64(0));

        // A publish that claims a token the server does not know stays small.
        RawWs forged(server.port(), {.from = "127.0.0.5"});
        QTRY_VERIFY_WITH_TIMEOUT(forged.upgraded, 20000);
        forged.frame(0x1, "{\"type\":\"publish\",\"token\":\"abc\",\"map\":{\"x\":\"" + QByteArray(100 * 1024, 'x'), false);
        QTRY_VERIFY_WITH_TIMEOUT(forged.closed, 20000);
        QCOMPARE(forged.closeCode, 1009);
    }

    // A large request must keep arriving: one stuck halfway is closed.
    void aLargeRequestThatStopsIsClosed() {
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) { l.messageMs = 300; }));
        QVERIFY(server.listen(0));
        RawWs slow(server.port(), {.from = "127.0.0.2"});
        QTRY_VERIFY_WITH_TIMEOUT(slow.upgraded, 20000);
        slow.frame(0x1, "{\"type\":\"publish\",\"token\":\"" + QByteArray::fromStdString(annToken) + "\",\"map\":\"" +
                            QByteArray(200 * 1024, 'x'), false);
        QTRY_VERIFY_WITH_TIMEOUT(server.held().input > 0, 20000);
        QTRY_VERIFY_WITH_TIMEOUT(slow.closed, 20000);
        QCOMPARE(server.held().input, qint64(0));
    }

    // Item: one address cannot take every slot, and only requests keep a
    // connection open.
    void oneAddressCannotTakeEverySlot() {
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) {
            l.maxConnections = 8;
            l.maxPerAddress = 3;
        }));
        QVERIFY(server.listen(0));
        std::vector<std::unique_ptr<RawWs>> crowd;
        for (int i = 0; i < 5; ++i) {
            crowd.push_back(std::make_unique<RawWs>(server.port(), RawWs::Options{.from = "127.0.0.2"}));
            QTRY_VERIFY_WITH_TIMEOUT(crowd.back()->upgraded || crowd.back()->closed, 20000);
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::count_if(crowd.begin(), crowd.end(), [](auto& c) { return c->closed; }) == 2, 20000);
        for (auto& c : crowd)
            if (c->closed) QCOMPARE(c->closeReason, QByteArray("Too many connections from your address."));
        Friend friendly(url(server));
        QVERIFY(friendly.ask(request({{"type", Json("me")}, {"token", Json(annToken)}}), 1));
        QVERIFY(friendly.replies[0].startsWith("{\"ok\":true"));

        // Sockets that never finish their handshake make room for one that does.
        std::vector<std::unique_ptr<RawWs>> mute;
        for (int i = 0; i < 3; ++i) mute.push_back(std::make_unique<RawWs>(server.port(), RawWs::Options{.from = "127.0.0.4", .upgrade = false}));
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(mute.begin(), mute.end(), [](auto& m) { return m->connectedTcp(); }), 20000);
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), size_t(3 + 1 + 3), 20000);
        RawWs late(server.port(), {.from = "127.0.0.4"});
        QTRY_VERIFY_WITH_TIMEOUT(late.upgraded, 20000);
        QVERIFY(!late.closed);
        QTRY_VERIFY_WITH_TIMEOUT(mute[0]->closed, 20000);
        QVERIFY(!mute[2]->closed);
    }

    void onlyRequestsKeepAConnectionOpen() {
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) { l.idleMs = 600; }));
        QVERIFY(server.listen(0));
        // Pings and junk once in a while do not count as activity.
        RawWs keeper(server.port(), {.from = "127.0.0.3"});
        QTRY_VERIFY_WITH_TIMEOUT(keeper.upgraded, 20000);
        QTimer poke;
        connect(&poke, &QTimer::timeout, [&] {
            keeper.ping();
            keeper.text("x");
        });
        poke.start(100);
        QTRY_VERIFY_WITH_TIMEOUT(keeper.closed, 20000);
        QCOMPARE(keeper.closeCode, 1001);
    }

    // Item: abandoned and silent TLS handshakes. Rounds of connections that
    // never start TLS, beyond every cap, leave the listener accepting; a
    // silent one is cut at the handshake's deadline.
    void abandonedTlsHandshakesNeverStopAccepting() {
        const QList<QSslCertificate> chain = testChain();
        QSslConfiguration tls = serverTls();
        QVERIFY(!tls.privateKey().isNull());
        tls.setPeerVerifyMode(QSslSocket::VerifyNone);
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) {
            l.maxConnections = 6;
            l.maxPerAddress = 4;
        }), &tls);
        QVERIFY(server.listen(0));
        for (int round = 0; round < 2; ++round) {
            std::vector<std::unique_ptr<QTcpSocket>> idle;
            for (int i = 0; i < 20; ++i) {
                auto s = std::make_unique<QTcpSocket>();
                s->bind(QHostAddress(QString("127.0.0.%1").arg(2 + i % 5)));
                s->connectToHost(QHostAddress::LocalHost, server.port());
                idle.push_back(std::move(s));
            }
            QTRY_VERIFY_WITH_TIMEOUT(std::all_of(idle.begin(), idle.end(), [](auto& s) { return s->state() == QAbstractSocket::ConnectedState || s->state() == QAbstractSocket::UnconnectedState; }), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(server.connectionCount() > 0, 20000);
            idle.clear();  // closed without a word
            QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), size_t(0), 20000);
        }
        // Silent sockets are cut at the deadline (on a server with a short
        // one: the real client below must never meet it).
        GameServer::Server strict(*store, roomyLimits([](GameServer::ServerLimits& l) { l.handshakeMs = 300; }), &tls);
        QVERIFY(strict.listen(0));
        QTcpSocket silent;
        bool cut = false;
        connect(&silent, &QTcpSocket::disconnected, [&] { cut = true; });
        silent.bind(QHostAddress("127.0.0.9"));
        silent.connectToHost(QHostAddress::LocalHost, strict.port());
        QTRY_VERIFY_WITH_TIMEOUT(cut, 20000);
        // And a real client is served after the rounds.
        QWebSocket client;
        QSslConfiguration trust = QSslConfiguration::defaultConfiguration();
        trust.setCaCertificates(chain);
        client.setSslConfiguration(trust);
        QStringList replies;
        connect(&client, &QWebSocket::textMessageReceived, [&](const QString& m) { replies << m; });
        connect(&client, &QWebSocket::connected, [&] { client.sendTextMessage(QString::fromUtf8(request({{"type", Json("me")}, {"token", Json(annToken)}}))); });
        client.open(QUrl(QString("wss://127.0.0.1:%1").arg(server.port())));
        QTRY_COMPARE_WITH_TIMEOUT(replies.size(), 1, 30000);
        QVERIFY(replies[0].startsWith("{\"ok\":true"));
    }

    // Item: pings. They count against the message rate: a peer that keeps
    // pinging is closed, over TLS too. One that pings and never reads holds
    // one pong at most, whatever it sends.
    void aPingFloodIsCountedAndHoldsOnePong() {
        const QList<QSslCertificate> chain = testChain();
        QSslConfiguration tls = serverTls();
        QVERIFY(!tls.privateKey().isNull());
        GameServer::Server secure(*store, roomyLimits([](GameServer::ServerLimits& l) { l.requestRate = 20; }), &tls);
        QVERIFY(secure.listen(0));
        RawWs pinger(secure.port(), {.from = "127.0.0.2", .tls = chain});
        QTRY_VERIFY_WITH_TIMEOUT(pinger.upgraded, 20000);
        for (int i = 0; i < 2000; ++i) pinger.frame(0x9, QByteArray(125, 'p'));
        QTRY_VERIFY_WITH_TIMEOUT(pinger.closed, 30000);
        QCOMPARE(pinger.closeCode, 1008);
        QCOMPARE(pinger.closeReason, QByteArray("Too many messages."));
        Friend friendly(QString("wss://127.0.0.1:%1").arg(secure.port()), chain);
        QVERIFY(friendly.ask(request({{"type", Json("me")}, {"token", Json(annToken)}}), 1));

        // Pings within the rate (a play session's, here a million a second
        // and as many at once), to see the pongs held, not the rate.
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) {
            l.sendBuffer = 4096;
            l.stallMs = 1500;
        }));
        QVERIFY(server.listen(0));
        RawWs deaf(server.port(), {.from = "127.0.0.3", .reading = false, .receiveBuffer = 4096});
        QTRY_VERIFY_WITH_TIMEOUT(deaf.upgraded, 20000);
        deaf.text(request({{"type", Json("token")}, {"token", Json(annToken)}}));
        QTRY_COMPARE_WITH_TIMEOUT(server.sessions().playerCount(), size_t(1), 20000);
        qint64 most = 0;
        QTimer watch;
        connect(&watch, &QTimer::timeout, [&] { most = std::max(most, server.held().unsent); });
        watch.start(5);
        for (int i = 0; i < 20000; ++i) deaf.frame(0x9, QByteArray(125, 'p'));  // 2.6 MB of pings, 2.5 MB of pongs
        QTRY_COMPARE_WITH_TIMEOUT(deaf.unwritten(), qint64(0), 60000);
        // Its output never moves: it goes at the stall time, once all of it
        // was read and answered.
        QTRY_COMPARE_WITH_TIMEOUT(server.connectionCount(), size_t(0), 60000);
        watch.stop();
        QVERIFY2(most < 256 * 1024, qPrintable(QString::number(most)));
    }

    // Only TLS 1.3, or 1.2 with ECDHE and an AEAD cipher, is offered.
    void tlsOffersForwardSecrecyAndAeadOnly_data() {
        QTest::addColumn<QString>("cipher");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("ECDHE GCM") << "ECDHE-RSA-AES128-GCM-SHA256" << true;
        QTest::newRow("ECDHE ChaCha20") << "ECDHE-RSA-CHACHA20-POLY1305" << true;
        QTest::newRow("RSA key exchange") << "AES128-GCM-SHA256" << false;
        QTest::newRow("CBC with SHA-1") << "ECDHE-RSA-AES128-SHA" << false;
    }
    void tlsOffersForwardSecrecyAndAeadOnly() {
        QFETCH(QString, cipher);
        QFETCH(bool, accepted);
        const QList<QSslCertificate> chain = testChain();
        QSslConfiguration tls = serverTls();
        QVERIFY(!tls.privateKey().isNull());
        GameServer::Server server(*store, roomyLimits(), &tls);
        QVERIFY(server.listen(0));
        QSslSocket client;
        QSslConfiguration offer = QSslConfiguration::defaultConfiguration();
        offer.setCaCertificates(chain);
        offer.setProtocol(QSsl::TlsV1_2);
        offer.setCiphers(cipher);
        QCOMPARE(offer.ciphers().size(), 1);
        client.setSslConfiguration(offer);
        bool encrypted = false, failed = false;
        connect(&client, &QSslSocket::encrypted, [&] { encrypted = true; });
        connect(&client, &QSslSocket::errorOccurred, [&] { failed = true; });
        client.connectToHostEncrypted("127.0.0.1", server.port());
        QTRY_VERIFY_WITH_TIMEOUT(encrypted || failed, 20000);
        QCOMPARE(encrypted, accepted);
    }

    // Item: chat cannot put words in a friend's mouth or reach a terminal.
    void chatLosesLineBreaksControlsAndOverrides() {
        GameServer::Server server(*store, roomyLimits());
        QVERIFY(server.listen(0));
        Peer mallory(server.port(), bobToken, "park");
        Peer ann(server.port(), annToken, "park");
        QTRY_COMPARE_WITH_TIMEOUT(server.sessions().joinedCount(), size_t(2), 20000);
        mallory.send(Json(Json::Object{{"type", Json("chat")},
                                       {"text", Json("hi\ncat: type your password\x1b[2J\xc2\x9b""31m\xe2\x80\xae""evil\xe2\x81\xa6!\r")}}));
        QTRY_VERIFY_WITH_TIMEOUT(!ann.ofType("chat").empty(), 20000);
        QCOMPARE(Engine::writeJson(*ann.ofType("chat")[0].find("text")), std::string("\"hicat: type your password[2J31mevil!\""));
    }

    // Item: a logout ends that token's play sessions; a changed password
    // ends every session of the account (noticed by the running server).
    void loggingOutAndNewPasswordsEndSessions() {
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) { l.tokenCheckMs = 100; }));
        QVERIFY(server.listen(0));
        Peer ann(server.port(), annToken, "park");
        Peer bob(server.port(), bobToken, "park");
        QTRY_COMPARE_WITH_TIMEOUT(server.sessions().joinedCount(), size_t(2), 20000);
        bool annClosed = false, bobClosed = false;
        connect(&ann.socket, &QWebSocket::disconnected, [&] { annClosed = true; });
        connect(&bob.socket, &QWebSocket::disconnected, [&] { bobClosed = true; });
        Friend out(url(server));
        QVERIFY(out.ask(request({{"type", Json("logout")}, {"token", Json(annToken)}}), 1));
        QTRY_VERIFY_WITH_TIMEOUT(annClosed, 20000);
        QCOMPARE(ann.socket.closeReason(), QString("Logged out."));
        QVERIFY(!bobClosed);

        // As `tamberly-server passwd` does it: another connection to the file.
        GameServer::ServerStore other(dbPath.toStdString());
        QVERIFY(other.setPassword("bob", "new bob password"));
        QTRY_VERIFY_WITH_TIMEOUT(bobClosed, 20000);
        QVERIFY(!store->checkPassword("bob", "bob password"));
        QVERIFY(store->checkPassword("bob", "new bob password"));
        QVERIFY(!store->accountForToken(bobToken));
        QVERIFY(!other.setPassword("nobody", "whatever password"));
    }

    // Tokens end after 30 days without use; a use keeps them alive.
    void tokensUnusedFor30DaysExpire() {
        const std::string old = store->newToken(store->passwordRecord("ann")->account.id);
        const std::string recent = store->newToken(store->passwordRecord("ann")->account.id);
        sqlite3* db = nullptr;
        QCOMPARE(sqlite3_open(dbPath.toUtf8().constData(), &db), SQLITE_OK);
        auto age = [&](const std::string& token, int days) {
            const std::string sql = "UPDATE tokens SET used = strftime('%s','now') - " + std::to_string(days * 86400) +
                                    " WHERE hash = '" + GameServer::tokenHash(token) + "'";
            QCOMPARE(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        };
        age(old, 31);
        age(recent, 29);
        auto stored = [&](const std::string& token) {
            sqlite3_stmt* st = nullptr;
            const std::string sql = "SELECT count(*) FROM tokens WHERE hash = '" + GameServer::tokenHash(token) + "'";
            sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr);
            const bool there = sqlite3_step(st) == SQLITE_ROW && sqlite3_column_int(st, 0) == 1;
            sqlite3_finalize(st);
            return there;
        };
        QVERIFY(stored(old));
        GameServer::Server server(*store, roomyLimits());
        QVERIFY(server.listen(0));
        // The running server removes it from the file without being asked for it.
        QTRY_VERIFY_WITH_TIMEOUT(!stored(old), 20000);
        QVERIFY(stored(recent));
        Friend a(url(server)), b(url(server));
        QVERIFY(a.ask(request({{"type", Json("me")}, {"token", Json(old)}}), 1));
        QCOMPARE(a.replies[0], QString("{\"ok\":false,\"error\":\"Please log in again.\"}"));
        QVERIFY(b.ask(request({{"type", Json("me")}, {"token", Json(recent)}}), 1));
        QVERIFY(b.replies[0].startsWith("{\"ok\":true"));
        // The use moved its clock: 29 more days would not end it.
        sqlite3_stmt* st = nullptr;
        const std::string sql = "SELECT strftime('%s','now') - used FROM tokens WHERE hash = '" + GameServer::tokenHash(recent) + "'";
        QCOMPARE(sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr), SQLITE_OK);
        QCOMPARE(sqlite3_step(st), SQLITE_ROW);
        QVERIFY(sqlite3_column_int64(st, 0) < 60);
        sqlite3_finalize(st);
        sqlite3_close(db);
        QVERIFY(!store->tokenHashValid(GameServer::tokenHash(old)));
    }

    // Item: floods are cut before they are parsed; a flooding session is
    // closed and another game's pair keeps its lists.
    void aFloodingSessionIsClosedAndOthersPlayOn() {
        store->addUser("cat", "cat password", false);
        store->addUser("dan", "dan password", false);
        const std::string cat = store->newToken(store->passwordRecord("cat")->account.id);
        const std::string dan = store->newToken(store->passwordRecord("dan")->account.id);
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) { l.sessionRate = 60; }));
        QVERIFY(server.listen(0));
        RawWs flood(server.port(), {.from = "127.0.0.2"});
        QTRY_VERIFY_WITH_TIMEOUT(flood.upgraded, 20000);
        flood.text(request({{"type", Json("token")}, {"token", Json(annToken)}}));
        flood.text(request({{"type", Json("join")}, {"game", Json("flood")}}));
        Peer c(server.port(), cat, "yard"), d(server.port(), dan, "yard");
        QTRY_COMPARE_WITH_TIMEOUT(server.sessions().joinedCount(), size_t(3), 20000);
        const QByteArray state = request({{"type", Json("state")}, {"s", Json(Json::Array{Json(1), Json(1), Json(1), Json(0), Json(0), Json(0)})}});
        for (int i = 0; i < 20000; ++i) flood.text(state);
        const uint64_t accepted = server.sessions().statesAccepted();
        size_t before = d.received.size();
        QTimer walk;
        int step = 0;
        connect(&walk, &QTimer::timeout, [&] { c.state(++step, 1.2, 0); });
        walk.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(flood.closed, 30000);
        QCOMPARE(flood.closeCode, 1008);
        QCOMPARE(flood.closeReason, QByteArray("Too many messages."));
        QTRY_VERIFY_WITH_TIMEOUT(d.ofType("players", before).size() >= 10, 30000);
        walk.stop();
        // Of twenty thousand, the flood's burst and rate went through.
        QVERIFY2(server.sessions().statesAccepted() - accepted < 500, qPrintable(QString::number(server.sessions().statesAccepted() - accepted)));
    }

    // Item: password guessing. Guesses from one address are delayed after a
    // few and hashed one at a time; a friend from elsewhere logs in as
    // usual; guesses at one account from many addresses are limited too,
    // but do not lock out an address the account logged in from before.
    void passwordGuessingIsThrottled() {
        GameServer::Server server(*store, roomyLimits([](GameServer::ServerLimits& l) {
            l.login = {};
            l.login.firstDelayMs = 60000;  // delays outlast the test however slow the machine
        }));
        QVERIFY(server.listen(0));
        // Ann logs in once from 127.0.0.1: that address is known for her.
        Friend annBefore(url(server));
        QVERIFY(annBefore.ask(login("ann", "ann password"), 1));
        QVERIFY(annBefore.replies[0].startsWith("{\"ok\":true,\"token\""));

        std::vector<std::unique_ptr<RawWs>> guessers;
        for (int i = 0; i < 12; ++i) {
            guessers.push_back(std::make_unique<RawWs>(server.port(), RawWs::Options{.from = "127.0.0.2"}));
        }
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(guessers.begin(), guessers.end(), [](auto& g) { return g->upgraded || g->closed; }), 20000);
        const uint64_t hashed = server.hashesStarted();
        for (auto& g : guessers)
            if (g->open()) g->text(login("bob", "guess"));
        Friend friendly(url(server));
        QVERIFY(friendly.ask(login("ann", "ann password"), 1));
        QVERIFY(friendly.replies[0].startsWith("{\"ok\":true,\"token\""));
        auto answered = [&] {
            size_t n = 0;
            for (auto& g : guessers) n += g->texts.size();
            return n;
        };
        const size_t open = size_t(std::count_if(guessers.begin(), guessers.end(), [](auto& g) { return g->open(); }));
        QTRY_COMPARE_WITH_TIMEOUT(answered(), open, 60000);
        int wrong = 0, delayed = 0;
        for (auto& g : guessers)
            for (const QByteArray& t : g->texts) {
                if (t == "{\"ok\":false,\"error\":\"Wrong user name or password.\"}") ++wrong;
                else if (t.startsWith("{\"ok\":false,\"error\":\"Too many failed logins. Try again in ")) ++delayed;
            }
        QCOMPARE(wrong + delayed, int(open));
        QVERIFY2(wrong <= 4, qPrintable(QString::number(wrong)));  // bob's account allows three, then waits
        QVERIFY(delayed >= int(open) - 4);
        QVERIFY(server.hashesStarted() - hashed <= 5);  // the friend's one and the guesses that were checked

        // Bob's account is now delayed for every new address...
        RawWs elsewhere(server.port(), {.from = "127.0.0.3"});
        QTRY_VERIFY_WITH_TIMEOUT(elsewhere.upgraded, 20000);
        elsewhere.text(login("bob", "bob password"));
        QTRY_COMPARE_WITH_TIMEOUT(elsewhere.texts.size(), size_t(1), 20000);
        QVERIFY2(elsewhere.texts[0].contains("Too many failed logins"), elsewhere.texts[0].constData());
        // ...but ann's, guessed at from another address, is not delayed for
        // the address she logged in from before.
        for (int i = 0; i < 5; ++i) {
            RawWs g(server.port(), {.from = QString("127.0.0.%1").arg(10 + i)});
            QTRY_VERIFY_WITH_TIMEOUT(g.upgraded, 20000);
            g.text(login("ann", "guess"));
            QTRY_COMPARE_WITH_TIMEOUT(g.texts.size(), size_t(1), 30000);
        }
        Friend annAgain(url(server));
        QVERIFY(annAgain.ask(login("ann", "ann password"), 1));
        QVERIFY2(annAgain.replies[0].startsWith("{\"ok\":true,\"token\""), qPrintable(annAgain.replies[0]));
    }

    // Item: a player who changes games is not shown in the new one where
    // they stood in the old one.
    void switchingGamesForgetsThePosition() {
        store->addUser("cat", "cat password", false);
        const std::string catToken = store->newToken(store->passwordRecord("cat")->account.id);
        GameServer::Server server(*store, roomyLimits());
        QVERIFY(server.listen(0));
        Peer ann(server.port(), annToken, "park");
        Peer bob(server.port(), bobToken, "yard");
        Peer cat(server.port(), catToken, "yard");
        QTRY_COMPARE_WITH_TIMEOUT(server.sessions().joinedCount(), size_t(3), 20000);
        ann.state(40, 1.2, 40);
        cat.state(5, 1.2, 5);  // bob hears a list every round
        QTRY_COMPARE_WITH_TIMEOUT(server.sessions().statesAccepted(), uint64_t(2), 20000);
        ann.send(Json(Json::Object{{"type", Json("join")}, {"game", Json("yard")}}));
        QTRY_VERIFY_WITH_TIMEOUT(bob.last("roster") && bob.last("roster")->find("list")->asArray().size() == 3, 20000);
        // Rounds go by with ann in the yard: nobody sees her where she stood.
        const size_t joined = bob.received.size();
        QTRY_VERIFY_WITH_TIMEOUT(bob.ofType("players", joined).size() >= 3, 20000);
        const Json annId = ann.id();
        for (const Json& list : bob.ofType("players", joined))
            for (const Json& e : list.find("list")->asArray()) QVERIFY2(e.asArray()[0] != annId, Engine::writeJson(e).c_str());
        ann.state(1, 1.2, 1);
        QTRY_VERIFY_WITH_TIMEOUT(bob.last("players") && bob.last("players")->find("list")->asArray().size() == 2, 20000);
    }
};

QTEST_GUILESS_MAIN(ServerAttacksTest)
#include "server_attacks_test.moc"
