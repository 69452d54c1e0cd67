// Hostile peers against a real tamberly-server process, each attack on a
// fresh server, with what it cost the server and what a friend saw:
//   server_attacks PATH-TO-tamberly-server CERT KEY [--only NAME] [--seconds S]
// Attacks (NAME):
//   unread-game      200 connections ask for a published 14.5 MB map twice and never read
//   fetching         16 connections from one address read a published 1 MB map as fast as they can
//   unread-sessions  200 play sessions in 10 games report 20 times a second and never read
//   unfinished       300 connections send messages that never end (and 20 large publishes with a token)
//   slots            256 connections from one address each send one byte a minute; a friend connects
//   tls              two rounds of 300 TCP connections closed after 3 s without TLS, then 300 silent
//                    ones held open; real wss:// connects meanwhile
//   guessing         200 connections from one address queue wrong passwords; a friend logs in
//   flood            one play session sends as fast as it can; a pair in another game plays on
//   pings            20 connections from one address ping as fast as they can and never read
//   rods             nine sessions of one account send 36,000-step runs on a course of 40,000 turned rods;
//                    a friend finishes another course meanwhile
//   my-games         a creator publishes large maps as fast as the server takes them, then lists them
//   large-finishes   30 sessions of one account from 5 addresses send all but the last byte of a 4 MiB
//                    finish; a friend finishes meanwhile
// Attackers come from 127.0.0.2 and up, the friend from 127.0.0.1.
#include "attack_server.h"
#include "run_attacks.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace Attack;

// --- attacks ------------------------------------------------------------------

void unreadGame() {
    std::printf("unread-game: 200 connections ask for a 14.5 MB map twice and never read\n");
    Server s;
    const QString token = tokenOf(s.url, "ann");
    const QByteArray map = bigMapJson(5'200'000);
    Asked published = ask(s.url, "{\"type\":\"publish\",\"token\":\"" + token.toUtf8() +
                                     "\",\"slug\":\"\",\"title\":\"Big\",\"description\":\"\",\"map\":" + map + "}", 120000);
    const QString slug = QJsonDocument::fromJson(published.reply.toUtf8()).object().value("slug").toString();
    if (slug.isEmpty()) return (void)std::printf("  could not publish: %s\n", qPrintable(published.reply.left(200)));
    std::printf("  before: %.1f MiB peak\n", s.peakMiB());
    std::vector<std::unique_ptr<RawWs>> hogs;
    const QByteArray game = "{\"type\":\"game\",\"slug\":\"" + slug.toUtf8() + "\"}";
    for (int i = 0; i < 200; ++i) {
        hogs.push_back(std::make_unique<RawWs>(s.port, RawWs::Options{.from = attacker(i / 10), .reading = false, .receiveBuffer = 4096}));
    }
    Load::waitFor([&] { return std::all_of(hogs.begin(), hogs.end(), [](auto& h) { return h->upgraded || h->closed; }); }, 30000);
    for (auto& h : hogs)
        if (h->open()) h->text(game), h->text(game);
    wait(seconds * 1000);
    Asked friendly = ask(s.url, game, 60000);
    std::printf("  a friend's game request meanwhile: %.0f ms (%s)\n", friendly.ms, friendly.reply.startsWith("{\"ok\":true") ? "the map" : qPrintable(friendly.reply.left(80)));
    report(s);
}

