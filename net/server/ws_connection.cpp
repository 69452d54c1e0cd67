#include "net/server/ws_connection.h"

#include <QCryptographicHash>
#include <QHostAddress>
#include <QMetaObject>
#include <QSslSocket>

#include <algorithm>
#include <cstring>
#include <limits>

namespace GameServer {

namespace {

constexpr quint8 OP_CONTINUATION = 0x0, OP_TEXT = 0x1, OP_BINARY = 0x2, OP_CLOSE = 0x8, OP_PING = 0x9, OP_PONG = 0xA;
constexpr qint64 WRITE_AHEAD = 64 * 1024;  // bytes handed to the socket before it drains

// 0x80 marks the frame as final, since a message is sent as one frame; servers send no mask.
// Length 300 becomes 126, 1, 44, and 70000 becomes 127 and eight bytes, highest first.
QByteArray frameHeader(quint8 opcode, quint64 length) {
    QByteArray h;
    h += char(0x80 | opcode);
    if (length < 126) {
        h += char(length);
    } else if (length <= 0xffff) {
        h += char(126);
        h += char(length >> 8);
        h += char(length & 0xff);
    } else {
        h += char(127);
        for (int shift = 56; shift >= 0; shift -= 8) h += char((length >> shift) & 0xff);
    }
    return h;
}

// The value of a header line, or empty.
QByteArray headerValue(const QList<QByteArray>& lines, const QByteArray& name) {
    // name has to be lower case, as just the line's side is lowered. Trimming also removes the
    // carriage return left from splitting at line feeds.
    for (const QByteArray& line : lines) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && line.left(colon).trimmed().toLower() == name) return line.mid(colon + 1).trimmed();
    }
    return {};
}

bool hasToken(const QByteArray& value, const QByteArray& token) {
    for (const QByteArray& part : value.split(','))
        if (part.trimmed().toLower() == token) return true;
    return false;
}

// Whether a browser's Origin names this server as the request reached it:
// its scheme and the Host it asked for.
bool sameOrigin(const QByteArray& origin, const QByteArray& host, bool secure) {
    return !host.isEmpty() && origin.toLower() == (secure ? "https://" : "http://") + host.toLower();
}

}  // namespace

QByteArray HttpRequest::header(const QByteArray& lowerName) const { return headerValue(headerLines, lowerName); }

// The fixed text comes from the WebSocket standard. The key goes in as the client wrote it, not
// decoded; with anything else the client would refuse the connection.
QByteArray acceptKey(const QByteArray& clientKey) {
    return QCryptographicHash::hash(clientKey + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11", QCryptographicHash::Sha1).toBase64();
}

bool validUtf8(const QByteArray& bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        // Plain ASCII runs, eight bytes at a time.
        while (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, s + i, 8);
            if (word & 0x8080808080808080ull) break;
            i += 8;
        }
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        unsigned lowest;
        // 0xc0 and 0xc1 could only begin overlong forms, and bytes above 0xf4 only values past
        // 0x10ffff, so neither starts a character.
        if (c >= 0xc2 && c <= 0xdf) extra = 1, lowest = 0x80;
        else if (c >= 0xe0 && c <= 0xef) extra = 2, lowest = 0x800;
        else if (c >= 0xf0 && c <= 0xf4) extra = 3, lowest = 0x10000;
        else return false;
        if (i + extra >= n) return false;
        // Keeps the lead byte's payload bits: five, four or three of them. C3 A9 gives 3, then 3 *
        // 64 + 41 = 233.
        unsigned code = c & (0x3f >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char d = s[i + k];
            if ((d & 0xc0) != 0x80) return false;
            code = (code << 6) | (d & 0x3f);
        }
        // Refuses overlong forms (E0 80 80 would be 0, below 0x800), values past the Unicode range
        // and surrogates.
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) return false;
        i += extra + 1;
    }
    return true;
}

