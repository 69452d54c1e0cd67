// Finished runs on a published course, end to end on loopback: the client
// sends its input log, the server replays it with the shipped character
// and keeps each account's best; best times and the record's ghost come
// back. Forged and oversized logs are refused.
#include "../engine/run_course.h"
#include "engine/render/object3d.h"
#include "engine/value_rules.h"
#include "assets/shipped_registries.h"
#include "net/multiplayer.h"
#include "net/server/game_server.h"
#include "raw_ws.h"
#include "session_peer.h"
#include "test_limits.h"

#include <QElapsedTimer>
#include <QSemaphore>
#include <QTimer>
#include <QTemporaryDir>
#include <QTest>
#include <QWebSocket>

#include <memory>

using Engine::Json;

namespace {

Json finishMessage(const std::string& digest, double time, const std::vector<Engine::RunFrame>& steps) {
    return Json(Json::Object{{"type", Json("finish")}, {"map", Json(digest)}, {"time", Json(time)},
                             {"rate", Json(Engine::RUN_RATE)}, {"steps", Engine::stepsToJson(steps)}});
}

// The run's time as the server counts it: in steps.
Engine::Replayed stepped(const Engine::Map& map, const Engine::Registries& character, const std::vector<Engine::RunFrame>& steps) {
    return Engine::replayRun(map, character, steps, UINT64_MAX, Engine::RunClock::Steps);
}

std::string errorOf(const Json& msg) {
    const Json* e = msg.find("error");
    return e && e->isString() ? e->asString() : std::string();
}

}  // namespace

class CourseRunsTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<GameServer::ServerStore> store;
    std::unique_ptr<GameServer::Server> server;
    Engine::Registries shipped = Assets::shippedRegistries();
    Engine::Map course = RunCourse::map();
    std::vector<Engine::RunFrame> inputs = RunCourse::inputs();
    Engine::Replayed expected;
    std::string annToken, bobToken;

    std::string tokenFor(const std::string& name) {
        store->addUser(name, name + " password", false);
        return store->newToken(store->passwordRecord(name)->account.id);
    }
    void publish(const std::string& slug, const Engine::Map& map) {
        QVERIFY(store->saveGame({slug, "Course", "", Engine::writeMap(map), store->passwordRecord("ann")->account.id}));
    }
    void startServer(GameServer::ServerLimits limits = roomyLimits()) {
        server = std::make_unique<GameServer::Server>(*store, limits, nullptr, nullptr, shipped);
        QVERIFY(server->listen(0));
    }
    QString url() const { return QString("ws://127.0.0.1:%1").arg(server->port()); }

    // The character after each of `steps` on the course.
    std::vector<glm::dvec3> trail(const std::vector<Engine::RunFrame>& steps) {
        std::vector<glm::dvec3> out;
        Engine::replayRun(course, shipped, steps, UINT64_MAX, Engine::RunClock::Steps,
                          [&](size_t, const Engine::Player& p) { out.push_back(p.pos); });
        out.resize(steps.size(), out.empty() ? glm::dvec3(0.0) : out.back());
        return out;
    }

    // Plays `steps` live on a peer, as a client reports its run: states in
    // real time, each with the step it was sent at once the run has begun,
    // at the positions of `at`. However late the timer fires, a state goes
    // for every stride of steps played meanwhile, so the reports never
    // leave a gap.
    static void playLive(Peer& peer, const std::vector<Engine::RunFrame>& steps, const std::vector<glm::dvec3>& at) {
        size_t standing = 0;
        while (standing < steps.size() && !steps[standing].moves()) ++standing;
        QElapsedTimer clock;
        clock.start();
        size_t sent = standing;
        auto report = [&](size_t k) {
            const glm::dvec3& p = at[k - 1];
            peer.send(Json(Json::Object{{"type", Json("state")},
                                        {"s", Json(Json::Array{Json(Engine::round2(p.x)), Json(Engine::round2(p.y)),
                                                               Json(Engine::round2(p.z)), Json(0), Json(1), Json(0)})},
                                        {"k", Json(int64_t(k))},
                                        {"r", Json(0)}}));
        };
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const size_t now = std::min(steps.size(), size_t(clock.elapsed() * Engine::RUN_RATE / 1000));
            while (sent < now) {
                sent = std::min(now, std::max(sent + 1, std::min(now, sent + size_t(GameServer::LIVE_STRIDE))));
                report(sent);
            }
        });
        tick.start(50);
        QTRY_VERIFY_WITH_TIMEOUT(sent == steps.size(), 120000);
    }