// What one address gets sent when it asks for a game as fast as it can
// read: the bytes of its replies are what its budget bounds.
void fetching() {
    std::printf("fetching: 16 connections from one address read a 1 MB map as fast as they can, %d s\n", seconds);
    Server s;
    const QString token = tokenOf(s.url, "ann");
    const QByteArray map = bigMapJson(350'000);
    Asked published = ask(s.url, "{\"type\":\"publish\",\"token\":\"" + token.toUtf8() +
                                     "\",\"slug\":\"\",\"title\":\"Big\",\"description\":\"\",\"map\":" + map + "}", 120000);
    const QString slug = QJsonDocument::fromJson(published.reply.toUtf8()).object().value("slug").toString();
    if (slug.isEmpty()) return (void)std::printf("  could not publish: %s\n", qPrintable(published.reply.left(200)));
    const QByteArray game = "{\"type\":\"game\",\"slug\":\"" + slug.toUtf8() + "\"}";
    qint64 bytes = 0, largest = 0;
    int maps = 0, refused = 0;
    std::vector<std::unique_ptr<RawWs>> readers;
    for (int i = 0; i < 16; ++i) {
        auto r = std::make_unique<RawWs>(s.port, RawWs::Options{.from = attacker(0)});
        RawWs* raw = r.get();
        raw->onText = [&, raw](const QByteArray& text) {
            if (text.startsWith("{\"ok\":true")) {
                ++maps;
                bytes += text.size();
                largest = std::max<qint64>(largest, text.size());
            } else {
                ++refused;
            }
            raw->text(game);
        };
        readers.push_back(std::move(r));
    }
    Load::waitFor([&] { return std::all_of(readers.begin(), readers.end(), [](auto& r) { return r->upgraded || r->closed; }); }, 30000);
    QElapsedTimer clock;
    clock.start();
    for (auto& r : readers)
        if (r->open()) r->text(game);
    wait(seconds * 1000);
    const double took = double(clock.elapsed()) / 1000;
    for (auto& r : readers) r->onText = nullptr;
    std::printf("  %d maps of %.2f MB (%.1f MiB in all, %.1f MiB a minute), %d refusals in %.1f s\n", maps, double(largest) / 1e6,
                double(bytes) / 1048576.0, double(bytes) / 1048576.0 / took * 60, refused, took);
    Asked friendly = ask(s.url, game, 60000);
    std::printf("  a friend's game request from another address: %.0f ms (%s)\n", friendly.ms,
                friendly.reply.startsWith("{\"ok\":true") ? "the map" : qPrintable(friendly.reply.left(80)));
    report(s);
}

void unreadSessions() {
    std::printf("unread-sessions: 200 play sessions in 10 games report 20 times a second and never read, %d s\n", seconds);
    Server s;
    const QString token = tokenOf(s.url, "friend");
    std::vector<std::unique_ptr<RawWs>> sleepers;
    for (int i = 0; i < 200; ++i) {
        sleepers.push_back(std::make_unique<RawWs>(s.port, RawWs::Options{.from = attacker(i / 10), .reading = false, .receiveBuffer = 4096}));
    }
    Load::waitFor([&] { return std::all_of(sleepers.begin(), sleepers.end(), [](auto& h) { return h->upgraded || h->closed; }); }, 30000);
    for (size_t i = 0; i < sleepers.size(); ++i) {
        if (!sleepers[i]->open()) continue;
        sleepers[i]->text("{\"type\":\"token\",\"token\":\"" + token.toUtf8() + "\"}");
        sleepers[i]->text(QString("{\"type\":\"join\",\"game\":\"game-%1\"}").arg(i % 10).toUtf8());
    }
    QElapsedTimer clock;
    clock.start();
    QTimer report20;
    int turn = 0;
    QObject::connect(&report20, &QTimer::timeout, [&] {
        const double t = double(clock.elapsed()) / 1000;
        for (size_t i = size_t(turn); i < sleepers.size(); i += 5)
            if (sleepers[i]->open())
                sleepers[i]->text(QString(R"({"type":"state","s":[%1,1.2,%2,0,1,0]})").arg(std::round(std::cos(t + double(i)) * 2000) / 100).arg(std::round(std::sin(t + double(i)) * 2000) / 100).toUtf8());
        turn = (turn + 1) % 5;
    });
    report20.start(10);
    wait(3000);
    const double start = s.residentMiB();
    wait(seconds * 1000);
    report20.stop();
    const double end = s.residentMiB();
    std::printf("  resident memory %.1f MiB after 3 s, %.1f MiB %d s later (%.2f MiB a second)\n", start, end, seconds, (end - start) / seconds);
    report(s);
}

void unfinished() {
    std::printf("unfinished: 300 connections send text that never ends; 20 publishes with a token stop halfway\n");
    Server s;
    const QString token = tokenOf(s.url, "ann");
    std::vector<std::unique_ptr<RawWs>> pests;
    for (int i = 0; i < 300; ++i) pests.push_back(std::make_unique<RawWs>(s.port, RawWs::Options{.from = attacker(i / 15)}));
    Load::waitFor([&] { return std::all_of(pests.begin(), pests.end(), [](auto& h) { return h->upgraded || h->closed; }); }, 30000);
    const QByteArray piece(256 * 1024, 'x');
    for (auto& p : pests)
        if (p->open()) p->frame(0x1, piece, false);
    for (int round = 0; round < 64; ++round) {
        for (auto& p : pests)
            if (p->open() && p->unwritten() < 1024 * 1024) p->frame(0x0, piece, false);
        wait(30);
    }
    wait(2000);
    const long closed = std::count_if(pests.begin(), pests.end(), [](auto& p) { return p->closed; });
    std::printf("  %ld of 300 closed by the server\n", closed);
    // Publishes that carry a valid token may be large, within the budgets.
    std::vector<std::unique_ptr<RawWs>> large;
    for (int i = 0; i < 20; ++i) large.push_back(std::make_unique<RawWs>(s.port, RawWs::Options{.from = attacker(100 + i)}));
    Load::waitFor([&] { return std::all_of(large.begin(), large.end(), [](auto& h) { return h->upgraded || h->closed; }); }, 30000);
    const QByteArray head = "{\"type\":\"publish\",\"token\":\"" + token.toUtf8() + "\",\"slug\":\"\",\"title\":\"x\",\"description\":\"\",\"map\":\"";
    for (auto& p : large)
        if (p->open()) p->frame(0x1, head + QByteArray(12 * 1024 * 1024, 'x'), false);
    wait(10000);
    QStringList codes;
    for (auto& p : large)
        if (p->closed) codes << QString::number(p->closeCode);
    std::printf("  after 10 s, %ld of 20 large publishes closed (%s); the rest are read as the budgets allow (96 MiB in all, 24 MiB an address)\n",
                long(std::count_if(large.begin(), large.end(), [](auto& p) { return p->closed; })), qPrintable(codes.join(' ')));
    Asked friendly = ask(s.url, "{\"type\":\"me\",\"token\":\"x\"}");
    std::printf("  a friend's request meanwhile: %.0f ms\n", friendly.ms);
    report(s);
}

void squat() {
    std::printf("slots: 256 connections from one address, one byte a minute; then a friend\n");
    Server s;
    std::vector<std::unique_ptr<RawWs>> squatters;
    for (int i = 0; i < 256; ++i) squatters.push_back(std::make_unique<RawWs>(s.port, RawWs::Options{.from = "127.0.0.2"}));
    Load::waitFor([&] { return std::all_of(squatters.begin(), squatters.end(), [](auto& h) { return h->upgraded || h->closed; }); }, 30000);
    for (auto& q : squatters)
        if (q->open()) q->text("x");
    wait(1000);
    const long held = std::count_if(squatters.begin(), squatters.end(), [](auto& q) { return q->open(); });
    Asked friendly = ask(s.url, "{\"type\":\"me\",\"token\":\"x\"}");
    std::printf("  %ld of 256 kept; a friend's request: %.1f ms (%s)\n", held, friendly.ms, qPrintable(friendly.reply.left(60)));
    report(s);
}

void tls() {
    std::printf("tls: two rounds of 300 TCP connections closed after 3 s without TLS; then 300 silent ones\n");
    Server s(true);
    auto connects = [&](int n) {
        Percentiles p;
        int failed = 0;
        for (int i = 0; i < n; ++i) {
            Asked a = ask(s.url, "{\"type\":\"me\",\"token\":\"x\"}", 15000);
            if (a.ms < 0) ++failed;
            else p.v.push_back(a.ms);
        }
        return QString("%1, %2 failed").arg(p.text()).arg(failed);
    };
    std::printf("  wss:// request before: %s\n", qPrintable(connects(5)));
    for (int round = 0; round < 2; ++round) {
        std::vector<std::unique_ptr<RawWs>> idle;
        for (int i = 0; i < 300; ++i) idle.push_back(std::make_unique<RawWs>(s.port, RawWs::Options{.from = attacker(i / 10), .upgrade = false}));
        wait(3000);
        idle.clear();
    }
    wait(1000);
    std::printf("  wss:// request after the rounds: %s\n", qPrintable(connects(10)));
    std::vector<std::unique_ptr<QTcpSocket>> silent;
    for (int i = 0; i < 300; ++i) {
        auto t = std::make_unique<QTcpSocket>();
        t->bind(QHostAddress(attacker(i / 10)));
        t->connectToHost(QHostAddress::LocalHost, quint16(s.port));
        silent.push_back(std::move(t));
    }
    wait(1000);
    std::printf("  wss:// request with 300 silent sockets open: %s\n", qPrintable(connects(10)));
    report(s);
}

void guessing() {
    std::printf("guessing: 200 connections from one address queue wrong passwords; a friend logs in\n");
    Server s;
    std::vector<std::unique_ptr<RawWs>> guessers;
    for (int i = 0; i < 200; ++i) guessers.push_back(std::make_unique<RawWs>(s.port, RawWs::Options{.from = "127.0.0.2"}));
    Load::waitFor([&] { return std::all_of(guessers.begin(), guessers.end(), [](auto& h) { return h->upgraded || h->closed; }); }, 30000);
    for (auto& g : guessers)
        if (g->open()) g->text(R"({"type":"login","name":"ann","pass":"guess"})");
    wait(500);
    Percentiles friendLogins;
    for (int i = 0; i < 5; ++i) {
        Asked a = ask(s.url, R"({"type":"login","name":"friend","pass":"friend password"})");
        friendLogins.v.push_back(a.ms);
        if (!a.reply.contains("token")) std::printf("  the friend's login failed: %s\n", qPrintable(a.reply));
    }
    std::printf("  the friend's login during the flood: %s\n", qPrintable(friendLogins.text()));
    // Guesses at one account from many addresses, one a second each.
    QElapsedTimer clock;
    clock.start();
    int checked = 0, refused = 0, next = 0;
    std::vector<std::unique_ptr<RawWs>> many;
    QTimer guess;
    QObject::connect(&guess, &QTimer::timeout, [&] {
        auto g = std::make_unique<RawWs>(s.port, RawWs::Options{.from = attacker(50 + next++ % 200)});
        RawWs* raw = g.get();
        raw->onText = [&](const QByteArray& t) {
            if (t.contains("Wrong user name")) ++checked;
            else ++refused;
        };
        many.push_back(std::move(g));
    });
    guess.start(100);
    QTimer send;
    size_t sentTo = 0;
    QObject::connect(&send, &QTimer::timeout, [&] {
        for (; sentTo < many.size() && many[sentTo]->upgraded; ++sentTo) many[sentTo]->text(R"({"type":"login","name":"ann","pass":"guess"})");
    });
    send.start(10);
    wait(seconds * 1000);
    guess.stop();
    wait(3000);
    const double minutes = double(clock.elapsed()) / 60000;
    std::printf("  guesses at one account from %d addresses, 10 a second: %d checked, %d refused (%.1f checked a minute)\n",
                next, checked, refused, checked / minutes);
    report(s);
}

void flood() {
    std::printf("flood: one play session sends as fast as it can for %d s; a pair in another game plays on\n", seconds);
    Server s;
    const QString token = tokenOf(s.url, "friend");
    // The pair: one walks 20 times a second with the time in its x, the other watches.
    QWebSocket walker, watcher;
    bool walking = false, watching = false;
    for (auto* w : {&walker, &watcher}) {
        QObject::connect(w, &QWebSocket::connected, [w, token] {
            w->sendTextMessage(QString(R"({"type":"token","token":"%1"})").arg(token));
            w->sendTextMessage(R"({"type":"join","game":"pair"})");
        });
    }
    QElapsedTimer clock;
    clock.start();
    Percentiles relay;
    long lists = 0;
    bool measuring = false;
    QObject::connect(&watcher, &QWebSocket::textMessageReceived, [&](const QString& m) {
        const QJsonObject msg = QJsonDocument::fromJson(m.toUtf8()).object();
        if (msg.value("type") == "auth") watching = true;
        if (msg.value("type") != "players" || !measuring) return;
        const QJsonArray list = msg.value("list").toArray();
        if (list.isEmpty()) return;
        ++lists;
        const double sent = list.at(0).toArray().at(1).toDouble() * 10;  // x counts 10 ms
        double age = std::fmod(double(clock.elapsed()) - sent, 90000.0);
        if (age < 0) age += 90000;
        relay.v.push_back(age);
    });
    QObject::connect(&walker, &QWebSocket::textMessageReceived, [&](const QString& m) {
        if (m.contains("\"auth\"")) walking = true;
    });
    walker.open(QUrl(s.url));
    watcher.open(QUrl(s.url));
    Load::waitFor([&] { return walking && watching; }, 30000);
    QTimer walk;
    walk.setTimerType(Qt::PreciseTimer);
    QObject::connect(&walk, &QTimer::timeout, [&] {
        // x: the time in units of 10 ms (the server keeps two decimals).
        const double x = std::fmod(double(clock.elapsed()), 90000.0) / 10;
        walker.sendTextMessage(QString(R"({"type":"state","s":[%1,1.2,0,0,1,0]})").arg(x, 0, 'f', 2));
    });
    walk.start(50);
    wait(1000);
    // The flood: its own process, so the pair's event loop is not the one flooding.
    QProcess flooder;
    flooder.start(QCoreApplication::applicationFilePath(), {"--flood-client", QString::number(s.port), token, QString::number(seconds)});
    flooder.waitForStarted();
    const long long ticks0 = Load::cpuTicks(s.pid());
    measuring = true;
    QElapsedTimer run;
    run.start();
    wait(seconds * 1000);
    measuring = false;
    const double elapsed = double(run.elapsed()) / 1000;
    const long long ticks1 = Load::cpuTicks(s.pid());
    flooder.waitForFinished(30000);
    std::printf("  the flooder: %s\n", flooder.readAllStandardOutput().trimmed().constData());
    std::printf("  the pair's relay: %s; %.0f %% of the lists (%ld of %.0f)\n", qPrintable(relay.text()),
                100.0 * double(lists) / (elapsed * 20), lists, elapsed * 20);
    std::printf("  server CPU during the flood: %.0f %% of one core\n",
                double(ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK)) / elapsed * 100);
    report(s);
}

