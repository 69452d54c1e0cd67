// Load on a real tamberly-server process, as a local process could put it:
//   server_load PATH-TO-tamberly-server
// 1. flood: one client pipelines 20 wrong logins while another sends "me"
//    every 20 ms; the other's latencies while the flood lasts;
// 2. idle: 500 sockets opened and left quiet, then one request;
// 3. sequential: 2,000 requests one after another, a connection each (as the
//    studio asks);
// 4. parallel: 200 clients at once, a request each.
// Prints p50/p99/max latency of each and the server's peak memory (VmHWM).
#include "load_helpers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

namespace {

QString url;

void report(const char* what, std::vector<double> ms) {
    if (ms.empty()) return (void)std::printf("%-11s no answers\n", what);
    std::sort(ms.begin(), ms.end());
    auto at = [&](double q) { return ms[std::min(ms.size() - 1, size_t(q * double(ms.size())))]; };
    std::printf("%-11s %5zu answers  p50 %7.2f ms  p99 %7.2f ms  max %7.2f ms\n", what, ms.size(), at(0.5), at(0.99), ms.back());
}

// One request on a fresh connection; the time from opening to the reply.
struct OneShot {
    QWebSocket socket;
    QElapsedTimer clock;
    double ms = -1;
    explicit OneShot(const QString& text) {
        QObject::connect(&socket, &QWebSocket::connected, [this, text] { socket.sendTextMessage(text); });
        QObject::connect(&socket, &QWebSocket::textMessageReceived, [this](const QString&) {
            ms = double(clock.nsecsElapsed()) / 1e6;
            socket.close();
        });
        clock.start();
        socket.open(QUrl(url));
    }
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: server_load PATH-TO-tamberly-server\n");
        return 2;
    }
    QTemporaryDir dir;
    const QString db = dir.filePath("load.sqlite");
    QProcess add;
    add.start(argv[1], {"add-user", "ann", "--db", db});
    add.write("ann password\n");
    add.closeWriteChannel();
    add.waitForFinished();
    const int port = 30000 + int(QCoreApplication::applicationPid() % 20000);
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedOutputChannel);
    server.start(argv[1], {"--port", QString::number(port), "--db", db});
    QByteArray said;
    if (!Load::waitFor([&] { return (said += server.readAllStandardError()).contains("listening on"); }, 10000)) {
        std::fprintf(stderr, "server_load: the server did not start: %s\n", said.constData());
        return 1;
    }
    url = QString("ws://127.0.0.1:%1").arg(port);
    const QString me = R"({"type":"me","token":"x"})";

    // 1. flood
    {
        QWebSocket flood;
        int floodReplies = 0;
        QObject::connect(&flood, &QWebSocket::textMessageReceived, [&](const QString&) { ++floodReplies; });
        flood.open(QUrl(url));
        Load::waitFor([&] { return flood.state() == QAbstractSocket::ConnectedState; }, 5000);
        QWebSocket other;
        QElapsedTimer clock;
        std::vector<double> latencies;
        bool waiting = false;
        QObject::connect(&other, &QWebSocket::textMessageReceived, [&](const QString&) {
            latencies.push_back(double(clock.nsecsElapsed()) / 1e6);
            waiting = false;
        });
        other.open(QUrl(url));
        Load::waitFor([&] { return other.state() == QAbstractSocket::ConnectedState; }, 5000);
        for (int i = 0; i < 20; ++i) flood.sendTextMessage(QString(R"({"type":"login","name":"ann","pass":"wrong %1"})").arg(i));
        QElapsedTimer total;
        total.start();
        QTimer ask;
        QObject::connect(&ask, &QTimer::timeout, [&] {
            if (waiting) return;
            waiting = true;
            clock.start();
            other.sendTextMessage(me);
        });
        ask.start(20);
        Load::waitFor([&] { return floodReplies == 20; }, 120000);
        ask.stop();
        std::printf("flood: 20 wrong logins answered in %.2f s\n", double(total.elapsed()) / 1000);
        report("  other me", latencies);
    }
    // 2. idle
    {
        std::vector<std::unique_ptr<QWebSocket>> idle;
        int open = 0, closed = 0;
        for (int i = 0; i < 500; ++i) {
            auto s = std::make_unique<QWebSocket>();
            QObject::connect(s.get(), &QWebSocket::connected, [&] { ++open; });
            QObject::connect(s.get(), &QWebSocket::disconnected, [&] { ++closed; });
            s->open(QUrl(url));
            idle.push_back(std::move(s));
        }
        Load::waitFor([&] { return open == 500; }, 20000);
        Load::waitFor([&] { return false; }, 1000);  // let refusals arrive
        OneShot probe(me);
        bool refused = false;
        QObject::connect(&probe.socket, &QWebSocket::disconnected, [&] { refused = probe.ms < 0; });
        Load::waitFor([&] { return probe.ms >= 0 || refused; }, 10000);
        std::printf("idle: 500 sockets opened: %d connected, %d closed by the server at once\n", open, closed);
        if (refused) std::printf("  one more   refused while the cap is full (%s)\n", qPrintable(probe.socket.closeReason()));
        else report("  one more", probe.ms >= 0 ? std::vector<double>{probe.ms} : std::vector<double>{});
    }
    Load::waitFor([&] { return false; }, 1500);  // the idle sockets are gone
    // 3. sequential
    {
        std::vector<double> latencies;
        for (int i = 0; i < 2000; ++i) {
            OneShot one(me);
            Load::waitFor([&] { return one.ms >= 0; }, 10000);
            if (one.ms >= 0) latencies.push_back(one.ms);
        }
        report("sequential", latencies);
    }
    // 4. parallel
    {
        std::vector<std::unique_ptr<OneShot>> clients;
        for (int i = 0; i < 200; ++i) clients.push_back(std::make_unique<OneShot>(me));
        Load::waitFor([&] { return std::all_of(clients.begin(), clients.end(), [](const auto& c) { return c->ms >= 0; }); }, 30000);
        std::vector<double> latencies;
        for (const auto& c : clients)
            if (c->ms >= 0) latencies.push_back(c->ms);
        report("parallel", latencies);
    }
    std::printf("server peak memory (VmHWM): %.1f MiB\n", Load::memoryMiB(server.processId(), "VmHWM:"));
    server.terminate();
    server.waitForFinished();
    return 0;
}