WsConnection::WsConnection(QTcpSocket* socket, QObject* parent) : QObject(parent), socket_(socket) {
    socket->setParent(this);
    // With a bounded buffer Qt stops reading while the connection is paused, so TCP slows the
    // sender down instead of memory filling up.
    socket->setReadBufferSize(READ_CHUNK);
    connect(socket, &QIODevice::readyRead, this, &WsConnection::readInput);
    connect(socket, &QIODevice::bytesWritten, this, &WsConnection::written);
    // socketHeld counts encrypted bytes too, so pump has to run again when those leave, not just
    // when plain bytes do.
    if (auto* tls = qobject_cast<QSslSocket*>(socket))
        connect(tls, &QSslSocket::encryptedBytesWritten, this, &WsConnection::written);
    connect(socket, &QAbstractSocket::disconnected, this, &WsConnection::gone);
    // An error may end the connection without a disconnected signal; gone ignores the second call
    // if both come.
    connect(socket, &QAbstractSocket::errorOccurred, this, [this] {
        if (socket_ && socket_->state() == QAbstractSocket::UnconnectedState) gone();
    });
}

WsConnection::~WsConnection() {
    if (socket_) {
        // Signals are cut first, so abort cannot call back into an object that is being destroyed.
        socket_->disconnect(this);
        socket_->abort();
    }
}

QHostAddress WsConnection::peerAddress() const { return socket_ ? socket_->peerAddress() : QHostAddress(); }

void WsConnection::setPaused(bool paused) {
    if (paused_ == paused) return;
    paused_ = paused;
    // Input that arrived while paused is read on the next turn.
    if (!paused_) QMetaObject::invokeMethod(this, &WsConnection::readInput, Qt::QueuedConnection);
}

void WsConnection::readInput() {
    // A callback may lead back here through resumeInput; reading_ turns that inner call away, and
    // the check at the end continues the work.
    if (reading_ || !socket_ || state_ == State::Gone) return;
    reading_ = true;
    if (!paused_ && !waitingRoom_) {
        // First what is left of the last chunk (a pause may have stopped it
        // halfway), then one more chunk: a connection that sends without
        // pause leaves the event loop to everyone else between chunks.
        if (state_ == State::Open && at_ < in_.size()) readFrames();
        // A frame header is at most 14 bytes, so up to 16 unread bytes may be part of one; they
        // move to the front and the next chunk is added.
        if (!paused_ && !waitingRoom_ && state_ != State::Gone && (state_ == State::Upgrading || at_ + 16 >= in_.size()) &&
            socket_->bytesAvailable() > 0) {
            in_.remove(0, at_);
            at_ = 0;
            in_ += socket_->read(READ_CHUNK + 16 - in_.size());
            if (state_ == State::Upgrading) readUpgrade();
            if (state_ == State::Open) readFrames();
        }
        if (state_ == State::Closing && socket_) {
            // Nothing more is read once a close is under way.
            in_.clear();
            at_ = 0;
            socket_->readAll();
        }
    }
    reading_ = false;
    // Qt gives no new readyRead for bytes that already wait, so a further turn is queued by hand.
    if (!paused_ && !waitingRoom_ && socket_ && state_ != State::Gone &&
        (socket_->bytesAvailable() > 0 || (state_ == State::Open && at_ + 16 < in_.size())))
        QMetaObject::invokeMethod(this, &WsConnection::readInput, Qt::QueuedConnection);
}

