#include "run_attacks.h"

#include "attack_server.h"
#include "engine/map.h"
#include "engine/run.h"
#include "assets/shipped_registries.h"
#include "net/server/server_store.h"
#include "tests/engine/run_course.h"

#include <QJsonArray>
#include <QTimer>

#include <glm/glm.hpp>

#include <cmath>
#include <memory>

namespace Attack {

namespace {

QByteArray json(const Engine::Json& v) { return QByteArray::fromStdString(Engine::writeJson(v)); }

QByteArray finishText(const std::string& digest, double time, const std::vector<Engine::RunFrame>& steps) {
    return json(Engine::Json(Engine::Json::Object{{"type", Engine::Json("finish")}, {"map", Engine::Json(digest)},
                                                  {"time", Engine::Json(time)}, {"rate", Engine::Json(Engine::RUN_RATE)},
                                                  {"steps", Engine::stepsToJson(steps)}}));
}

// The server's CPU time, in seconds, since `ticks0`.
double cpuSince(const Server& s, long long ticks0) { return double(Load::cpuTicks(s.pid()) - ticks0) / double(sysconf(_SC_CLK_TCK)); }

// A friend plays the small course live on game `game` (states in real
// time, each with its step) and finishes it: the verdict, and how long it
// took from the finish to the verdict.
struct Verdict {
    QString text;
    double ms = -1;
};
// With `laps`, it first walks back and forth behind the spawn that many
// times (a longer run, a larger finish message).
Verdict friendFinishes(const Server& s, const QString& token, const std::string& game, int laps = 0) {
    const Engine::Map course = RunCourse::map();
    const std::vector<Engine::RunFrame> inputs = RunCourse::inputs();
    std::vector<Engine::RunFrame> steps(inputs.begin(), inputs.begin() + long(RunCourse::STILL));
    for (int lap = 0; lap < laps; ++lap) {
        steps.insert(steps.end(), 100, Engine::RunFrame{Engine::RUN_STEP, {0, -1}, false});
        steps.insert(steps.end(), 100, Engine::RunFrame{Engine::RUN_STEP, {0, 1}, false});
    }
    steps.insert(steps.end(), inputs.begin() + long(RunCourse::STILL), inputs.end());
    std::vector<glm::dvec3> at;
    const Engine::Replayed replayed = Engine::replayRun(course, Assets::shippedRegistries(), steps, UINT64_MAX, Engine::RunClock::Steps,
                                                        [&](size_t, const Engine::Player& p) { at.push_back(p.pos); });
    if (!replayed.time) return {"the friend's run does not reach the finish", -1};
    steps.resize(replayed.events.back().first + 1);
    QWebSocket socket;
    socket.setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    bool joined = false;
    Verdict verdict;
    QElapsedTimer sinceFinish;
    QObject::connect(&socket, &QWebSocket::connected, [&] {
        socket.sendTextMessage(QString(R"({"type":"token","token":"%1"})").arg(token));
        socket.sendTextMessage(QString(R"({"type":"join","game":"%1"})").arg(QString::fromStdString(game)));
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& m) {
        const QJsonObject msg = QJsonDocument::fromJson(m.toUtf8()).object();
        if (msg.value("type") == "times") joined = true;
        if (msg.value("type") == "finished" && !msg.value("retry").toBool()) {
            verdict.ms = double(sinceFinish.nsecsElapsed()) / 1e6;
            verdict.text = msg.value("ok").toBool() ? QString("checked, %1 s").arg(msg.value("time").toDouble())
                                                    : msg.value("error").toString();
        }
    });
    socket.open(QUrl(QString("ws://127.0.0.1:%1").arg(s.port)));
    if (!Load::waitFor([&] { return joined; }, 30000)) return {"never joined", -1};
    QElapsedTimer clock;
    clock.start();
    size_t sent = RunCourse::STILL;
    const size_t finish = steps.size();
    while (sent < finish) {
        wait(50);
        const size_t now = std::min(finish, size_t(clock.elapsed() * Engine::RUN_RATE / 1000));
        if (now <= sent) continue;
        sent = now;
        const glm::dvec3& p = at[sent - 1];
        socket.sendTextMessage(QString(R"({"type":"state","s":[%1,%2,%3,0,1,0],"k":%4,"r":0})")
                                   .arg(Engine::round2(p.x)).arg(Engine::round2(p.y)).arg(Engine::round2(p.z)).arg(sent));
    }
    sinceFinish.start();
    socket.sendTextMessage(QString::fromUtf8(finishText(Engine::mapDigest(course), *replayed.time, steps)));
    // A run the server cannot take now is sent again, as the client does.
    QTimer again;
    QObject::connect(&again, &QTimer::timeout, [&] { socket.sendTextMessage(QString::fromUtf8(finishText(Engine::mapDigest(course), *replayed.time, steps))); });
    again.start(3000);
    Load::waitFor([&] { return verdict.ms >= 0; }, 600000);
    return verdict;
}

// Sessions of `token` from `addresses` loopback addresses, joined to `game`.
std::vector<std::unique_ptr<RawWs>> sessions(const Server& s, const QString& token, const std::string& game, int count, int addresses) {
    std::vector<std::unique_ptr<RawWs>> out;
    for (int i = 0; i < count; ++i) out.push_back(std::make_unique<RawWs>(s.port, RawWs::Options{.from = attacker(i % addresses)}));
    Load::waitFor([&] { return std::all_of(out.begin(), out.end(), [](auto& r) { return r->upgraded || r->closed; }); }, 30000);
    for (auto& r : out) {
        r->text(QString(R"({"type":"token","token":"%1"})").arg(token).toUtf8());
        r->text(QString(R"({"type":"join","game":"%1"})").arg(QString::fromStdString(game)).toUtf8());
    }
    wait(500);
    return out;
}

void seedCourse(const QString& db, const std::string& slug, const Engine::Map& map) {
    GameServer::ServerStore store(db.toStdString());
    store.saveGame({slug, slug, "", Engine::writeMap(map), store.passwordRecord("ann")->account.id});
}

}  // namespace

void pings() {
    std::printf("pings: 20 connections from one address ping as fast as they can and never read, %d s\n", seconds);
    Server s;
    std::vector<std::unique_ptr<RawWs>> pingers;
    for (int i = 0; i < 20; ++i) pingers.push_back(std::make_unique<RawWs>(s.port, RawWs::Options{.from = attacker(0), .reading = false, .receiveBuffer = 4096}));
    Load::waitFor([&] { return std::all_of(pingers.begin(), pingers.end(), [](auto& r) { return r->upgraded || r->closed; }); }, 30000);
    const long long ticks0 = Load::cpuTicks(s.pid());
    const QByteArray payload(125, 'p');
    QTimer flood;
    long sent = 0;
    QObject::connect(&flood, &QTimer::timeout, [&] {
        for (auto& p : pingers)
            while (p->open() && p->unwritten() < 256 * 1024) {
                p->frame(0x9, payload);
                ++sent;
            }
    });
    flood.start(1);
    wait(seconds * 1000 / 2);
    Asked friendly = ask(s.url, "{\"type\":\"me\",\"token\":\"x\"}");
    wait(seconds * 1000 / 2);
    flood.stop();
    const long open = std::count_if(pingers.begin(), pingers.end(), [](auto& p) { return !p->closed; });
    std::printf("  %ld pings offered (%.1f MB); %ld of 20 still open to the attacker's eyes; server CPU %.0f %% of one core\n", sent,
                double(sent) * 131 / 1e6, open, 100 * cpuSince(s, ticks0) / seconds);
    std::printf("  a friend's request meanwhile: %.1f ms (%s)\n", friendly.ms, qPrintable(friendly.reply.left(60)));
    report(s);
}

void rods() {
    std::printf("rods: nine sessions of one account send runs on a course of 40,000 turned rods (as long as they waited, %d s); a friend finishes another course\n", seconds);
    const Engine::Map rods = RunCourse::rodCourse();
    // Stored as a course published before courses were held to a cost.
    Server s(false, [&](const QString& db) {
        seedCourse(db, "rods", rods);
        seedCourse(db, "course", RunCourse::map());
    });
    const QString ann = tokenOf(s.url, "ann"), buddy = tokenOf(s.url, "friend");
    Asked published = ask(s.url, json(Engine::Json(Engine::Json::Object{{"type", Engine::Json("publish")}, {"token", Engine::Json(ann.toStdString())},
                                                                       {"title", Engine::Json("Rods")},
                                                                       {"map", std::get<Engine::Json>(Engine::parseJson(Engine::writeMap(rods)))}})), 120000);
    std::printf("  publishing it now: %s\n", qPrintable(published.reply.left(200)));
    // They report a first step and wait, so that a run as long as they
    // waited passes the clock and is replayed.
    auto attackers = sessions(s, ann, "rods", 9, 1);
    for (auto& a : attackers) a->text(R"({"type":"state","s":[0,0,0,0,1,0],"k":1,"r":0})");
    wait(seconds * 1000);
    const size_t length = size_t(seconds) * Engine::RUN_RATE;
    const QByteArray run = finishText(Engine::mapDigest(rods), double(length) / Engine::RUN_RATE,
                                      std::vector<Engine::RunFrame>(length, Engine::RunFrame{Engine::RUN_STEP, {0.6, 0.8}, false}));
    std::vector<QString> said(attackers.size());
    for (size_t i = 0; i < attackers.size(); ++i) {
        attackers[i]->onText = [&said, i](const QByteArray& t) {
            if (t.contains("\"finished\"")) said[i] = QString::fromUtf8(t);
        };
        attackers[i]->text(run);
    }
    const long long ticks0 = Load::cpuTicks(s.pid());
    QElapsedTimer clock;
    clock.start();
    const Verdict verdict = friendFinishes(s, buddy, "course");
    Load::waitFor([&] { return std::all_of(said.begin(), said.end(), [](const QString& t) { return !t.isEmpty(); }); }, 600000);
    std::printf("  the friend's run, played live meanwhile: %s, %.0f ms after its finish\n", qPrintable(verdict.text), verdict.ms);
    QMap<QString, int> answers;
    for (const QString& t : said) ++answers[QJsonDocument::fromJson(t.toUtf8()).object().value("error").toString()];
    for (auto it = answers.begin(); it != answers.end(); ++it) std::printf("  %d attacker runs: %s\n", it.value(), qPrintable(it.key()));
    std::printf("  server CPU for them: %.1f s in %.1f s\n", cpuSince(s, ticks0), double(clock.elapsed()) / 1000);
    report(s);
}

void myGames() {
    std::printf("my-games: a creator publishes 2.5 MB maps as fast as the server takes them, then lists them\n");
    Server s;
    const QString token = tokenOf(s.url, "ann");
    const QByteArray map = bigMapJson(900'000);
    QWebSocket publisher;
    publisher.setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    int ok = 0, refused = 0;
    QString refusal;
    QObject::connect(&publisher, &QWebSocket::textMessageReceived, [&](const QString& m) {
        if (m.startsWith("{\"ok\":true")) ++ok;
        else ++refused, refusal = m;
    });
    publisher.open(QUrl(s.url));
    Load::waitFor([&] { return publisher.state() == QAbstractSocket::ConnectedState; }, 30000);
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 206 && refused == 0; ++i) {
        const int before = ok;
        publisher.sendTextMessage(QString::fromUtf8("{\"type\":\"publish\",\"token\":\"" + token.toUtf8() + "\",\"slug\":\"\",\"title\":\"Big\",\"map\":" + map + "}"));
        Load::waitFor([&] { return ok > before || refused > 0; }, 120000);
    }
    std::printf("  %d published in %.1f s, then refused: %s\n", ok, double(clock.elapsed()) / 1000, qPrintable(refusal.left(120)));
    const double before = s.peakMiB();
    Asked list = ask(s.url, "{\"type\":\"myGames\",\"token\":\"" + token.toUtf8() + "\"}", 120000);
    const QJsonArray games = QJsonDocument::fromJson(list.reply.toUtf8()).object().value("list").toArray();
    int withMap = 0;
    for (const QJsonValue& g : games) withMap += g.toObject().contains("map");
    std::printf("  myGames: %lld games listed, %d with their map, a %.1f MB reply in %.0f ms; peak memory %.1f MiB before, %.1f after\n",
                qint64(games.size()), withMap, double(list.reply.toUtf8().size()) / 1e6, list.ms, before, s.peakMiB());
    report(s);
}

void largeFinishes() {
    std::printf("large-finishes: 30 sessions of one account from 5 addresses send all but the last byte of a 4 MiB finish; a friend finishes\n");
    Server s(false, [&](const QString& db) { seedCourse(db, "course", RunCourse::map()); });
    const QString ann = tokenOf(s.url, "ann"), buddy = tokenOf(s.url, "friend");
    auto holders = sessions(s, ann, "course", 30, 5);
    std::vector<Engine::RunFrame> steps = RunCourse::inputs();
    while (finishText("0", 0, steps).size() < 4 * 1024 * 1024 - 64)
        steps.resize(steps.size() + 1000, Engine::RunFrame{Engine::RUN_STEP, {0.6123456789012345, 0.7}, false});
    const QByteArray stuck = finishText(Engine::mapDigest(RunCourse::map()), 0, steps);
    for (auto& h : holders) h->frame(0x1, stuck, true, 1);
    wait(3000);
    // The friend's finish is large too: 15 laps first, 50 s of play, 24 KB.
    const Verdict verdict = friendFinishes(s, buddy, "course", 15);
    std::printf("  the friend's 50 s run (a 24 KB finish), played live: %s, %.0f ms after its finish\n", qPrintable(verdict.text), verdict.ms);
    std::printf("  input held for large messages: the server's share for one account is 8 MiB\n");
    report(s);
}

}  // namespace Attack
