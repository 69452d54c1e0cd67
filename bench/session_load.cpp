// Play sessions under load on a real tamberly-server process:
//   session_load PATH-TO-tamberly-server [--clients N] [--games M] [--seconds S]
// N simulated players (default 200) log in, join M games (default 10, the
// players dealt out in turn) and each report a walk in a circle 20 times a
// second for S seconds (default 60), as the game client does on a course
// (each state with the step of the player's run). Prints the
// server's share of one core and its memory over the run, the players lists
// each client received per second, and whether any client ever saw a player
// of another game (exit 1 if so, or if a client never got online).
#include "load_helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <numeric>
#include <unordered_map>
#include <vector>

namespace {

struct Client {
    QWebSocket socket;
    int game = 0;
    double id = -1;
    bool online = false;
    long players = 0;      // players lists received while measuring
    long entries = 0;      // entries in them
    long strangers = 0;    // entries of players of another game
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        std::fprintf(stderr, "usage: session_load PATH-TO-tamberly-server [--clients N] [--games M] [--seconds S]\n");
        return 2;
    }
    const QString serverPath = args.takeFirst();
    int clientCount = 200, gameCount = 10, seconds = 60;
    for (int i = 0; i + 1 < args.size(); i += 2) {
        int value = args[i + 1].toInt();
        if (args[i] == "--clients") clientCount = value;
        else if (args[i] == "--games") gameCount = value;
        else if (args[i] == "--seconds") seconds = value;
    }
    if (clientCount < 1 || gameCount < 1 || seconds < 1) {
        std::fprintf(stderr, "session_load: counts are whole numbers from 1\n");
        return 2;
    }

    QTemporaryDir dir;
    const QString db = dir.filePath("load.sqlite");
    QProcess add;
    add.start(serverPath, {"add-user", "player", "--db", db});
    add.write("player password\n");
    add.closeWriteChannel();
    add.waitForFinished();
    QProcess server;
    // Every simulated player comes from this one address.
    server.start(serverPath, {"--port", "0", "--db", db, "--per-address", QString::number(clientCount + 8)});
    QByteArray said;
    if (!Load::waitFor([&] { return (said += server.readAllStandardError()).contains("listening on"); }, 10000)) {
        std::fprintf(stderr, "session_load: the server did not start: %s\n", said.constData());
        return 1;
    }
    const QString url = "ws://" + QString::fromUtf8(said.mid(said.indexOf("ws://") + 5).trimmed());

    // One login; every client uses its token (each connection is its own player).
    QString token;
    {
        QWebSocket login;
        QObject::connect(&login, &QWebSocket::connected, [&] {
            login.sendTextMessage(R"({"type":"login","name":"player","pass":"player password"})");
        });
        QObject::connect(&login, &QWebSocket::textMessageReceived, [&](const QString& m) {
            token = QJsonDocument::fromJson(m.toUtf8()).object().value("token").toString();
        });
        login.open(QUrl(url));
        if (!Load::waitFor([&] { return !token.isEmpty(); }, 30000)) {
            std::fprintf(stderr, "session_load: could not log in\n");
            return 1;
        }
    }

    std::vector<std::unique_ptr<Client>> clients;
    std::unordered_map<long long, int> gameOf;  // player id -> game
    bool measuring = false;
    for (int i = 0; i < clientCount; ++i) {
        auto c = std::make_unique<Client>();
        c->game = i % gameCount;
        Client* client = c.get();
        QObject::connect(&client->socket, &QWebSocket::connected, [client, token] {
            client->socket.sendTextMessage(QString(R"({"type":"token","token":"%1"})").arg(token));
        });
        QObject::connect(&client->socket, &QWebSocket::textMessageReceived, [client, &gameOf, &measuring](const QString& m) {
            QJsonObject msg = QJsonDocument::fromJson(m.toUtf8()).object();
            const QString type = msg.value("type").toString();
            if (type == "auth" && msg.value("ok").toBool()) {
                client->id = msg.value("id").toDouble();
                gameOf[(long long)client->id] = client->game;
                client->socket.sendTextMessage(QString(R"({"type":"join","game":"game-%1"})").arg(client->game));
                client->online = true;
            } else if (type == "players" && measuring) {
                ++client->players;
                for (const QJsonValue& e : msg.value("list").toArray()) {
                    ++client->entries;
                    auto it = gameOf.find((long long)e.toArray().at(0).toDouble());
                    if (it == gameOf.end() || it->second != client->game) ++client->strangers;
                }
            }
        });
        client->socket.open(QUrl(url));
        clients.push_back(std::move(c));
    }
    if (!Load::waitFor([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->online; }); }, 60000)) {
        std::fprintf(stderr, "session_load: not every client got online\n");
        return 1;
    }

    // Every client reports 20 times a second, spread over each 50 ms.
    QElapsedTimer clock;
    clock.start();
    int turn = 0;
    QTimer report;
    report.setTimerType(Qt::PreciseTimer);
    QObject::connect(&report, &QTimer::timeout, [&] {
        const double t = double(clock.elapsed()) / 1000;
        for (size_t i = size_t(turn); i < clients.size(); i += 5) {
            const double a = t * 0.8 + double(i);
            const double x = std::round(std::cos(a) * 2000) / 100, z = std::round(std::sin(a) * 2000) / 100;
            // On a run since the start, as a player on a course reports it:
            // the steps played so far (60 a second) and the run's number.
            const long step = long(t * 60) + 1;
            clients[i]->socket.sendTextMessage(QString(R"({"type":"state","s":[%1,1.2,%2,%3,1,0],"k":%4,"r":0})")
                                                   .arg(x)
                                                   .arg(z)
                                                   .arg(std::round(a * 100) / 100)
                                                   .arg(step));
        }
        turn = (turn + 1) % 5;
    });
    report.start(10);
    Load::waitFor([] { return false; }, 2000);  // settled

    const long long ticks0 = Load::cpuTicks(server.processId());
    measuring = true;
    QElapsedTimer run;
    run.start();
    Load::waitFor([] { return false; }, seconds * 1000);
    measuring = false;
    const double elapsed = double(run.elapsed()) / 1000;
    const long long ticks1 = Load::cpuTicks(server.processId());

    std::vector<double> rates;
    long strangers = 0, entries = 0;
    for (const auto& c : clients) {
        rates.push_back(double(c->players) / elapsed);
        strangers += c->strangers;
        entries += c->entries;
    }
    std::sort(rates.begin(), rates.end());
    const double cpu = double(ticks1 - ticks0) / double(sysconf(_SC_CLK_TCK)) / elapsed * 100;
    std::printf("%d clients in %d games for %.1f s\n", clientCount, gameCount, elapsed);
    std::printf("server CPU: %.1f %% of one core\n", cpu);
    std::printf("server memory: %.1f MiB resident at the end, %.1f MiB at most\n", Load::memoryMiB(server.processId(), "VmRSS:"),
                Load::memoryMiB(server.processId(), "VmHWM:"));
    std::printf("players lists per client per second: min %.1f, median %.1f, max %.1f (%.1f entries a list)\n",
                rates.front(), rates[rates.size() / 2], rates.back(),
                double(entries) / std::max(1.0, double(std::accumulate(clients.begin(), clients.end(), 0L,
                                                                     [](long s, const auto& c) { return s + c->players; }))));
    std::printf("entries of players of another game: %ld\n", strangers);
    server.terminate();
    server.waitForFinished();
    return strangers == 0 ? 0 : 1;
}