void WsConnection::readUpgrade() {
    const qsizetype end = in_.indexOf("\r\n\r\n");
    if (end < 0) {
        if (in_.size() > HEADER_LIMIT) {
            socket_->write("HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n");
            state_ = State::Closing;
            socket_->disconnectFromHost();
        }
        return;
    }
    if (end > HEADER_LIMIT) {
        socket_->write("HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\n\r\n");
        state_ = State::Closing;
        socket_->disconnectFromHost();
        return;
    }
    const QList<QByteArray> lines = in_.left(end).split('\n');
    in_.remove(0, end + 4);
    const QList<QByteArray> request = lines.value(0).trimmed().split(' ');
    const QByteArray key = headerValue(lines, "sec-websocket-key");
    const bool upgrade = request.size() == 3 && request[0] == "GET" && request[2].startsWith("HTTP/1.1") &&
                         hasToken(headerValue(lines, "upgrade"), "websocket") &&
                         hasToken(headerValue(lines, "connection"), "upgrade") &&
                         QByteArray::fromBase64(key).size() == 16;
    const bool secure = qobject_cast<QSslSocket*>(socket_.data()) != nullptr;
    if (!upgrade) {
        const bool plain = request.size() == 3 && request[2].startsWith("HTTP/1.") &&
                           !hasToken(headerValue(lines, "upgrade"), "websocket");
        socket_->write(plain && onPage ? onPage(HttpRequest{request[0], request[1], lines, secure})
                                       : QByteArray("HTTP/1.1 400 Bad Request\r\nConnection: close\r\n\r\n"));
        state_ = State::Closing;
        socket_->disconnectFromHost();
        return;
    }
    // A page elsewhere may not open a connection to this server in its
    // visitor's name.
    const QByteArray origin = headerValue(lines, "origin");
    if (!origin.isEmpty() && !sameOrigin(origin, headerValue(lines, "host"), secure)) {
        socket_->write("HTTP/1.1 403 Forbidden\r\nConnection: close\r\n\r\n");
        state_ = State::Closing;
        socket_->disconnectFromHost();
        return;
    }
    if (headerValue(lines, "sec-websocket-version") != "13") {
        socket_->write("HTTP/1.1 426 Upgrade Required\r\nSec-WebSocket-Version: 13\r\nConnection: close\r\n\r\n");
        state_ = State::Closing;
        socket_->disconnectFromHost();
        return;
    }
    socket_->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                   "Sec-WebSocket-Accept: " + acceptKey(key) + "\r\n\r\n");
    state_ = State::Open;
    if (onOpen) onOpen();
}

void WsConnection::readFrames() {
    while (state_ == State::Open && !paused_ && !waitingRoom_ && step()) {
    }
}

void WsConnection::resumeInput() {
    if (!waitingRoom_) return;
    waitingRoom_ = false;
    readInput();
}

