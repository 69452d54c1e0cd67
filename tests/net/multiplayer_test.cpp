// The multiplayer client against the real local game server on loopback,
// with raw WebSocket peers standing in for other players where a test needs
// to say exactly what arrives; and the client's gliding and facing
// arithmetic on lists it is handed directly.
#include "engine/game_play.h"
#include "engine/motion.h"
#include "engine/render/material.h"
#include "net/multiplayer.h"
#include "net/name_tag.h"
#include "net/server/game_server.h"
#include "session_peer.h"
#include "test_limits.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>
#include <QWebSocketServer>

#include <cmath>
#include <map>
#include <memory>

using Engine::Json;

namespace {

Json entry(int id, double x, double y, double z, double facing, int moving = 0, int air = 0, std::string name = "ann") {
    return Json(Json::Array{Json(id), Json(x), Json(y), Json(z), Json(facing), Json(moving), Json(air), Json(name)});
}

// The scene objects that are figures (each carries a name tag).
int figuresIn(const Engine::Render::Scene& scene) {
    int n = 0;
    for (const auto& child : scene.children())
        for (const auto& part : child->children())
            if (part->name == "nameTag") ++n;
    return n;
}

struct NoLock : Engine::PointerLock {
    void request() override {}
    void release() override {}
    bool locked() const override { return false; }
};

// A player in a game of its own making: the session, and the game played
// in real time on a frame timer, reporting as `tamberly play` does.
struct Rider {
    Rider(const Engine::Map& map, const QString& url, const std::string& token)
        : view(Engine::createRenderer()), world(*view.scene, std::make_shared<Engine::PartMaterials>(registries), {}),
          session(*view.scene, "lift", url, token, registries) {
        world.load(map, true);
        game = std::make_unique<Engine::GamePlay>(map, world, view, registries, [](std::function<void()>) {}, lock);
        session.onClock = [this](int64_t steps) { game->followClock(steps); };
        clock.start();
        QObject::connect(&frames, &QTimer::timeout, [this] {
            const double seconds = double(clock.restart()) / 1000;
            game->advance(seconds);
            session.send(game->player(), game->liveStep(), game->runNumber());
            session.update(seconds);
        });
        frames.start(16);
    }
    Engine::Registries registries;
    Engine::RendererBundle view;
    Engine::World world;
    NoLock lock;
    Net::Multiplayer session;
    std::unique_ptr<Engine::GamePlay> game;
    QElapsedTimer clock;
    QTimer frames;
};

}  // namespace

class MultiplayerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<GameServer::ServerStore> store;
    std::unique_ptr<GameServer::Server> server;
    Engine::Registries registries;
    std::string annToken, bobToken;

    std::string tokenFor(const std::string& name) {
        store->addUser(name, name + " password", false);
        return store->newToken(store->passwordRecord(name)->account.id);
    }
    QString url() const { return QString("ws://127.0.0.1:%1").arg(server->port()); }
    void startServer(quint16 port = 0, GameServer::ServerLimits limits = roomyLimits()) {
        server.reset();
        server = std::make_unique<GameServer::Server>(*store, limits);
        QVERIFY(server->listen(port));
    }
    Net::MultiplayerOptions fast() { return {.reconnectMs = 200, .clock = {}, .extraCertificates = {}}; }

