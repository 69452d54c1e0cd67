// The website under 200 browsers at once, on a real tamberly-server process:
//   page_load PATH-TO-tamberly-server SITE-DIR MAP
// Each browser opens the front page, the game's page and its player page,
// and fetches what the player loads (its scripts, style sheet and program,
// Brotli-compressed, as a browser takes them) and the game's map: nine
// requests, one connection each, as a browser without a cache. All 200 come
// from loopback, so the server is started with --per-address 256 (they
// stand for 200 homes). Prints the statuses, the bytes, the wall time, the
// server's CPU time and its memory, at rest and at its peak.
#include "engine/map.h"
#include "load_helpers.h"
#include "net/server/server_store.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <unistd.h>

#include <cstdio>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr int BROWSERS = 200;

// One browser's visit: its requests one after another, each on its own
// connection.
struct Visit {
    QList<QByteArray> paths;
    int next = 0;
    std::unique_ptr<QTcpSocket> socket;
    QByteArray reply;
    std::map<int, int> statuses;
    qint64 bytes = 0;
    bool done = false;
    quint16 port = 0;

    void request() {
        if (next == paths.size()) {
            done = true;
            return;
        }
        socket = std::make_unique<QTcpSocket>();
        reply.clear();
        QObject::connect(socket.get(), &QTcpSocket::readyRead, [this] { reply += socket->readAll(); });
        QObject::connect(socket.get(), &QTcpSocket::disconnected, [this] {
            reply += socket->readAll();
            ++statuses[reply.mid(9, 3).toInt()];
            bytes += reply.size();
            socket.release()->deleteLater();
            ++next;
            request();
        });
        QObject::connect(socket.get(), &QTcpSocket::errorOccurred, [this](QAbstractSocket::SocketError e) {
            if (e == QAbstractSocket::RemoteHostClosedError) return;  // the answer's end
            ++statuses[0];
            socket.release()->deleteLater();
            ++next;
            request();
        });
        socket->connectToHost(QHostAddress::LocalHost, port);
        socket->write("GET " + paths[next] + " HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port) +
                      "\r\nAccept-Encoding: gzip, deflate, br\r\n\r\n");
    }
};

// One request's body, waited for.
QByteArray fetch(quint16 port, const QByteArray& path) {
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    QByteArray all;
    Load::waitFor([&] {
        all += socket.readAll();
        return socket.state() == QAbstractSocket::UnconnectedState;
    }, 30000);
    all += socket.readAll();
    return all.mid(all.indexOf("\r\n\r\n") + 4);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 4) {
        std::fprintf(stderr, "usage: page_load PATH-TO-tamberly-server SITE-DIR MAP\n");
        return 2;
    }
    QFile mapFile(argv[3]);
    if (!mapFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "page_load: cannot read %s\n", argv[3]);
        return 1;
    }
    QTemporaryDir dir;
    const QString db = dir.filePath("load.sqlite");
    {
        GameServer::ServerStore store(db.toStdString());
        store.addUser("ann", "a long password", true);
        auto parsed = Engine::parseJson(mapFile.readAll().toStdString());
        const Engine::Map map = Engine::normalizeMap(std::get<Engine::Json>(parsed));
        store.saveGame({"demo", "Demo", "The example map", Engine::writeMap(map), store.checkPassword("ann", "a long password")->id});
    }
    const int port = 30000 + int(QCoreApplication::applicationPid() % 20000);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    server.start(argv[1], {"--port", QString::number(port), "--db", db, "--site", argv[2], "--per-address", "256"});
    QByteArray started;
    if (!Load::waitFor([&] {
            started += server.readAllStandardError();
            return started.contains("listening") || server.state() == QProcess::NotRunning;
        }, 30000) || server.state() == QProcess::NotRunning) {
        std::fprintf(stderr, "page_load: the server did not start: %s\n", started.constData());
        return 1;
    }
    const QByteArray player = fetch(quint16(port), "/play/demo");
    QList<QByteArray> paths{"/", "/games/demo", "/play/demo"};
    for (const auto& m : QRegularExpression("/static/[a-z_]+\\.[0-9a-f]{12}\\.[a-z]+").globalMatch(QString::fromUtf8(player)))
        paths << m.captured(0).toUtf8();
    paths << "/maps/demo.json";
    const double restMiB = Load::memoryMiB(server.processId(), "VmRSS:");
    const long long ticksBefore = Load::cpuTicks(server.processId());

    std::vector<std::unique_ptr<Visit>> visits;
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < BROWSERS; ++i) {
        auto visit = std::make_unique<Visit>();
        visit->paths = paths;
        visit->port = quint16(port);
        visit->request();
        visits.push_back(std::move(visit));
    }
    const bool finished = Load::waitFor([&] {
        for (const auto& v : visits)
            if (!v->done) return false;
        return true;
    }, 300000);
    const double wallMs = double(clock.elapsed());
    const long long ticks = Load::cpuTicks(server.processId()) - ticksBefore;
    std::map<int, int> statuses;
    qint64 bytes = 0;
    for (const auto& v : visits) {
        for (const auto& [status, n] : v->statuses) statuses[status] += n;
        bytes += v->bytes;
    }
    std::printf("%d browsers, %lld requests each%s\n", BROWSERS, (long long)paths.size(), finished ? "" : " (not all answered)");
    for (const auto& [status, n] : statuses) std::printf("  status %d: %d\n", status, n);
    std::printf("  bytes sent: %.1f MiB (%.0f KiB a browser)\n", double(bytes) / (1 << 20), double(bytes) / BROWSERS / 1024);
    std::printf("  wall time: %.0f ms\n", wallMs);
    std::printf("  server CPU: %.0f ms (%.2f ms a browser)\n", double(ticks) * 1000 / double(sysconf(_SC_CLK_TCK)),
                double(ticks) * 1000 / double(sysconf(_SC_CLK_TCK)) / BROWSERS);
    std::printf("  server memory: %.1f MiB at rest, %.1f MiB at its peak\n", restMiB, Load::memoryMiB(server.processId(), "VmHWM:"));
    server.terminate();
    server.waitForFinished(10000);
    return finished && statuses.size() == 1 && statuses.count(200) ? 0 : 1;
}