// Reads one frame, or as much of its payload as has come; true asks for another call. inFrame_,
// remaining_ and maskAt_ carry a half-read payload over to later calls.
bool WsConnection::step() {
    if (!inFrame_) {
        if (in_.size() - at_ < 2) return false;
        const auto* h = reinterpret_cast<const unsigned char*>(in_.constData() + at_);
        const bool fin = h[0] & 0x80;
        const quint8 opcode = h[0] & 0x0f;
        const bool masked = h[1] & 0x80;
        quint64 length = h[1] & 0x7f;
        qsizetype size = 2;
        if (length == 126) size += 2;
        else if (length == 127) size += 8;
        if (masked) size += 4;
        // Nothing is acted on until the whole header is there, so a header read again from its
        // start does not call admit twice.
        if (in_.size() - at_ < size) return false;
        if (h[0] & 0x70) return fail(1002, "Extensions are not supported."), false;
        if (!masked) return fail(1002, "Client frames must be masked."), false;
        if (length == 126) length = quint64(h[2]) << 8 | h[3];
        else if (length == 127) {
            length = 0;
            for (int k = 0; k < 8; ++k) length = length << 8 | h[2 + k];
            // The standard keeps the top bit zero. The size check below also caps the length at
            // 2^62, so the signed sum cannot overflow.
            if (length >> 63) return fail(1002, "Bad frame length."), false;
        }
        std::memcpy(mask_, h + size - 4, 4);
        const bool isControl = opcode & 0x8;
        if (isControl) {
            if (opcode != OP_CLOSE && opcode != OP_PING && opcode != OP_PONG) return fail(1002, "Unknown opcode."), false;
            if (!fin || length > 125) return fail(1002, "Bad control frame."), false;
        } else if (opcode == OP_CONTINUATION) {
            if (!inMessage_) return fail(1002, "Continuation without a message."), false;
        } else if (opcode == OP_TEXT || opcode == OP_BINARY) {
            if (inMessage_) return fail(1002, "A new message inside a message."), false;
            inMessage_ = true;
            binary_ = opcode == OP_BINARY;
            message_.clear();
            // Admitted or skipped before a byte of it is kept.
            skipping_ = admit && !admit();
            // admit may have closed the connection, which empties in_ and makes h invalid.
            if (state_ != State::Open) return false;
        } else {
            return fail(1002, "Unknown opcode."), false;
        }
        // Refused from the header on: nothing of it is read.
        if (!isControl && message_.size() + qint64(std::min<quint64>(length, quint64(1) << 62)) > maxMessage_)
            return fail(1009, "The message is too large."), false;
        at_ += size;
        inFrame_ = true;
        opcode_ = opcode;
        fin_ = fin;
        remaining_ = length;
        maskAt_ = 0;
        control_.clear();
    }
    // Payload, as much as has come.
    qsizetype take = qsizetype(std::min<quint64>(remaining_, quint64(in_.size() - at_)));
    const bool isControl = opcode_ & 0x8;
    // Binary and skipped messages are read past without being stored, so message_ stays empty for
    // them.
    const bool keep = isControl || (!skipping_ && !binary_);
    if (take > 0 && keep && !isControl) {
        // Up to freeBytes a message grows freely; past it the owner decides,
        // and first sees exactly the free part.
        const qint64 have = message_.size();
        if (have < freeBytes_ && have + take > freeBytes_) take = qsizetype(freeBytes_ - have);
        if (have + take > freeBytes_ && grow) {
            switch (grow(have + take, message_)) {
            case Growth::Ok: break;
            case Growth::TooLarge: return fail(1009, "The message is too large."), false;
            case Growth::Busy: return fail(1013, "The server is busy. Try again later."), false;
            case Growth::Wait:
                // None of these bytes has been consumed yet, so after resumeInput they come up
                // again and grow is asked anew.
                waitingRoom_ = true;
                return false;
            }
            if (state_ != State::Open) return false;
        }
    }
    if (take > 0) {
        if (keep) {
            QByteArray& into = isControl ? control_ : message_;
            const qsizetype at = into.size();
            into.append(in_.constData() + at_, take);
            char* p = into.data() + at;
            // maskAt_ counts from the start of the frame, across chunks: if 5 bytes came before,
            // the next one uses mask_[1].
            for (qsizetype k = 0; k < take; ++k) p[k] = char(p[k] ^ mask_[(maskAt_ + quint64(k)) & 3]);
        }
        maskAt_ += quint64(take);
        remaining_ -= quint64(take);
        at_ += take;
    }
    if (remaining_ > 0) return false;
    inFrame_ = false;
    // Control frames may arrive between the parts of a message, which is why they fill control_
    // and leave message_ and inMessage_ alone.
    if (opcode_ & 0x8) {
        control(opcode_, control_);
        return state_ == State::Open;
    }
    if (fin_) finishMessage();
    return state_ == State::Open;
}

void WsConnection::finishMessage() {
    inMessage_ = false;
    QByteArray message;
    message.swap(message_);
    if (skipping_) {
        skipping_ = false;
        return;
    }
    if (binary_) {
        if (onBinary) onBinary();
        return;
    }
    // Checked on the whole message, because a character may be split between two frames.
    if (!validUtf8(message)) return fail(1007, "Text must be UTF-8.");
    if (onText) onText(message);
}

void WsConnection::control(quint8 opcode, const QByteArray& payload) {
    if (opcode == OP_PING || opcode == OP_PONG) {
        if (admitControl && !admitControl()) return;
        if (opcode == OP_PONG || state_ != State::Open) return;
        pong_ = payload;
        pump();
    } else if (opcode == OP_CLOSE) {
        // Answered with the peer's code, then the connection ends.
        QByteArray answer = payload.size() >= 2 ? payload.left(2) : QByteArray();
        queueFrame(OP_CLOSE, answer);
        state_ = State::Closing;
        closeAfterSend_ = true;
        pump();
    }
}

void WsConnection::fail(quint16 code, const char* reason) {
    close(code, QByteArray(reason));
}