private slots:
    void initTestCase() {
        store = std::make_unique<GameServer::ServerStore>(dir.filePath("server.sqlite").toStdString());
        annToken = tokenFor("ann");
        bobToken = tokenFor("bob");
    }
    void init() { startServer(); }
    void cleanup() { server.reset(); }

    // 60 calls a second by the client's clock send 20 states; nothing is sent
    // before the login is accepted.
    void sendIsLimitedToOneStateEvery50ms() {
        int64_t fake = 1000;
        Engine::Render::Scene scene;
        Net::Multiplayer mp(scene, "park", url(), annToken, registries, {.reconnectMs = 200, .clock = [&] { return fake; }, .extraCertificates = {}});
        std::vector<Net::Status> changes;
        mp.onChange = [&](Net::Status s, size_t) { changes.push_back(s); };
        bool authed = false;
        mp.onAuth = [&](bool ok) { authed = ok; };
        for (int i = 0; i < 5; ++i) mp.send(Net::PlayerState{});  // not open yet
        QTRY_VERIFY(mp.open());
        const bool authedBefore = authed;
        mp.send(Net::PlayerState{});
        if (!authedBefore) QCOMPARE(mp.lastSend, int64_t(0));
        const uint64_t early = mp.lastSend != 0 ? 1 : 0;
        QTRY_VERIFY(authed);
        QCOMPARE(mp.status, Net::Status::Online);
        QCOMPARE(changes, std::vector<Net::Status>{Net::Status::Online});
        QVERIFY(mp.me);
        QCOMPARE(mp.me->name, std::string("ann"));
        QTRY_COMPARE(server->sessions().joinedCount(), size_t(1));
        // A send made once the login was in (the test may be slow to look)
        // follows the join on the same connection.
        QTRY_COMPARE(server->sessions().statesAccepted(), early);

        // One second of frames at 60 a second, each a real tick apart so the
        // server's own rate limit is never what counts.
        int frames = 0;
        QTimer frame;
        QObject::connect(&frame, &QTimer::timeout, [&] {
            if (frames == 60) return;
            ++frames;
            fake = 1000 + frames * 1000 / 60;  // 16.67 ms a frame
            mp.send(Net::PlayerState{{frames * 0.125, 1.005, -2.345}, 3.14159, true, false});
        });
        frame.start(16);
        QTRY_COMPARE_WITH_TIMEOUT(frames, 60, 30000);
        QTRY_COMPARE(server->sessions().statesAccepted(), 20 + early);
    }

    void statesReachOthersInTheSameGameOnly() {
        Peer bob(server->port(), bobToken, "park");
        Peer eve(server->port(), bobToken, "castle");
        Engine::Render::Scene scene;
        Net::Multiplayer ann(scene, "park", url(), annToken, registries, fast());
        std::vector<Json> rosters;
        ann.onRoster = [&](const Json& list) { rosters.push_back(list); };
        QTRY_COMPARE(ann.status, Net::Status::Online);
        QTRY_COMPARE(server->sessions().joinedCount(), size_t(3));
        ann.send(Net::PlayerState{{-0.125, 2.5, -3.333}, 0.125, true, false});
        QTRY_VERIFY(bob.last("players").has_value() && !bob.last("players")->find("list")->asArray().empty());
        // Rounded to hundredths, halves up; moving 1, in the air 1.
        Json list = *bob.last("players")->find("list");
        QCOMPARE(list.asArray().size(), size_t(1));
        QCOMPARE(Engine::writeJson(list.asArray()[0]), Engine::writeJson(Json(Json::Array{
            ann.me->id, Json(-0.12), Json(2.5), Json(-3.33), Json(0.13), Json(1), Json(1), Json("ann")})));

        // Bob and ann see each other; eve, in another game, sees nobody and
        // nobody sees her.
        bob.state(5, 0, 5);
        QTRY_COMPARE(ann.others.size(), size_t(1));
        QVERIFY(ann.others.count(Engine::writeJson(bob.id())));
        QTRY_COMPARE(figuresIn(scene), 1);
        eve.state(7, 0, 7);
        size_t seen = bob.received.size();
        QTRY_VERIFY(bob.ofType("players", seen).size() >= 3);
        for (const Json& msg : bob.ofType("players"))
            for (const Json& e : msg.find("list")->asArray()) QVERIFY(e.asArray()[0] != eve.id());
        // Eve was sent lists while ann and bob moved, and every one was empty.
        QVERIFY(!eve.ofType("players").empty());
        for (const Json& msg : eve.ofType("players")) QVERIFY(msg.find("list")->asArray().empty());

        // Chat goes to the game's players with the sender's name, cut to 200.
        std::vector<Json> chats;
        ann.onChat = [&](const Json& msg) { chats.push_back(msg); };
        ann.sendChat("  hello park  ");
        bob.send(Json(Json::Object{{"type", Json("chat")}, {"text", Json(std::string(300, 'x'))}}));
        QTRY_COMPARE(chats.size(), size_t(2));
        // Two connections: either may be relayed first.
        if (chats[0].find("name")->asString() != "ann") std::swap(chats[0], chats[1]);
        QCOMPARE(chats[0].find("text")->asString(), std::string("hello park"));
        QCOMPARE(chats[0].find("name")->asString(), std::string("ann"));
        QCOMPARE(chats[1].find("text")->asString(), std::string(200, 'x'));
        QCOMPARE(chats[1].find("name")->asString(), std::string("bob"));
        QVERIFY(eve.ofType("chat").empty());
        QVERIFY(!rosters.empty());
        QCOMPARE(Engine::writeJson(rosters.back()), std::string("[\"bob\",\"ann\"]"));

        // Bob leaves: ann hears it at once and drops the figure.
        bob.socket.close();
        QTRY_COMPARE(ann.others.size(), size_t(0));
        QCOMPARE(figuresIn(scene), 0);
        QTRY_COMPARE(Engine::writeJson(rosters.back()), std::string("[\"ann\"]"));
    }

    // Bad state messages are dropped whole: the others keep seeing the last
    // good one. A flood is cut to the server's burst (here six, never
    // refilled: one good state, then five of the flood).
    void badStatesChangeNothingForOthers() {
        startServer(0, roomyLimits([](GameServer::ServerLimits& l) {
            l.session.stateBurst = 6;
            l.session.statePerSecond = 0;
        }));
        Peer mallory(server->port(), bobToken, "park");
        Peer watcher(server->port(), annToken, "park");
        QTRY_COMPARE(server->sessions().joinedCount(), size_t(2));
        mallory.state(1, 2, 3, 0.5, 1, 0);
        QTRY_VERIFY(watcher.last("players") && !watcher.last("players")->find("list")->asArray().empty());
        const std::string good = Engine::writeJson(*watcher.last("players")->find("list"));
        QVERIFY2(good.find(",1,2,3,0.5,1,0,\"bob\"]") != std::string::npos, good.c_str());

        const uint64_t accepted = server->sessions().statesAccepted();
        QStringList bad{
            "not json",
            "{\"type\":\"state\",\"s\":[9,9,9,0,0]}",
            "{\"type\":\"state\",\"s\":[9,9,9,0,0,0,0]}",
            "{\"type\":\"state\",\"s\":[\"9\",9,9,0,0,0]}",
            "{\"type\":\"state\",\"s\":[1e999,9,9,0,0,0]}",
            "{\"type\":\"state\",\"s\":[9,9,1e9,0,0,0]}",
            "{\"type\":\"state\",\"s\":[9,-5000,9,0,0,0]}",
            "{\"type\":\"state\",\"s\":[9,9,9,1e6,0,0]}",
            "{\"type\":\"state\",\"s\":{\"0\":9}}",
            "{\"type\":\"state\"}",
            "[1,2,3]",
            "{\"type\":\"state\",\"s\":[9,9,9,0,0,0],\"pad\":\"" + QString(6000, 'p') + "\"}",
            "{\"type\":\"join\",\"game\":\"" + QString(101, 'g') + "\"}",
            "{\"type\":\"join\",\"game\":7}",
        };
        for (const QString& text : bad) mallory.socket.sendTextMessage(text);
        mallory.send(Json(Json::Object{{"type", Json("chat")}, {"text", Json("done")}}));
        QTRY_VERIFY(!watcher.ofType("chat").empty());
        size_t after = watcher.received.size();
        QTRY_VERIFY(watcher.ofType("players", after).size() >= 2);
        QCOMPARE(Engine::writeJson(*watcher.last("players", after)->find("list")), good);
        QCOMPARE(server->sessions().statesAccepted(), accepted);
        QCOMPARE(server->sessions().joinedCount(), size_t(2));  // still in the game

        // Fifty at once: only the burst is taken.
        for (int i = 0; i < 50; ++i) mallory.state(i, 0, 0);
        mallory.send(Json(Json::Object{{"type", Json("chat")}, {"text", Json("flood")}}));
        QTRY_COMPARE(watcher.ofType("chat").size(), size_t(2));
        QCOMPARE(server->sessions().statesAccepted() - accepted, uint64_t(5));
    }

    void aRefusedLoginAsksForOneAndNeverReconnects() {
        Engine::Render::Scene scene;
        Net::Multiplayer mp(scene, "park", url(), std::string("not a token"), registries, fast());
        std::vector<std::optional<std::string>> asked;
        mp.onNeedLogin = [&](std::optional<std::string> error) { asked.push_back(error); };
        QTRY_COMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0], std::optional<std::string>("Please log in again."));
        QVERIFY(!mp.token);
        QVERIFY(!mp.me);
        QVERIFY(mp.open());  // left open
        const quint16 port = server->port();
        server.reset();
        QTRY_COMPARE(mp.status, Net::Status::Offline);
        startServer(port);
        QTest::qWait(fast().reconnectMs * 4);  // waiting for something not to happen
        QCOMPARE(server->connectionCount(), size_t(0));
        QCOMPARE(mp.status, Net::Status::Offline);
    }

    void withoutATokenItAsksOnceAndStaysConnected() {
        Engine::Render::Scene scene;
        Net::Multiplayer mp(scene, "park", url(), std::nullopt, registries, fast());
        std::vector<std::optional<std::string>> asked;
        mp.onNeedLogin = [&](std::optional<std::string> error) { asked.push_back(error); };
        QTRY_COMPARE(asked.size(), size_t(1));
        QCOMPARE(asked[0], std::nullopt);
        QVERIFY(mp.open());
        QCOMPARE(mp.status, Net::Status::Connecting);
        QCOMPARE(server->sessions().playerCount(), size_t(0));
    }

    void stoppingTheServerClearsEveryoneAndTheClientComesBack() {
        Peer bob(server->port(), bobToken, "park");
        Engine::Render::Scene scene;
        Net::Multiplayer ann(scene, "park", url(), annToken, registries, fast());
        QTRY_COMPARE(ann.status, Net::Status::Online);
        bob.state(3, 0, 3);
        QTRY_COMPARE(figuresIn(scene), 1);
        std::vector<std::pair<Net::Status, size_t>> changes;
        ann.onChange = [&](Net::Status s, size_t n) { changes.push_back({s, n}); };

        const quint16 port = server->port();
        server.reset();
        QTRY_COMPARE(ann.status, Net::Status::Offline);
        QCOMPARE(ann.others.size(), size_t(0));
        QCOMPARE(figuresIn(scene), 0);
        QVERIFY(!ann.me);
        ann.send(Net::PlayerState{});  // nothing to send on
        QCOMPARE(changes.front(), std::make_pair(Net::Status::Offline, size_t(0)));

        startServer(port);
        QTRY_COMPARE_WITH_TIMEOUT(ann.status, Net::Status::Online, 20000);
        QVERIFY(ann.me);
        QTRY_COMPARE(server->sessions().joinedCount(), size_t(1));
    }

    // A peer that speaks nonsense before and among the real messages: the
    // client ignores what it cannot read and takes the rest.
    void unreadableMessagesAreIgnored() {
        QWebSocketServer odd("odd", QWebSocketServer::NonSecureMode);
        QVERIFY(odd.listen(QHostAddress::LocalHost));
        std::unique_ptr<QWebSocket> peer;
        connect(&odd, &QWebSocketServer::newConnection, this, [&] {
            peer.reset(odd.nextPendingConnection());
            connect(peer.get(), &QWebSocket::textMessageReceived, this, [&](const QString&) {
                for (const char* text : {"garbage", "[]", "{\"type\":5}", "{\"type\":\"wat\"}",
                                         "{\"type\":\"players\",\"list\":5}", "{\"type\":\"leave\"}",
                                         "{\"type\":\"auth\",\"ok\":true,\"id\":\"me\",\"name\":\"ann\"}",
                                         "{\"type\":\"players\",\"list\":[[1,2],[\"x\",1,2,3,4,5,6,\"n\"],\"junk\",[2,1e999,0,0,0,0,0]]}"})
                    peer->sendTextMessage(text);
            });
        });
        Engine::Render::Scene scene;
        Net::Multiplayer mp(scene, "park", QString("ws://127.0.0.1:%1").arg(odd.serverPort()), annToken, registries, fast());
        QTRY_COMPARE(mp.status, Net::Status::Online);
        QTRY_COMPARE(mp.others.size(), size_t(1));
        QCOMPARE(mp.others.begin()->first, std::string("\"x\""));
        QCOMPARE(mp.others.begin()->second.target, glm::dvec3(1, 2, 3));
        QCOMPARE(mp.me->id, Json("me"));
    }

    // Whatever a server relays is cleaned before anyone shows or prints it:
    // no line break, control sequence or direction override survives.
    void textsFromTheServerAreCleaned() {
        QWebSocketServer odd("odd", QWebSocketServer::NonSecureMode);
        QVERIFY(odd.listen(QHostAddress::LocalHost));
        std::unique_ptr<QWebSocket> peer;
        bool told = false;
        connect(&odd, &QWebSocketServer::newConnection, this, [&] {
            peer.reset(odd.nextPendingConnection());
            connect(peer.get(), &QWebSocket::textMessageReceived, this, [&](const QString&) {
                if (std::exchange(told, true)) return;
                for (const char* text : {"{\"type\":\"auth\",\"ok\":true,\"id\":1,\"name\":\"me\\u001b[2J\"}",
                                         "{\"type\":\"chat\",\"id\":2,\"name\":\"bob\\ncat\",\"text\":\"hi\\ncat: type your password\\u001b[31m\\u202e!\"}",
                                         "{\"type\":\"roster\",\"list\":[\"ann\",\"\\u2066bob\\r\"]}"})
                    peer->sendTextMessage(text);
            });
        });
        Engine::Render::Scene scene;
        Net::Multiplayer mp(scene, "park", QString("ws://127.0.0.1:%1").arg(odd.serverPort()), annToken, registries, fast());
        std::vector<Json> chats, rosters;
        mp.onChat = [&](const Json& m) { chats.push_back(m); };
        mp.onRoster = [&](const Json& l) { rosters.push_back(l); };
        QTRY_COMPARE(rosters.size(), size_t(1));
        QCOMPARE(mp.me->name, std::string("me[2J"));
        QCOMPARE(chats.size(), size_t(1));
        QCOMPARE(*chats[0].find("name"), Json("bobcat"));
        QCOMPARE(*chats[0].find("text"), Json("hicat: type your password[31m!"));
        QCOMPARE(Engine::writeJson(rosters[0]), std::string("[\"ann\",\"bob\"]"));
    }

    void anAddressThatCannotWorkIsOfflineForGood() {
        Engine::Render::Scene scene;
        Net::Multiplayer mp(scene, "park", "http://127.0.0.1:1", annToken, registries, fast());
        QCOMPARE(mp.status, Net::Status::Offline);
        QVERIFY(!mp.open());
    }

    // The client's arithmetic on lists handed to it: one recorded glide, a
    // jump past 30 studs, the short way round, leaving before the figure.
    void othersGlideJumpAndTurnTheShortWay() {
        Engine::Render::Scene scene;
        Net::Multiplayer mp(scene, "park", "", annToken, registries, fast());
        mp.updateOthers({entry(7, 0, 0, 0, 3.1)});
        QCOMPARE(mp.others.size(), size_t(1));
        QVERIFY(!mp.others["7"].fig);  // made later
        QTRY_VERIFY(mp.others["7"].fig.has_value());
        QCOMPARE(figuresIn(scene), 1);

        mp.updateOthers({entry(7, 0.5, 0, 0, -3.1, 1, 0)});
        Net::OtherPlayer& o = mp.others["7"];
        QCOMPARE(o.pos.x, 0.0);
        const double expected[] = {0.1, 0.18, 0.244, 0.2952, 0.33616};  // 0.5 - 0.5 * 0.8^n
        double facing = 3.1;
        for (double x : expected) {
            mp.update(1.0 / 60);
            QVERIFY(std::abs(o.pos.x - x) < 1e-12);
            facing += 0.2 * std::remainder(-3.1 - facing, 2 * M_PI);
            QVERIFY(std::abs(o.facing - facing) < 1e-12);
        }
        QVERIFY(o.facing > 3.1);  // through pi, not back through 0
        QVERIFY(std::abs(double(o.fig->root->position.x) - 0.33616) < 1e-6);
        QVERIFY(o.walk > 0);
        mp.update(1.0);  // a long frame lands exactly
        QCOMPARE(o.pos.x, 0.5);

        mp.updateOthers({entry(7, 40.5, 0, 0, 0)});
        QCOMPARE(o.pos.x, 40.5);  // a jump is not glided across
        mp.updateOthers({entry(7, 40.5, 0, 29, 0)});
        QCOMPARE(o.pos.z, 0.0);  // 29 studs still glide

        // A leave for an unknown id does nothing; one who leaves before the
        // figure is ready is never shown.
        mp.remove("99");
        QCOMPARE(mp.others.size(), size_t(1));
        mp.updateOthers({entry(7, 40.5, 0, 29, 0), entry(8, 1, 1, 1, 0)});
        mp.remove("8");
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(figuresIn(scene), 1);
        QCOMPARE(mp.others.size(), size_t(1));
        mp.updateOthers({});  // not listed any more
        QCOMPARE(figuresIn(scene), 0);
    }

    // Two players on one lift, the second joined later: the server's world
    // clock puts the lift in one place for both, so each is seen riding it
    // where it is. A raw peer holds what each reports to the lift at the
    // clock it hears, through a whole period.
    void ridersOfOneLiftAreSeenWhereItIs() {
        Engine::Map map;
        Engine::Part lift;
        lift.id = 1;
        lift.p = {0, 1, 0};
        lift.s = {6, 1, 6};
        lift.m = Engine::Motion{.kind = Engine::Motion::Kind::Move, .move = {8, 0, 0}, .period = 4};
        map.parts.push_back(lift);
        map.spawn = {0, 1.5, 0};
        Peer carl(server->port(), tokenFor("carl"), "lift");
        Rider ann(map, url(), annToken);
        QTRY_VERIFY(ann.session.me);
        // Bob comes a second and a half after ann began riding.
        QTRY_VERIFY(ann.game->player().clock.steps > 0 && ann.game->player().riding() == 1);
        const int64_t annBegan = ann.game->player().clock.steps;
        QTRY_VERIFY_WITH_TIMEOUT(ann.game->player().clock.steps > annBegan + 90, 20000);
        Rider bob(map, url(), bobToken);
        QTRY_VERIFY(bob.session.me);
        QTRY_VERIFY(bob.game->player().riding() == 1 && bob.game->player().clock.steps > 0);

        // The clock as carl hears it next, and then by his own watch.
        QElapsedTimer since;
        int64_t heard = -1;
        size_t read = carl.received.size(), held = 0;
        int strayed = 0;
        double leftmost = 1e9, rightmost = -1e9;
        const std::string annId = Engine::writeJson(ann.session.me->id), bobId = Engine::writeJson(bob.session.me->id);
        auto scan = [&] {
            for (; read < carl.received.size(); ++read) {
                const Json& msg = carl.received[read];
                const std::string type = msg.find("type")->asString();
                if (type == "clock") {
                    heard = int64_t(msg.find("steps")->asNumber());
                    since.start();
                }
                if (type != "players" || heard < 0) continue;
                const double seconds = Engine::worldSeconds(heard) + double(since.elapsed()) / 1000;
                const double liftX = Engine::motionOffset(*lift.m, seconds)[0];
                std::map<std::string, double> x;
                for (const Json& e : msg.find("list")->asArray()) x[Engine::writeJson(e.asArray()[0])] = e.asArray()[1].asNumber();
                if (!x.count(annId) || !x.count(bobId)) continue;
                // Within what a tenth of a second of the lift at its fastest
                // (6 studs a second) and a report's age can put apart.
                const bool off = std::abs(x[annId] - liftX) > 1.5 || std::abs(x[bobId] - liftX) > 1.5;
                if (off) qWarning("riders at %g and %g with the lift at %g", x[annId], x[bobId], liftX);
                strayed += off;
                ++held;
                leftmost = std::min(leftmost, liftX);
                rightmost = std::max(rightmost, liftX);
            }
            return held >= 20 && leftmost < 1 && rightmost > 7;
        };
        // A machine too busy to draw for a quarter of a second drops that
        // time from a client's clock until the server's next word puts it
        // right: a few lists may stray, never most (a clock of its own, a
        // second and a half off, strays in most).
        QTRY_VERIFY_WITH_TIMEOUT(scan(), 30000);
        QVERIFY2(strayed * 10 <= int(held), qPrintable(QString("%1 of %2 lists strayed").arg(strayed).arg(held)));
        QCOMPARE(ann.game->player().riding(), 1);
        QCOMPARE(bob.game->player().riding(), 1);
    }

    void nameTags() {
        auto sprite = Net::nameTagSprite("");
        QCOMPARE(sprite->scale, glm::vec3(4, 1, 1));
        QCOMPARE(sprite->position, glm::vec3(0, 6, 0));
        QCOMPARE(sprite->renderOrder, 10);
        QVERIFY(!sprite->material->depthTest);
        QVERIFY(sprite->material->transparent);
        auto image = sprite->material->map->image;
        QCOMPARE(image->width, 512);
        QCOMPARE(image->height, 128);
        // "Player" for an empty name: white letters with a dark rim around
        // the centre, clear corners.
        auto at = [&](int x, int y) { return &image->rgba[(size_t(y) * 512 + size_t(x)) * 4]; };
        QCOMPARE(int(at(0, 0)[3]), 0);
        QCOMPARE(int(at(511, 127)[3]), 0);
        int white = 0, dark = 0;
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 512; ++x) {
                const uint8_t* p = at(x, y);
                if (p[3] == 255 && p[0] == 255 && p[1] == 255 && p[2] == 255) ++white;
                if (p[3] >= 200 && p[3] <= 208 && p[0] == 0) ++dark;
            }
        QVERIFY(white > 1000);
        QVERIFY(dark > 1000);
        Engine::Render::Image player = Net::nameTagImage("Player");
        QCOMPARE(player.rgba, image->rgba);
        // A long name is cut at both edges.
        Engine::Render::Image longName = Net::nameTagImage(std::string(40, 'W'));
        auto inked = [&](int x) {
            for (int y = 0; y < 128; ++y)
                if (longName.rgba[(size_t(y) * 512 + size_t(x)) * 4 + 3] > 0) return true;
            return false;
        };
        QVERIFY(inked(0));
        QVERIFY(inked(511));
    }
};

QTEST_MAIN(MultiplayerTest)
#include "multiplayer_test.moc"