private slots:
    void initTestCase() {
        store = std::make_unique<GameServer::ServerStore>(dir.filePath("server.sqlite").toStdString());
        annToken = tokenFor("ann");
        bobToken = tokenFor("bob");
        // What the players' engine says of the recorded run.
        expected = stepped(course, shipped, inputs);
        QCOMPARE(expected.events.size(), size_t(4));
        QVERIFY(expected.time);
    }
    void init() {
        publish("course", course);
        store->saveGame({"course", "Course", "", Engine::writeMap(Engine::Map{}), 1});  // drops the runs
        publish("course", course);
    }
    void cleanup() { server.reset(); }

    // The client's finish is replayed to the same time; the best times and
    // the ghost come back with the run's frames to the finish.
    void aRecordedRunCountsWithTheEnginesTime() {
        startServer();
        Engine::Render::Scene scene;
        Net::Multiplayer ann(scene, "course", url(), annToken, shipped);
        std::vector<std::vector<Net::BestTime>> boards;
        std::optional<double> verdict;
        bool best = false;
        std::string refusal;
        std::optional<Net::GhostRun> ghost;
        ann.onTimes = [&](const std::vector<Net::BestTime>& t) { boards.push_back(t); };
        ann.onFinished = [&](std::optional<double> time, bool isBest, const std::string& error) {
            verdict = time;
            best = isBest;
            refusal = error;
        };
        ann.onGhost = [&](std::optional<Net::GhostRun> g, const std::string& error) {
            ghost = std::move(g);
            refusal = error;
        };
        // Joining brings the times: none yet.
        QTRY_COMPARE(boards.size(), size_t(1));
        QVERIFY(boards[0].empty());
        ann.requestGhost();
        QTRY_COMPARE(refusal, std::string("No one has finished this game yet."));

        ann.sendFinish(Engine::mapDigest(course), *expected.time, inputs);
        QTRY_VERIFY(verdict || (!refusal.empty() && refusal != "No one has finished this game yet."));
        QCOMPARE(refusal, std::string());
        QCOMPARE(*verdict, *expected.time);  // bit for bit
        QVERIFY(best);
        QTRY_COMPARE(boards.size(), size_t(2));
        QCOMPARE(boards[1].size(), size_t(1));
        QCOMPARE(boards[1][0].name, std::string("ann"));
        QCOMPARE(boards[1][0].time, *expected.time);
        QCOMPARE(server->runsVerified(), uint64_t(1));

        ann.requestGhost();
        QTRY_VERIFY(ghost);
        QCOMPARE(ghost->name, std::string("ann"));
        QCOMPARE(ghost->time, *expected.time);
        // Kept to the finish, frame for frame.
        const size_t finish = expected.events.back().first;
        QCOMPARE(ghost->frames.size(), finish + 1);
        for (size_t i = 0; i <= finish; ++i) {
            QCOMPARE(ghost->frames[i].dt, inputs[i].dt);
            QCOMPARE(ghost->frames[i].move.x, inputs[i].move.x);
            QCOMPARE(ghost->frames[i].move.z, inputs[i].move.z);
            QCOMPARE(ghost->frames[i].jump, inputs[i].jump);
        }

        // A slower run by ann counts but is not her best; bob's goes on the
        // board behind hers.
        std::vector<Engine::RunFrame> slower(inputs.begin(), inputs.begin() + long(RunCourse::STILL));
        for (int i = 0; i < 12; ++i) slower.push_back({1.0 / 60, {0, -1}, false});
        for (int i = 0; i < 12; ++i) slower.push_back({1.0 / 60, {0, 1}, false});
        slower.insert(slower.end(), inputs.begin() + long(RunCourse::STILL), inputs.end());
        for (int i = 0; i < 30; ++i) slower.push_back({1.0 / 60, {0, 1}, false});
        const Engine::Replayed slow = stepped(course, shipped, slower);
        QVERIFY(slow.time && *slow.time > *expected.time);
        verdict.reset();
        ann.sendFinish(Engine::mapDigest(course), *slow.time, slower);
        QTRY_VERIFY(verdict);
        QCOMPARE(*verdict, *slow.time);
        QVERIFY(!best);

        Peer bob(server->port(), bobToken, "course");
        QTRY_VERIFY(bob.last("times"));
        // His own: ann's step for step would be a copy.
        std::vector<Engine::RunFrame> bobs = slower;
        bobs.insert(bobs.begin(), Engine::RunFrame{Engine::RUN_STEP, {0, 0}, false});
        bob.send(finishMessage(Engine::mapDigest(course), *slow.time, bobs));
        QTRY_VERIFY(bob.last("finished"));
        QCOMPARE(bob.last("finished")->find("best")->asBool(), true);
        // Everyone in the game hears the new board.
        QTRY_COMPARE(boards.size(), size_t(3));
        QCOMPARE(boards[2].size(), size_t(2));
        QCOMPARE(boards[2][0].name, std::string("ann"));
        QCOMPARE(boards[2][1].name, std::string("bob"));
        QCOMPARE(boards[2][1].time, *slow.time);

        // Republished unchanged: the times stay; changed: they go.
        publish("course", course);
        QCOMPARE(store->bestTimes("course").size(), size_t(2));
        Engine::Map changed = course;
        changed.parts[0].p[0] += 1;
        publish("course", changed);
        QVERIFY(store->bestTimes("course").empty());
        QVERIFY(!store->record("course"));
    }

    // What a peer may not get counted, and the words it gets back.
    // A client that wants the record's splits is sent the record run quietly
    // on joining and after each new best of its own, apart from the ghosts
    // it asks for.
    void theRecordComesQuietlyForItsSplits() {
        startServer();
        Engine::Render::Scene scene;
        {
            Net::Multiplayer ann(scene, "course", url(), annToken, shipped);
            std::optional<double> verdict;
            ann.onFinished = [&](std::optional<double> time, bool, const std::string&) { verdict = time; };
            QTRY_VERIFY(ann.me);
            ann.sendFinish(Engine::mapDigest(course), *expected.time, inputs);
            QTRY_VERIFY(verdict);
        }
        Net::Multiplayer bob(scene, "course", url(), bobToken, shipped);
        std::vector<Net::GhostRun> records, ghosts;
        bob.onRecord = [&](const Net::GhostRun& record) { records.push_back(record); };
        bob.onGhost = [&](std::optional<Net::GhostRun> ghost, const std::string&) {
            if (ghost) ghosts.push_back(std::move(*ghost));
        };
        QTRY_COMPARE(records.size(), size_t(1));
        QCOMPARE(records[0].name, std::string("ann"));
        QCOMPARE(records[0].time, *expected.time);
        QCOMPARE(records[0].frames.size(), expected.events.back().first + 1);
        const Engine::Replayed replayed = stepped(course, shipped, records[0].frames);
        QCOMPARE(replayed.splits, expected.splits);  // the splits of the run kept, bit for bit
        bob.requestGhost();
        QTRY_COMPARE(ghosts.size(), size_t(1));
        QCOMPARE(records.size(), size_t(1));
        // Bob's first finish is his best: the record is asked for again.
        std::vector<Engine::RunFrame> bobs = inputs;
        bobs.insert(bobs.begin(), Engine::RunFrame{Engine::RUN_STEP, {0, 0}, false});
        bob.sendFinish(Engine::mapDigest(course), *expected.time, bobs);
        QTRY_COMPARE(records.size(), size_t(2));
        QCOMPARE(records[1].name, std::string("ann"));
        QCOMPARE(ghosts.size(), size_t(1));
    }

    void forgedRunsAreRefused_data() {
        QTest::addColumn<int>("forgery");
        QTest::addColumn<QString>("error");
        QTest::newRow("a better time than its inputs reach") << 0 << "The run's time does not match its inputs.";
        QTest::newRow("a run on another map") << 1 << "The game changed since you joined it. Join it again for a new run.";
        QTest::newRow("a log cut before the finish") << 2 << "The run does not reach the finish.";
        QTest::newRow("more steps than the cap")
            << 3 << "The run's log is not valid: at most 250 steps.";
        QTest::newRow("a move longer than a key makes")
            << 4 << "The run's log is not valid: step 12: the move must not be longer than 1.";
        QTest::newRow("no time") << 5 << "The run's time does not match its inputs.";
        QTest::newRow("frames of their own lengths, as before steps")
            << 6 << "Runs are counted in steps of 1/60 s: update the game to have this one counted.";
        QTest::newRow("a long stand before the first move") << 7 << "The run stands still too long before its first move.";
    }
    void forgedRunsAreRefused() {
        QFETCH(int, forgery);
        QFETCH(QString, error);
        startServer(roomyLimits([](GameServer::ServerLimits& l) { l.runs.maxSteps = 250; }));
        Peer ann(server->port(), annToken, "course");
        QTRY_VERIFY(ann.last("times"));
        std::string digest = Engine::mapDigest(course);
        std::vector<Engine::RunFrame> frames = inputs;
        double time = *expected.time;
        if (forgery == 0) time -= 0.5;
        if (forgery == 1) {
            Engine::Map other = course;
            other.parts[3].p[2] -= 4;  // a nearer finish
            digest = Engine::mapDigest(other);
        }
        if (forgery == 2) frames.resize(expected.events.back().first);
        if (forgery == 3) frames.resize(251, Engine::RunFrame{1.0 / 60, {0, 0}, false});
        if (forgery == 4) frames[11].move = {0.8, 0.8};
        if (forgery == 7) frames.insert(frames.begin(), 51, Engine::RunFrame{Engine::RUN_STEP, {0, 0}, false});
        Json message = finishMessage(digest, time, frames);
        if (forgery == 5) message.asObject().erase(message.asObject().begin() + 2);
        if (forgery == 6)
            message = Json(Json::Object{{"type", Json("finish")}, {"map", Json(digest)}, {"time", Json(time)},
                                        {"frames", Engine::framesToJson(frames)}});
        ann.send(message);
        QTRY_VERIFY(ann.last("finished"));
        QCOMPARE(ann.last("finished")->find("ok")->asBool(), false);
        QCOMPARE(QString::fromStdString(errorOf(*ann.last("finished"))), error);
        QVERIFY(store->bestTimes("course").empty());
    }

    // Finishes are few: three at once, then one refused (here the rate
    // never refills, so however slow the replays are, the fourth waits). A
    // run while the player is in no game, and a large message that is not a
    // run, are refused without replaying anything.
    void finishesAreLimited() {
        startServer(roomyLimits([](GameServer::ServerLimits& l) { l.finishesPerMinute = 0; }));
        Peer ann(server->port(), annToken, "course");
        QTRY_VERIFY(ann.last("times"));
        const Json run = finishMessage(Engine::mapDigest(course), *expected.time, inputs);
        for (int i = 0; i < 3; ++i) {
            ann.send(run);
            QTRY_COMPARE(ann.ofType("finished").size(), size_t(i + 1));
            QCOMPARE(ann.ofType("finished").back().find("ok")->asBool(), true);
        }
        ann.send(run);
        QTRY_COMPARE(ann.ofType("finished").size(), size_t(4));
        QCOMPARE(errorOf(ann.ofType("finished").back()), std::string("Too many finished runs. Try again in a minute."));
        QCOMPARE(server->runsVerified(), uint64_t(3));

        Peer lost(server->port(), bobToken, "");
        QTRY_VERIFY(lost.last("auth"));
        lost.send(run);
        QTRY_VERIFY(lost.last("finished"));
        QCOMPARE(errorOf(*lost.last("finished")), std::string("Join a game first."));

        // A chat line the size of a run is not a run: the connection goes.
        std::string big(200 * 1024, 'a');
        ann.send(Json(Json::Object{{"type", Json("chat")}, {"text", Json(big)}}));
        QTRY_COMPARE(ann.socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(ann.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QCOMPARE(server->runsVerified(), uint64_t(3));
    }

    // Large finishes of one account that never end hold its share of the
    // input budget, however many addresses they come from; the rest wait,
    // unread, and a friend's large finish is read and checked meanwhile.
    void largeFinishesOfOneAccountLeaveRoomForAFriend() {
        startServer(roomyLimits([](GameServer::ServerLimits& l) {
            l.inputBudget = 3 * 1024 * 1024;
            l.accountInputBudget = 1024 * 1024;
        }));
        // A run padded past its finish to `bytes` (what follows the finish
        // never counts).
        auto padded = [&](size_t bytes) {
            std::vector<Engine::RunFrame> frames = inputs;
            while (Engine::writeJson(finishMessage(Engine::mapDigest(course), *expected.time, frames)).size() < bytes)
                frames.resize(frames.size() + 500, Engine::RunFrame{Engine::RUN_STEP, {0.6123456789012345, 0.7}, false});
            return QByteArray::fromStdString(Engine::writeJson(finishMessage(Engine::mapDigest(course), *expected.time, frames)));
        };
        const QByteArray stuck = padded(300 * 1024);
        std::vector<std::unique_ptr<RawWs>> holders;
        for (int i = 0; i < 16; ++i) holders.push_back(std::make_unique<RawWs>(server->port(), RawWs::Options{.from = QString("127.0.0.%1").arg(2 + i % 4)}));
        for (auto& h : holders) {
            QTRY_VERIFY_WITH_TIMEOUT(h->upgraded, 20000);
            h->text(QByteArray::fromStdString(Engine::writeJson(Json(Json::Object{{"type", Json("token")}, {"token", Json(annToken)}}))));
            h->text("{\"type\":\"join\",\"game\":\"course\"}");
            h->frame(0x1, stuck, true, 1);  // all but its last byte
        }
        QTRY_VERIFY_WITH_TIMEOUT(server->held().input >= 900 * 1024, 30000);

        Peer bob(server->port(), bobToken, "course");
        QTRY_VERIFY(bob.last("times"));
        bob.socket.sendTextMessage(QString::fromUtf8(padded(700 * 1024)));
        QTRY_VERIFY_WITH_TIMEOUT(bob.last("finished"), 60000);
        QCOMPARE(bob.last("finished")->find("ok")->asBool(), true);
        QVERIFY2(server->held().input <= 1024 * 1024, qPrintable(QString::number(server->held().input)));
    }

    // A course whose every update would cost a check more than its budget
    // cannot be published: its runs could never be checked.
    void aCourseTooSlowToCheckIsRefusedAtPublishing() {
        QVERIFY(store->addUser("cara", "cara password", true));
        const std::string token = store->newToken(store->passwordRecord("cara")->account.id);
        const Json map = std::get<Json>(Engine::parseJson(Engine::writeMap(RunCourse::rodCourse())));
        const Json reply = GameServer::handleRequest(*store, Engine::writeJson(Json(Json::Object{
            {"type", Json("publish")}, {"token", Json(token)}, {"title", Json("Rods")}, {"map", map}})));
        QCOMPARE(QString::fromStdString(errorOf(reply)),
                 QString("Runs on this course would be too slow to check: at one spot the character is within reach of "
                         "40003 parts, 40000 of them turned. Spread them out or use fewer there."));
        // The same rods without a finish are no course: nothing is checked there.
        Engine::Map plain = RunCourse::rodCourse();
        plain.parts.pop_back();
        const Json plainReply = GameServer::handleRequest(*store, Engine::writeJson(Json(Json::Object{
            {"type", Json("publish")}, {"token", Json(token)}, {"title", Json("Rods")},
            {"map", std::get<Json>(Engine::parseJson(Engine::writeMap(plain)))}})));
        QCOMPARE(plainReply.find("ok")->asBool(), true);
    }

    // A run on such a course stored before that rule is cut off when its
    // check has spent its budget; a friend's run on another course, sent
    // again while it waits its turn (one check at a time an address), is
    // checked all the same.
    void aRunTooSlowToCheckIsCutOffAndAFriendsIsChecked() {
        startServer(roomyLimits([](GameServer::ServerLimits& l) { l.runs.workPerStep = 1024; }));
        const Engine::Map rods = RunCourse::rodCourse();
        QVERIFY(store->saveGame({"rods", "Rods", "", Engine::writeMap(rods), store->passwordRecord("ann")->account.id}));
        Peer ann(server->port(), annToken, "rods");
        Engine::Render::Scene scene;
        Net::Multiplayer bob(scene, "course", url(), bobToken, shipped, {.finishRetryMs = 50});
        std::optional<double> verdict;
        bob.onFinished = [&](std::optional<double> time, bool, const std::string&) { verdict = time; };
        QTRY_VERIFY(ann.last("times"));
        QTRY_COMPARE(bob.status, Net::Status::Online);
        std::vector<Engine::RunFrame> walking(36000, Engine::RunFrame{Engine::RUN_STEP, {0.6, 0.8}, false});
        ann.send(finishMessage(Engine::mapDigest(rods), 600, walking));
        QTRY_COMPARE(server->held().checking, 1);
        bob.sendFinish(Engine::mapDigest(course), *expected.time, inputs);
        QTRY_VERIFY_WITH_TIMEOUT(ann.last("finished"), 120000);
        QCOMPARE(errorOf(*ann.last("finished")), std::string("The run is too slow to check on this map."));
        QTRY_VERIFY_WITH_TIMEOUT(verdict, 60000);
        QCOMPARE(*verdict, *expected.time);
    }

    // One check at a time for an account, whatever window it comes from: a
    // second run waits, and the client sends it again until it is checked.
    void aRunThatMustWaitIsSentAgain() {
        startServer();
        QSemaphore hold;
        server->checker().start([&] { hold.acquire(); });  // the checker is busy until released
        Peer other(server->port(), annToken, "course");  // ann's other window
        Engine::Render::Scene scene;
        Net::Multiplayer ann(scene, "course", url(), annToken, shipped, {.finishRetryMs = 50});
        std::vector<std::string> waits;
        std::optional<double> verdict;
        ann.onFinishWaiting = [&](const std::string& why) { waits.push_back(why); };
        ann.onFinished = [&](std::optional<double> time, bool, const std::string&) { verdict = time; };
        QTRY_VERIFY(other.last("times"));
        QTRY_COMPARE(ann.status, Net::Status::Online);
        other.send(finishMessage(Engine::mapDigest(course), *expected.time, inputs));
        QTRY_COMPARE(server->held().checking, 1);
        ann.sendFinish(Engine::mapDigest(course), *expected.time, inputs);
        QTRY_VERIFY(!waits.empty());
        QCOMPARE(waits[0], std::string("Your last run is still being checked."));
        QVERIFY(ann.finishPending());
        hold.release();
        QTRY_VERIFY_WITH_TIMEOUT(verdict, 30000);
        QCOMPARE(*verdict, *expected.time);
        QVERIFY(!ann.finishPending());
        QTRY_COMPARE(server->runsVerified(), uint64_t(2));
    }

    // A run played live counts: its steps came in real time and the
    // positions reported along it are the replay's.
    // A course with moving parts: a run verifies from whichever world clock
    // its log claims, with the engine's time and splits, the phase kept with
    // the record and given with its ghost; a run whose claimed phase is not
    // the one its reported positions need is refused.
    void aMovingCourseVerifiesAtAnyPhase() {
        const Engine::Map moving = RunCourse::movingCourse();
        const std::string stored = Engine::writeMap(moving);
        const std::string digest = Engine::mapDigest(moving);
        auto finish = [&](double time, const std::vector<Engine::RunFrame>& steps, std::optional<int64_t> clock) {
            Json message = finishMessage(digest, time, steps);
            if (clock) message.asObject().insert(message.asObject().end() - 1, {"clock", Json(double(*clock))});
            return Engine::writeJson(message);
        };
        // Reported every LIVE_STRIDE steps from the first move, at the
        // positions of a replay from `clock`.
        auto liveAt = [&](const std::vector<Engine::RunFrame>& steps, int64_t clock) {
            GameServer::LiveRecord live{{}, 0, 1000000000};
            size_t standing = 0;
            while (standing < steps.size() && !steps[standing].moves()) ++standing;
            Engine::replayRun(moving, shipped, steps, UINT64_MAX, Engine::RunClock::Steps,
                              [&](size_t i, const Engine::Player& p) {
                                  if (i + 1 > standing && (i + 1 - standing) % GameServer::LIVE_STRIDE == 0)
                                      live.samples.push_back({int32_t(i + 1), float(p.pos.x), float(p.pos.y), float(p.pos.z),
                                                              int64_t(i) * 1000 / Engine::RUN_RATE});
                              },
                              {clock, 0});
            return live;
        };
        std::vector<std::string> digests;
        for (int64_t phase : {int64_t(0), int64_t(7 * 3600 + 41)}) {
            const std::vector<Engine::RunFrame> steps = RunCourse::movingInputs({phase, 0});
            const Engine::Replayed engine =
                Engine::replayRun(moving, shipped, steps, UINT64_MAX, Engine::RunClock::Steps, {}, {phase, 0});
            QVERIFY(engine.time);
            QCOMPARE(engine.splits.size(), size_t(2));
            const GameServer::LiveRecord live = liveAt(steps, phase);
            const GameServer::RunCheck check =
                GameServer::checkRun(stored, finish(*engine.time, steps, phase ? std::optional(phase) : std::nullopt), shipped, {}, live);
            QCOMPARE(QString::fromStdString(check.error), QString());
            QCOMPARE(check.time, *engine.time);
            QCOMPARE(check.clock, phase);
            digests.push_back(check.digest);
            // The same log claiming another phase: its positions were not
            // where that phase puts the parts.
            const GameServer::RunCheck wrong =
                GameServer::checkRun(stored, finish(*engine.time, steps, phase + 60), shipped, {}, live);
            QVERIFY(!wrong.error.empty());
            QVERIFY2(wrong.error == "The run does not match what was played live." ||
                         wrong.error == "The run's time does not match its inputs." || wrong.error == "The run does not reach the finish.",
                     wrong.error.c_str());
        }
        QVERIFY(digests[0] != digests[1]);
        for (const char* bad : {"-1", "1.5", "\"60\"", "1e300"}) {
            std::string message = finish(1, RunCourse::movingInputs(), 0);
            message.insert(message.find("\"steps\""), std::string("\"clock\":") + bad + ",");
            QCOMPARE(QString::fromStdString(GameServer::checkRun(stored, message, shipped, {}, {}).error),
                     QString("The run's log is not valid: \"clock\" must be a whole number of steps."));
        }

        // Kept with the record, and given with its ghost.
        publish("moving-1", moving);
        startServer(roomyLimits([](GameServer::ServerLimits& l) { l.runs.live = false; }));
        const int64_t phase = 5 * 3600;
        const std::vector<Engine::RunFrame> steps = RunCourse::movingInputs({phase, 0});
        const Engine::Replayed engine = Engine::replayRun(moving, shipped, steps, UINT64_MAX, Engine::RunClock::Steps, {}, {phase, 0});
        QVERIFY(engine.time);
        Engine::Render::Scene scene;
        Net::Multiplayer ann(scene, "moving-1", url(), annToken, shipped);
        std::optional<double> verdict;
        std::string refusal;
        std::optional<Net::GhostRun> ghost;
        ann.onFinished = [&](std::optional<double> time, bool, const std::string& error) {
            verdict = time;
            refusal = error;
        };
        ann.onGhost = [&](std::optional<Net::GhostRun> g, const std::string&) { ghost = std::move(g); };
        QTRY_VERIFY(ann.me);
        ann.sendFinish(digest, *engine.time, steps, phase);
        QTRY_VERIFY_WITH_TIMEOUT(verdict || !refusal.empty(), 60000);
        QCOMPARE(QString::fromStdString(refusal), QString());
        QCOMPARE(*verdict, *engine.time);
        ann.requestGhost();
        QTRY_VERIFY(ghost);
        QCOMPARE(ghost->clock, phase);
        const Engine::Replayed raced =
            Engine::replayRun(moving, shipped, ghost->frames, UINT64_MAX, Engine::RunClock::Steps, {}, {ghost->clock, 0});
        QCOMPARE(raced.time, engine.time);
        QCOMPARE(raced.splits, engine.splits);
    }

    void aRunPlayedLiveCounts() {
        startServer(roomyLimits([](GameServer::ServerLimits& l) { l.runs = GameServer::RunRules{}; }));
        Peer ann(server->port(), annToken, "course");
        QTRY_VERIFY(ann.last("times"));
        playLive(ann, inputs, trail(inputs));
        ann.send(finishMessage(Engine::mapDigest(course), *expected.time, inputs));
        QTRY_VERIFY_WITH_TIMEOUT(ann.last("finished"), 30000);
        QCOMPARE(QString::fromStdString(errorOf(*ann.last("finished"))), QString());
        QCOMPARE(ann.last("finished")->find("time")->asNumber(), *expected.time);
    }

    // Runs that were not played as they claim are refused: another's run
    // sent as it came as a ghost, that run with a few steps changed but
    // never played, a run reported live as another than it is, and a run
    // sent a moment after joining.
    void unplayedRunsAreRefused_data() {
        QTest::addColumn<int>("way");
        QTest::addColumn<QString>("error");
        QTest::newRow("the record's ghost, sent back") << 0 << "This run is a copy of another player's.";
        QTest::newRow("the ghost with a few steps changed, never played") << 1 << "The run was not played live in this game.";
        QTest::newRow("played live, but another run") << 2 << "The run does not match what was played live.";
        QTest::newRow("twenty seconds long, a moment after joining") << 3 << "The run came faster than it can be played.";
    }
    void unplayedRunsAreRefused() {
        QFETCH(int, way);
        QFETCH(QString, error);
        // Ann's record, kept to the finish as the server keeps runs.
        const std::vector<Engine::RunFrame> record(inputs.begin(), inputs.begin() + long(expected.events.back().first + 1));
        const std::string kept = Engine::writeJson(Engine::stepsToJson(record));
        QVERIFY(store->recordRun("course", store->passwordRecord("ann")->account.id, *expected.time, kept, Engine::RUN_RATE,
                                 GameServer::tokenHash(kept)));
        startServer(roomyLimits([&](GameServer::ServerLimits& l) {
            l.runs.slack = way == 3 ? 0 : 1e9;
            l.runs.live = way == 1 || way == 2;
        }));
        Peer bob(server->port(), bobToken, "course");
        QTRY_VERIFY(bob.last("times"));
        bob.send(Json(Json::Object{{"type", Json("ghost")}}));
        QTRY_VERIFY(bob.last("ghost"));
        auto copied = Engine::stepsFromJson(*bob.last("ghost")->find("steps"));
        QVERIFY(std::holds_alternative<std::vector<Engine::RunFrame>>(copied));
        std::vector<Engine::RunFrame> steps = std::get<std::vector<Engine::RunFrame>>(copied);
        if (way == 1 || way == 2) {
            // Round the kill plate a step later: the same time, another log.
            std::swap(steps[RunCourse::STILL + 45], steps[RunCourse::STILL + 44]);
            steps[RunCourse::STILL + 44] = {Engine::RUN_STEP, {0, 0.99}, false};
        }
        if (way == 3) {
            // Back and forth behind the spawn for twenty seconds, then the course.
            steps.assign(inputs.begin(), inputs.begin() + long(RunCourse::STILL));
            for (int lap = 0; lap < 6; ++lap) {
                steps.insert(steps.end(), 100, Engine::RunFrame{Engine::RUN_STEP, {0, -1}, false});
                steps.insert(steps.end(), 100, Engine::RunFrame{Engine::RUN_STEP, {0, 1}, false});
            }
            steps.insert(steps.end(), inputs.begin() + long(RunCourse::STILL), inputs.end());
        }
        const Engine::Replayed replayed = stepped(course, shipped, steps);
        QVERIFY(replayed.time);
        if (way == 2) {
            // True for the first 40 steps, half a stud aside after them. The
            // server keeps the first report (at step 40 at the latest) and
            // then one 30 to 59 steps later, before the finish at 107: however
            // late the timer fires, a report it compares is aside. (Aside
            // only near the finish, a late timer could leave no report
            // between the last true one and the finish to compare.)
            std::vector<glm::dvec3> elsewhere = trail(steps);
            for (size_t i = 40; i < elsewhere.size(); ++i) elsewhere[i].x += 0.5;
            playLive(bob, steps, elsewhere);
        }
        bob.send(finishMessage(Engine::mapDigest(course), *replayed.time, steps));
        QTRY_VERIFY_WITH_TIMEOUT(bob.last("finished"), 30000);
        QCOMPARE(QString::fromStdString(errorOf(*bob.last("finished"))), error);
        QCOMPARE(store->bestTimes("course").size(), size_t(1));
    }

    // A run being checked while its game is republished was played on the
    // old map: it does not go on the new map's board.
    void aRunCheckedAsTheGameIsRepublishedIsNotKept() {
        startServer();
        QSemaphore hold;
        server->checker().start([&] { hold.acquire(); });
        Peer ann(server->port(), annToken, "course");
        QTRY_VERIFY(ann.last("times"));
        ann.send(finishMessage(Engine::mapDigest(course), *expected.time, inputs));
        QTRY_COMPARE(server->held().checking, 1);
        Engine::Map changed = course;
        changed.parts[0].p[0] += 1;
        publish("course", changed);
        hold.release();
        QTRY_VERIFY(ann.last("finished"));
        QCOMPARE(errorOf(*ann.last("finished")), std::string("The game changed since you joined it. Join it again for a new run."));
        QVERIFY(store->bestTimes("course").empty());
    }

    // A log larger than a run may be is cut off unread.
    void anOversizedLogClosesTheConnection() {
        startServer(roomyLimits([](GameServer::ServerLimits& l) { l.runMessage = 256 * 1024; }));
        Peer ann(server->port(), annToken, "course");
        QTRY_VERIFY(ann.last("times"));
        std::vector<Engine::RunFrame> frames = inputs;
        frames.resize(30000, Engine::RunFrame{1.0 / 60, {0.6, 0.8}, true});
        ann.send(finishMessage(Engine::mapDigest(course), *expected.time, frames));
        QTRY_COMPARE(ann.socket.state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(ann.socket.closeCode(), QWebSocketProtocol::CloseCodeTooMuchData);
        QCOMPARE(server->runsVerified(), uint64_t(0));
        QCOMPARE(server->held().input, qint64(0));
    }
};

QTEST_MAIN(CourseRunsTest)
#include "course_runs_test.moc"
