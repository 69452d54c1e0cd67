// What the update tests share: a small HTTPS server on loopback whose
// certificate only the test trusts, minisign keys made by the minisign
// command, and a way to run a command and keep its output.
#pragma once

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <map>
#include <optional>
#include <string>

namespace UpdateTest {

QByteArray run(const QString& program, const QStringList& arguments) {
    QProcess p;
    p.start(program, arguments);
    p.waitForFinished(30000);
    return p.readAllStandardOutput() + p.readAllStandardError();
}


// A certificate and key for 127.0.0.1 and localhost, made by openssl in
// `dir`: the server's configuration, and a client's that trusts only it.
inline std::optional<std::pair<QSslConfiguration, QSslConfiguration>> testTls(const QTemporaryDir& dir) {
    run("openssl", {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
                    dir.filePath("tls.key"), "-out", dir.filePath("tls.crt"), "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost"});
    QFile crt(dir.filePath("tls.crt")), key(dir.filePath("tls.key"));
    if (!crt.open(QIODevice::ReadOnly) || !key.open(QIODevice::ReadOnly)) return std::nullopt;
    QSslCertificate certificate(&crt, QSsl::Pem);
    QSslKey privateKey(&key, QSsl::Ec, QSsl::Pem);
    if (certificate.isNull() || privateKey.isNull()) return std::nullopt;
    QSslConfiguration server = QSslConfiguration::defaultConfiguration();
    server.setLocalCertificate(certificate);
    server.setPrivateKey(privateKey);
    QSslConfiguration client = QSslConfiguration::defaultConfiguration();
    client.setCaCertificates({certificate});
    return std::pair{server, client};
}

// A throwaway minisign key pair NAME.pub / NAME.sec in `dir`; the Base64 of
// the public-key file, as the updater takes it.
inline std::string minisignKey(const QTemporaryDir& dir, const QString& name) {
    run("minisign", {"-G", "-W", "-f", "-p", dir.filePath(name + ".pub"), "-s", dir.filePath(name + ".sec")});
    QFile pub(dir.filePath(name + ".pub"));
    if (!pub.open(QIODevice::ReadOnly)) return {};
    return pub.readAll().toBase64().toStdString();
}

// The Base64 of the signature file minisign makes for `bytes`.
inline std::string minisignSign(const QTemporaryDir& dir, const QByteArray& bytes, const QString& trusted,
                                const QString& key, bool legacy = false) {
    QFile out(dir.filePath("payload"));
    out.open(QIODevice::WriteOnly | QIODevice::Truncate);
    out.write(bytes);
    out.close();
    QFile::remove(dir.filePath("payload.minisig"));
    QStringList args{"-S", "-s", dir.filePath(key + ".sec"), "-m", dir.filePath("payload"), "-t", trusted};
    if (legacy) args << "-l";
    run("minisign", args);
    QFile sig(dir.filePath("payload.minisig"));
    sig.open(QIODevice::ReadOnly);
    return sig.readAll().toBase64().toStdString();
}

// One route a path: a status and a body, or no answer at all.
struct Route {
    int status = 200;
    QByteArray body;
    bool hang = false;
    bool endless = false;  // the body goes on for ever (no length given)
};

class HttpsServer : public QObject {
public:
    HttpsServer(const QSslConfiguration& tls) {
        server_.setSslConfiguration(tls);
        connect(&server_, &QTcpServer::pendingConnectionAvailable, this, [this] {
            while (QTcpSocket* socket = server_.nextPendingConnection()) {
                auto* buffer = new QByteArray;
                connect(socket, &QObject::destroyed, [buffer] { delete buffer; });
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
                    *buffer += socket->readAll();
                    if (!buffer->contains("\r\n\r\n")) return;
                    QList<QByteArray> lines = buffer->split('\n');
                    QByteArray path = lines[0].split(' ').value(1);
                    for (const QByteArray& line : lines)
                        if (line.toLower().startsWith("accept:")) accepts[path] = line.mid(7).trimmed();
                    Route route = routes.count(path) ? routes[path] : Route{404, "missing"};
                    if (route.hang) return;
                    if (route.endless) {
                        socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
                        // A TLS socket encrypts at once: what waits is in its encrypted buffer.
                        auto more = [socket] {
                            auto* tls = static_cast<QSslSocket*>(socket);
                            if (tls->bytesToWrite() + tls->encryptedBytesToWrite() < 1 << 20) socket->write(QByteArray(256 * 1024, 'z'));
                        };
                        connect(socket, &QTcpSocket::bytesWritten, socket, more);
                        more();
                        return;
                    }
                    socket->write("HTTP/1.1 " + QByteArray::number(route.status) + " X\r\nContent-Length: " +
                                  QByteArray::number(route.body.size()) + "\r\nConnection: close\r\n\r\n" + route.body);
                    socket->disconnectFromHost();
                });
            }
        });
        server_.listen(QHostAddress::LocalHost);
    }
    QString url(const QString& path) const { return QString("https://127.0.0.1:%1%2").arg(server_.serverPort()).arg(path); }

    std::map<QByteArray, Route> routes;
    std::map<QByteArray, QByteArray> accepts;

private:
    QSslServer server_;
};

}  // namespace UpdateTest
