// A WebSocket client that puts on the wire exactly what a test or a load
// tool asks for: from a chosen loopback address (127.0.0.2, 127.0.0.3...
// all reach the server, which counts each as another computer), frames of
// any shape, and reading only while told to, so that a peer that never
// reads can be played. Plain text over TCP, or TLS trusting given
// certificates.
#pragma once

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

#include <functional>
#include <memory>
#include <vector>

class RawWs {
public:
    struct Options {
        QString from = "127.0.0.1";    // local address
        bool reading = true;           // false: nothing is read after the upgrade
        int receiveBuffer = 0;         // the kernel's receive buffer (0: the system's)
        bool upgrade = true;           // false: TCP (and TLS) only, nothing sent
        QList<QSslCertificate> tls;    // non-empty: TLS, trusting these
    };

    RawWs(quint16 port, Options options) : options_(std::move(options)) {
        if (!options_.tls.isEmpty()) {
            auto* tls = new QSslSocket;
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.setCaCertificates(options_.tls);
            tls->setSslConfiguration(config);
            socket_.reset(tls);
            QObject::connect(tls, &QSslSocket::encrypted, [this] { sendUpgrade(); });
        } else {
            socket_ = std::make_unique<QTcpSocket>();
            QObject::connect(socket_.get(), &QTcpSocket::connected, [this] { sendUpgrade(); });
        }
        QObject::connect(socket_.get(), &QTcpSocket::readyRead, [this] { read(); });
        QObject::connect(socket_.get(), &QTcpSocket::disconnected, [this] { closed = true; });
        QObject::connect(socket_.get(), &QTcpSocket::errorOccurred, [this] {
            if (socket_->state() == QAbstractSocket::UnconnectedState) closed = true;
        });
        socket_->bind(QHostAddress(options_.from));
        if (options_.receiveBuffer > 0) socket_->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, options_.receiveBuffer);
        if (auto* tls = qobject_cast<QSslSocket*>(socket_.get())) tls->connectToHostEncrypted("127.0.0.1", port);
        else socket_->connectToHost(QHostAddress::LocalHost, port);
    }

    // A frame as the client sends it (masked); the last `withheld` bytes of
    // it are never sent, for a message that stops just before its end.
    void frame(quint8 opcode, const QByteArray& payload, bool fin = true, qsizetype withheld = 0) {
        QByteArray f;
        f += char((fin ? 0x80 : 0) | opcode);
        const quint64 n = quint64(payload.size());
        if (n < 126) {
            f += char(0x80 | n);
        } else if (n <= 0xffff) {
            f += char(0x80 | 126);
            f += char(n >> 8);
            f += char(n & 0xff);
        } else {
            f += char(0x80 | 127);
            for (int shift = 56; shift >= 0; shift -= 8) f += char((n >> shift) & 0xff);
        }
        const quint32 maskWord = QRandomGenerator::global()->generate();
        const char mask[4] = {char(maskWord), char(maskWord >> 8), char(maskWord >> 16), char(maskWord >> 24)};
        f.append(mask, 4);
        const qsizetype at = f.size();
        f += payload;
        for (qsizetype k = 0; k < payload.size(); ++k) f[at + k] = char(f[at + k] ^ mask[k & 3]);
        socket_->write(f.constData(), f.size() - withheld);
    }
    void text(const QByteArray& utf8) { frame(0x1, utf8); }
    void ping() { frame(0x9, QByteArray()); }

    bool open() const { return upgraded && !closed; }
    QTcpSocket& socket() { return *socket_; }
    qint64 unwritten() const { return socket_->bytesToWrite(); }

    bool connectedTcp() const { return socket_->state() == QAbstractSocket::ConnectedState; }
    bool upgraded = false;
    bool closed = false;
    int closeCode = -1;
    QByteArray closeReason;
    std::vector<QByteArray> texts;
    std::function<void(const QByteArray&)> onText;

private:
    void sendUpgrade() {
        if (!options_.upgrade) return;
        QByteArray nonce(16, '\0');
        for (char& c : nonce) c = char(QRandomGenerator::global()->bounded(256));
        key_ = nonce.toBase64();
        socket_->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                       "Sec-WebSocket-Key: " + key_ + "\r\nSec-WebSocket-Version: 13\r\n\r\n");
    }

    void read() {
        if (upgraded && !options_.reading) return;
        in_ += socket_->readAll();
        if (!upgraded) {
            const qsizetype end = in_.indexOf("\r\n\r\n");
            if (end < 0) return;
            upgraded = in_.startsWith("HTTP/1.1 101");
            in_.remove(0, end + 4);
            if (!upgraded) return;
            if (!options_.reading) {
                // From here on the kernel's buffers fill and the server's writes stall.
                socket_->setReadBufferSize(1);
                return;
            }
        }
        for (;;) {
            if (in_.size() < 2) return;
            const auto* h = reinterpret_cast<const unsigned char*>(in_.constData());
            quint64 n = h[1] & 0x7f;
            qsizetype size = 2;
            if (n == 126) size = 4;
            else if (n == 127) size = 10;
            if (in_.size() < size) return;
            if (n == 126) n = quint64(h[2]) << 8 | h[3];
            else if (n == 127) {
                n = 0;
                for (int k = 0; k < 8; ++k) n = n << 8 | h[2 + k];
            }
            if (quint64(in_.size() - size) < n) return;
            const quint8 opcode = h[0] & 0x0f;
            QByteArray payload = in_.mid(size, qsizetype(n));
            in_.remove(0, size + qsizetype(n));
            if (opcode == 0x1) {
                texts.push_back(payload);
                if (onText) onText(payload);
            } else if (opcode == 0x8) {
                closeCode = payload.size() >= 2 ? (quint8(payload[0]) << 8 | quint8(payload[1])) : 1005;
                closeReason = payload.mid(2);
            }
        }
    }

    Options options_;
    std::unique_ptr<QTcpSocket> socket_;
    QByteArray in_, key_;
};
