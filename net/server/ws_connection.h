// One server-side WebSocket connection (RFC 6455) over a TCP or TLS socket,
// with every byte it holds accounted for. The game server speaks to clients
// it does not trust, so this class, not the socket library, decides what is
// read and kept:
// - the socket's read buffer is one chunk; payload moves from it into the
//   message being received as it arrives, and the message may only grow
//   with the owner's consent (`grow`), so unfinished messages cost exactly
//   their bytes and no more;
// - a new message is admitted or skipped by the owner (`admit`) from its
//   first frame header on, before any of it is unmasked, kept or parsed;
// - replies wait in a queue that is handed to the socket one chunk at a
//   time, so a large reply shared by many connections is held once; a
//   "latest" slot holds one message that a newer one replaces while it
//   waits (a players list nobody read yet is worth nothing);
// - pings are counted like messages (`admitControl`) and answered by one
//   pong at most: a newer ping replaces the pong still waiting, as RFC 6455
//   allows, so a peer that pings and never reads holds a frame, not a queue;
// - the HTTP upgrade request is bounded and answered here; a browser's
//   upgrade is taken only from the server's own origin (a request without
//   an Origin header, as programs send, is taken as before), and a plain
//   GET or HEAD is handed to `onPage` for one response, after which the
//   connection ends.
// The owner deletes the object (deleteLater) after `closed`.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QTcpSocket>

#include <deque>
#include <optional>
#include <functional>

namespace GameServer {

struct HttpRequest {
    QByteArray method;   // "GET", "HEAD", …
    QByteArray target;   // "/games/brick-park"
    QList<QByteArray> headerLines;
    bool secure = false;  // over TLS
    QByteArray header(const QByteArray& lowerName) const;
};

class WsConnection : public QObject {
    Q_OBJECT
public:
    // What the owner says when a message wants to grow to `bytes`.
    // Wait: not now; nothing more is read until resumeInput.
    enum class Growth { Ok, TooLarge, Busy, Wait };

    static constexpr qint64 READ_CHUNK = 64 * 1024;
    static constexpr qint64 HEADER_LIMIT = 8 * 1024;

    // Takes the socket (connected, or a TLS socket still in its handshake).
    explicit WsConnection(QTcpSocket* socket, QObject* parent = nullptr);
    ~WsConnection() override;

    // Hooks, set by the owner before the first event.
    std::function<void()> onOpen;                         // the upgrade went through
    std::function<bool()> admit;                          // a data message begins; false skips it whole
    std::function<bool()> admitControl;                   // a ping or pong came; false leaves it unanswered
    // The message being received would hold `bytes` (more than the free
    // part); `sofar` is what it holds now.
    std::function<Growth(qint64 bytes, const QByteArray& sofar)> grow;
    std::function<void(const QByteArray& utf8)> onText;   // a whole text message, valid UTF-8
    std::function<void()> onBinary;                       // a whole binary message (its bytes are not kept)
    std::function<void()> onClosed;                       // the socket is gone; called once
    std::function<void()> onWritten;                      // the socket took some of what was queued
    // A plain HTTP request (no upgrade): the whole response to send. Unset:
    // 400 Bad Request.
    std::function<QByteArray(const HttpRequest&)> onPage;

    // Queues a text message. `shared` payloads (cached replies) are not
    // copied: the queue keeps a reference and feeds the socket from it.
    void sendText(const QByteArray& utf8);
    // The latest-only slot: replaces a message that has not started to go out.
    void sendLatest(const QByteArray& utf8);
    // Sends a close frame after what is queued, then ends the connection.
    void close(quint16 code, const QByteArray& reason);
    // Ends the connection now, dropping what is queued.
    void abort();

    // A message announced larger than this is refused from its frame
    // header on; up to `free` bytes a message grows without asking.
    void setMessageLimits(qint64 maxMessage, qint64 freeBytes) {
        maxMessage_ = maxMessage;
        freeBytes_ = freeBytes;
    }

    // Bytes queued here (own queue, slot) plus what the socket still holds.
    qint64 unsentBytes() const;
    // Whether queued messages are waiting here, not yet handed to the socket.
    bool backlogged() const { return !queue_.empty() || !latest_.isEmpty(); }
    // While paused no input is read: the peer's sending stalls in TCP.
    void setPaused(bool paused);
    // Reading again after a growth that had to wait.
    void resumeInput();
    bool isOpen() const { return state_ == State::Open; }
    QHostAddress peerAddress() const;
    qint64 messageBytes() const { return message_.size(); }
    QTcpSocket* socket() const { return socket_; }

private:
    enum class State { Upgrading, Open, Closing, Gone };
    struct Outgoing {
        QByteArray bytes;
        qsizetype sent = 0;
        bool startsFrame = false;  // a frame's header: a pong may go out before it
    };

    void readInput();
    void readUpgrade();
    void readFrames();
    // Consumes frame bytes from in_; false when more input is needed.
    bool step();
    void finishMessage();
    void control(quint8 opcode, const QByteArray& payload);
    void fail(quint16 code, const char* reason);
    void queueFrame(quint8 opcode, const QByteArray& payload);
    void pump();
    void written();
    void gone();
    qint64 socketHeld() const;

    QPointer<QTcpSocket> socket_;
    State state_ = State::Upgrading;
    bool paused_ = false;
    bool waitingRoom_ = false;  // a message's growth had to wait
    bool reading_ = false;     // inside readInput (no re-entry)
    bool closeAfterSend_ = false;
    QByteArray in_;            // raw input (at most a chunk and a header)
    qsizetype at_ = 0;         // how much of in_ is consumed

    // The frame being read.
    bool inFrame_ = false;
    quint8 opcode_ = 0;
    bool fin_ = false;
    quint64 remaining_ = 0;    // payload bytes still to come
    quint8 mask_[4] = {};
    quint64 maskAt_ = 0;
    QByteArray control_;       // a control frame's payload

    // The message being received.
    bool inMessage_ = false;
    bool skipping_ = false;
    bool binary_ = false;
    QByteArray message_;
    qint64 maxMessage_ = 64 * 1024;
    qint64 freeBytes_ = 64 * 1024;

    std::deque<Outgoing> queue_;
    QByteArray latest_;
    std::optional<QByteArray> pong_;  // the answer to the latest ping, not yet handed on
};

// The handshake answer's key (exposed for tests).
QByteArray acceptKey(const QByteArray& clientKey);
// Whether bytes are well-formed UTF-8 (no surrogates, no overlong forms).
bool validUtf8(const QByteArray& bytes);

}  // namespace GameServer
