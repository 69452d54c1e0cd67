// What the attacks on a real tamberly-server process share: a fresh server
// with two accounts (ann, a creator, and friend), one-shot requests from a
// friend, attackers' loopback addresses, and the report of what the server
// held.
#pragma once

#include "load_helpers.h"
#include "tests/net/raw_ws.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSslCertificate>
#include <QTemporaryDir>
#include <QWebSocket>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace Attack {

inline QString serverPath, certFile, keyFile;
inline int seconds = 20;

inline QString attacker(int i) { return QString("127.0.%1.%2").arg(1 + i / 250).arg(2 + i % 250); }

inline void wait(int ms) { Load::waitFor([] { return false; }, ms); }

struct Percentiles {
    std::vector<double> v;
    QString text() {
        if (v.empty()) return "none";
        std::sort(v.begin(), v.end());
        auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
        return QString("p50 %1 ms, p99 %2 ms, max %3 ms (%4)").arg(at(0.5), 0, 'f', 1).arg(at(0.99), 0, 'f', 1).arg(v.back(), 0, 'f', 1).arg(v.size());
    }
};

// A fresh server with two accounts (ann, a creator, and friend).
struct Server {
    QTemporaryDir dir;
    QProcess process;
    QString url;
    int port = 0;
    bool tls = false;
    // `seed` may write to the database before the server opens it.
    explicit Server(bool withTls = false, const std::function<void(const QString& db)>& seed = {}) : tls(withTls) {
        const QString db = dir.filePath("load.sqlite");
        for (auto [name, creator] : {std::pair{"ann", true}, std::pair{"friend", false}}) {
            QProcess add;
            QStringList args{"add-user", name, "--db", db};
            if (creator) args << "--creator";
            add.start(serverPath, args);
            add.write(QByteArray(name) + " password\n");
            add.closeWriteChannel();
            add.waitForFinished(60000);
        }
        if (seed) seed(db);
        QStringList args{"--port", "0", "--db", db};
        if (tls) args << "--tls-cert" << certFile << "--tls-key" << keyFile;
        process.start(serverPath, args);
        QByteArray said;
        if (!Load::waitFor([&] { return (said += process.readAllStandardError()).contains("listening on"); }, 20000)) {
            std::fprintf(stderr, "server_attacks: the server did not start: %s\n", said.constData());
            std::exit(1);
        }
        const QByteArray scheme = tls ? "wss://" : "ws://";
        const QByteArray rest = said.mid(said.indexOf(scheme) + scheme.size()).trimmed();
        port = rest.mid(rest.lastIndexOf(':') + 1).toInt();
        url = QString::fromUtf8(scheme) + QString("127.0.0.1:%1").arg(port);
    }
    ~Server() {
        process.terminate();
        process.waitForFinished(10000);
    }
    qint64 pid() const { return process.processId(); }
    double peakMiB() const { return Load::memoryMiB(pid(), "VmHWM:"); }
    double residentMiB() const { return Load::memoryMiB(pid(), "VmRSS:"); }
    bool alive() const { return process.state() == QProcess::Running; }
};

inline QList<QSslCertificate> trusted() { return QSslCertificate::fromPath(certFile); }

// One request on a fresh QWebSocket from 127.0.0.1: the reply, and how long it took.
struct Asked {
    QString reply;
    double ms = -1;
};
inline Asked ask(const QString& url, const QByteArray& text, int timeoutMs = 30000) {
    QWebSocket socket;
    socket.setOutgoingFrameSize(QWebSocket::maxOutgoingFrameSize());
    if (url.startsWith("wss")) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.setCaCertificates(trusted());
        socket.setSslConfiguration(ssl);
    }
    Asked a;
    QElapsedTimer clock;
    clock.start();
    QObject::connect(&socket, &QWebSocket::connected, [&] { socket.sendTextMessage(QString::fromUtf8(text)); });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& m) {
        a.reply = m;
        a.ms = double(clock.nsecsElapsed()) / 1e6;
    });
    socket.open(QUrl(url));
    Load::waitFor([&] { return a.ms >= 0; }, timeoutMs);
    if (a.ms < 0) a.reply = QString("no answer (%1)").arg(socket.closeReason().isEmpty() ? socket.errorString() : socket.closeReason());
    return a;
}

inline QString tokenOf(const QString& url, const char* name) {
    Asked a = ask(url, QByteArray("{\"type\":\"login\",\"name\":\"") + name + "\",\"pass\":\"" + name + " password\"}");
    return QJsonDocument::fromJson(a.reply.toUtf8()).object().value("token").toString();
}

inline QByteArray bigMapJson(size_t bytes) {
    QByteArray parts;
    parts.reserve(qsizetype(bytes) + 200);
    for (int i = 1; size_t(parts.size()) < bytes; ++i) {
        if (i > 1) parts += ',';
        // Short parts: the server stores them in full, about three times as long.
        parts += QString("{\"p\":[%1,%2,%3],\"s\":[4,1.2,2]}").arg(i % 150 - 75).arg(double(i / 150) * 1.2 + 0.6).arg(i % 7).toUtf8();
    }
    return "{\"v\":2,\"name\":\"Big\",\"spawn\":[0,0,0],\"parts\":[" + parts + "],\"folders\":[]}";
}

inline void report(Server& s) {
    const QByteArray said = s.process.readAllStandardError();
    if (!said.isEmpty()) std::printf("  the server said: %s\n", said.left(2000).constData());
    std::printf("  server peak memory %.1f MiB, resident now %.1f MiB%s\n", s.peakMiB(), s.residentMiB(), s.alive() ? "" : " (the server died)");
    std::fflush(stdout);
}

}  // namespace Attack