// The flooding client of `flood`, in a process of its own: logs in, joins,
// then writes state messages as fast as the socket takes them; closed, it
// comes back at once, as a determined attacker would.
int floodClient(quint16 port, const QString& token, int secondsToRun) {
    const QByteArray state = R"({"type":"state","s":[1,1.2,1,0,1,0]})";
    QElapsedTimer clock;
    clock.start();
    long sent = 0, connections = 0, closedByServer = 0;
    QByteArray lastReason;
    while (clock.elapsed() < secondsToRun * 1000) {
        RawWs f(port, {.from = "127.0.0.2"});
        ++connections;
        Load::waitFor([&] { return f.upgraded || f.closed; }, 10000);
        f.text("{\"type\":\"token\",\"token\":\"" + token.toUtf8() + "\"}");
        f.text(R"({"type":"join","game":"flood"})");
        while (!f.closed && clock.elapsed() < secondsToRun * 1000) {
            if (f.unwritten() < 1024 * 1024) {
                for (int i = 0; i < 2000; ++i) f.text(state);
                sent += 2000;
            }
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        }
        if (f.closed) {
            ++closedByServer;
            lastReason = QByteArray::number(f.closeCode) + " " + f.closeReason;
        }
    }
    std::printf("offered %ld messages in %.1f s (%.0f a second) over %ld connections, %ld closed by the server (%s)\n", sent,
                double(clock.elapsed()) / 1000, double(sent) * 1000 / double(std::max<qint64>(1, clock.elapsed())), connections,
                closedByServer, lastReason.constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.value(0) == "--flood-client") return floodClient(quint16(args.value(1).toInt()), args.value(2), args.value(3).toInt());
    if (args.size() < 3) {
        std::fprintf(stderr, "usage: server_attacks PATH-TO-tamberly-server CERT KEY [--only NAME] [--seconds S]\n");
        return 2;
    }
    Attack::serverPath = args.takeFirst();
    Attack::certFile = args.takeFirst();
    Attack::keyFile = args.takeFirst();
    QString only;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == "--only" && i + 1 < args.size()) only = args[++i];
        else if (args[i] == "--seconds" && i + 1 < args.size()) Attack::seconds = std::max(1, args[++i].toInt());
    }
    const std::vector<std::pair<QString, std::function<void()>>> attacks{
        {"unread-game", unreadGame}, {"fetching", fetching}, {"unread-sessions", unreadSessions}, {"unfinished", unfinished}, {"slots", squat},
        {"tls", tls},                {"guessing", guessing},              {"flood", flood},
        {"pings", Attack::pings},    {"rods", Attack::rods},              {"my-games", Attack::myGames},
        {"large-finishes", Attack::largeFinishes}};
    for (const auto& [name, run] : attacks)
        if (only.isEmpty() || only == name) run();
    return 0;
}