void WsConnection::queueFrame(quint8 opcode, const QByteArray& payload) {
    if (!socket_ || state_ == State::Gone) return;
    // Header and payload go as two pieces, so a shared payload is never copied.
    queue_.push_back({frameHeader(opcode, quint64(payload.size())), 0, true});
    if (!payload.isEmpty()) queue_.push_back({payload});
}

void WsConnection::sendText(const QByteArray& utf8) {
    if (state_ != State::Open) return;
    queueFrame(OP_TEXT, utf8);
    pump();
}

// Overwrites a text that still waits, so a slow receiver gets the newest one instead of a backlog.
// It goes out once queue_ is empty; an empty text counts as none.
void WsConnection::sendLatest(const QByteArray& utf8) {
    if (state_ != State::Open) return;
    latest_ = utf8;
    pump();
}

void WsConnection::close(quint16 code, const QByteArray& reason) {
    if (!socket_ || state_ == State::Gone) return;
    if (state_ == State::Upgrading) {
        // No WebSocket yet: the TCP connection simply ends.
        state_ = State::Closing;
        socket_->disconnectFromHost();
        return;
    }
    if (state_ == State::Closing) return;
    // pump disconnects only when latest_ is empty too, so a waiting text must not hold up the
    // close.
    latest_.clear();
    QByteArray payload;
    // The code goes high byte first: 1002 becomes 3 and 234. With up to 123 bytes of reason the
    // payload stays within the 125 a control frame may have.
    payload += char(code >> 8);
    payload += char(code & 0xff);
    payload += reason.left(123);
    queueFrame(OP_CLOSE, payload);
    state_ = State::Closing;
    closeAfterSend_ = true;
    in_.clear();
    at_ = 0;
    pump();
}

void WsConnection::abort() {
    queue_.clear();
    latest_.clear();
    pong_.reset();
    if (socket_) socket_->abort();
    gone();
}

qint64 WsConnection::socketHeld() const {
    if (!socket_) return 0;
    qint64 n = socket_->bytesToWrite();
    // A TLS socket encrypts at once and keeps the result in its own buffer.
    if (auto* tls = qobject_cast<QSslSocket*>(socket_.data())) n += tls->encryptedBytesToWrite();
    return n;
}

qint64 WsConnection::unsentBytes() const {
    qint64 n = latest_.size() + (pong_ ? 2 + pong_->size() : 0);
    for (const Outgoing& o : queue_) n += o.bytes.size() - o.sent;
    return n + socketHeld();
}

void WsConnection::pump() {
    if (!socket_ || state_ == State::Gone || state_ == State::Upgrading) return;
    while (socketHeld() < WRITE_AHEAD) {
        // A pong goes out between frames, never inside one.
        if (pong_ && !closeAfterSend_ && (queue_.empty() || (queue_.front().startsFrame && queue_.front().sent == 0))) {
            const QByteArray frame = frameHeader(OP_PONG, quint64(pong_->size())) + *pong_;
            pong_.reset();
            if (socket_->write(frame) != frame.size()) break;
            continue;
        }
        if (queue_.empty()) {
            if (latest_.isEmpty() || closeAfterSend_) break;
            QByteArray payload;
            payload.swap(latest_);
            queueFrame(OP_TEXT, payload);
            continue;
        }
        Outgoing& front = queue_.front();
        const qsizetype n = std::min<qsizetype>(front.bytes.size() - front.sent, WRITE_AHEAD);
        const qint64 written = socket_->write(front.bytes.constData() + front.sent, n);
        if (written <= 0) break;
        front.sent += written;
        if (front.sent == front.bytes.size()) queue_.pop_front();
    }
    if (queue_.empty() && latest_.isEmpty()) {
        if (closeAfterSend_) {
            pong_.reset();
            closeAfterSend_ = false;
            socket_->disconnectFromHost();
            return;
        }
    }
}

void WsConnection::written() {
    pump();
    if (state_ != State::Gone && onWritten) onWritten();
}

void WsConnection::gone() {
    if (state_ == State::Gone) return;
    state_ = State::Gone;
    queue_.clear();
    latest_.clear();
    pong_.reset();
    message_.clear();
    in_.clear();
    if (onClosed) onClosed();
}

}  // namespace GameServer
