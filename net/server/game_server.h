// The local game server: answers the studio's one-shot requests (me, login,
// logout, myGames, publish, game, times) over WebSocket, on 127.0.0.1 unless told
// otherwise. Each text message is one request and gets one reply, in order.
// A connection that logs in with a `token` message becomes a play session
// (sessions.h).
//
// It is meant to be opened to a network, so every peer is taken as hostile
// and everything a peer can make it hold has a bound:
// - connections: a total, a share per address, a deadline for the TLS
//   handshake and the upgrade together, an idle time that only real requests
//   restart (ws_connection.h does the protocol with bounded buffers);
// - input: a message is small (64 KiB) unless it is a publish request whose
//   leading fields carry a valid token; the bytes of large messages come out
//   of one server-wide budget, a budget per address and one per account (a
//   message that does not fit waits, unread, for room), and must be whole
//   within a deadline;
// - output: a connection is not read while its replies wait unsent; the
//   reply to `game` is shared between connections; a play session gets the
//   newest players list instead of a queue; a connection whose output stalls
//   is closed;
// - rates: messages (pings too) are counted before they are parsed, and a connection
//   that keeps sending past its rate is closed; the bytes of large replies
//   (`game`, `myGames`, ghosts) come out of a budget per address, and those
//   replies are kept ready (by game, by account) until a publish changes
//   them; failed logins delay further tries per address and per account, and
//   each address hashes one password at a time.
#pragma once

#include "engine/registries.h"
#include "engine/run.h"
#include "net/server/login_throttle.h"
#include "net/server/reply_cache.h"
#include "net/server/server_store.h"
#include "net/server/sessions.h"
#include "net/server/website.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>

#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <unordered_map>
#include <variant>

class QTcpSocket;

namespace GameServer {

class Listener;
class WsConnection;

inline constexpr qint64 MAX_MESSAGE = 8 * 1024 * 1024;
inline constexpr qint64 REPLY_CACHE_BYTES = 64 * 1024 * 1024;  // each of the kept `game` and `myGames` replies
inline constexpr size_t NAME_LIMIT = 16, PASSWORD_LIMIT = 64, PASSWORD_MINIMUM = 8, TITLE_LIMIT = 40, DESCRIPTION_LIMIT = 300;

// A login's slow half: checking the password (Argon2id, about half a second)
// runs away from the event loop with this, then finishLogin answers.
struct LoginWork {
    std::optional<PasswordRecord> record;
    std::string name;  // as asked for, known or not
    std::string password;
    bool signup = false;  // a new account's: its password is hashed to be stored
};

// What the one-shot requests may take of the store, set by the server's owner.
struct RequestLimits {
    // Bytes of maps a `myGames` reply carries, newest game first; the games
    // past it are listed without their map (the studio asks for it with
    // `game` when one is opened), and only the maps sent are read.
    int64_t myGamesMapBytes = 16 * 1024 * 1024;
    size_t creatorGames = 100;                    // games one account may publish
    int64_t creatorBytes = 256LL * 1024 * 1024;   // bytes their maps may take together, as stored
    // Whether visitors may make accounts (`signup`, tamberly-server
    // --signup): not creators, with add-user's rules for names and
    // passwords.
    bool signup = false;
};

// The reply to one request text, or the login to finish.
std::variant<Engine::Json, LoginWork> beginRequest(ServerStore& store, std::string_view text, const RequestLimits& limits = {});
std::variant<Engine::Json, LoginWork> beginRequest(ServerStore& store, const Engine::Json& request, const RequestLimits& limits = {});
Engine::Json finishLogin(ServerStore& store, const LoginWork& work, bool verified);
// A sign-up's answer once its password is hashed (`hash` empty: hashing
// failed): the new account logged in, or why not.
Engine::Json finishSignup(ServerStore& store, const LoginWork& work, const std::string& hash);
// What is wrong with a name for a new account, or nothing.
std::optional<std::string> nameProblem(const std::string& name);
// The reply to one request text, all on the calling thread.
Engine::Json handleRequest(ServerStore& store, std::string_view text, const RequestLimits& limits = {});
// The `game` reply as JSON text, built from the stored map without reading
// it into a tree more than once.
std::string gameReplyText(ServerStore& store, const std::string& slug);
// The `myGames` reply of an account as JSON text, the same way, with at
// most `mapBytes` of maps.
std::string myGamesReplyText(ServerStore& store, int64_t account, int64_t mapBytes);
// A game's ten best times, best first, as the `times` replies give them:
// [{"name": …, "time": …}, …], the names cleaned to one line.
Engine::Json bestTimesList(const ServerStore& store, const std::string& slug);
// The token of a request whose leading text-valued fields say
// "type":"publish" and give a "token", read from the start of its text
// (which may be cut anywhere after them); empty when there is none.
std::string publishTokenOf(std::string_view start);
// The `"key":"text"` fields at the start of an object, up to the first value
// that is not plain text (escaped texts are left out; a repeated key keeps
// its last value).
std::map<std::string, std::string> leadingTextFields(std::string_view start);

// A finished run checked against the published map (`storedMap`, as
// stored). The finish message says `"rate": RUN_RATE` and gives the run's
// `"steps"` (engine/run.h stepsToJson), one input an update from the spawn
// or the last restart, with at most Run::STANDING_KEPT standing before the
// first move. It is replayed with the shipped character within a budget of
// work, and its time must be the replay's. It must also have been played:
// its steps cannot have come faster than real time since the player joined
// (give or take `slack` seconds), and with `live`, the positions the player
// reported at steps of the run (LiveSample) must be the replay's to within
// `tolerance` studs, at least every LIVE_GAP steps of it.
inline constexpr int32_t LIVE_GAP = 4 * LIVE_STRIDE;
struct RunRules {
    size_t maxSteps = Engine::RUN_MAX_FRAMES;
    uint64_t workPerStep = Engine::RUN_WORK_PER_STEP;  // a check's budget an update (Player::work)
    double slack = 2;                                  // seconds a run may seem to come faster than real time
    bool live = true;
    double tolerance = 0.05;
};
// What the server heard of the player while they played.
struct LiveRecord {
    std::vector<LiveSample> samples;
    int64_t joinedMs = 0, arrivedMs = 0;  // when they joined, when the finish came
};
struct RunCheck {
    std::string error;   // empty: the run counts
    double time = 0;
    std::string steps;   // the steps to the finish, as JSON text
    std::string digest;  // of those steps: the same run twice has the same one
    int64_t clock = 0;   // the world clock at the first step
};
RunCheck checkRun(const std::string& storedMap, std::string_view message, const Engine::Registries& character,
                  const RunRules& rules = {}, const LiveRecord& live = {});

// What the server lets peers take.
struct ServerLimits {
    qint64 maxMessage = MAX_MESSAGE;        // bytes of a request; up to twice that is read to be refused in words
    qint64 smallMessage = 64 * 1024;        // a request without a valid publish token
    qint64 inputBudget = 96 * 1024 * 1024;  // bytes of large requests being received, all connections together
    qint64 addressInputBudget = 24 * 1024 * 1024;  // the same for one address
    qint64 accountInputBudget = 8 * 1024 * 1024;   // the same for one account, however many addresses it uses
    int messageMs = 60000;                  // a large request must be whole this long after it passed its free part
    int idleMs = 60000;                     // a connection without requests this long is closed
    int handshakeMs = 10000;                // TLS handshake and upgrade request together
    int maxConnections = 256;               // more are refused ("Too many connections.")
    int maxPerAddress = 16;                 // connections from one address (IPv6: one /64)
    int sendBuffer = 0;                     // the kernel's send buffer of a connection (0: the system's)
    int sessionIdleMs = 300000;             // the idle time of a play session
    int sessionMessage = 4096;              // bytes of a session message
    double sessionRate = 60;                // session messages a second (burst as many)
    double requestRate = 20;                // one-shot requests a second on one connection (burst 64)
    qint64 outputBudget = 256 * 1024;       // unsent bytes past which a connection is not read (a session: is closed)
    int stallMs = 30000;                    // a connection whose unsent output does not move this long is closed
    // Bytes of `game`, `myGames` and ghost replies sent to one address: a
    // budget refilled at this rate, up to `replyBurst` (0: as many of the
    // largest replies as `maxPerAddress`, so that everyone behind one router
    // may open the same game at once).
    double replyBytesPerMinute = 32.0 * 1024 * 1024;
    double replyBurst = 0;
    int broadcastMs = 50;                   // players lists this often
    int tokenCheckMs = 5000;                // play sessions' tokens checked again this often
    int maxHashing = 32;                    // passwords being checked or waiting, all addresses together
    double signupsPerHour = 3;              // accounts one address may make (burst as many)
    // Visitors may play under a guest name without an account (--guests):
    // their finishes are not kept and they cannot chat.
    bool guests = false;
    // Finished runs: a play session sends its steps, the server replays them.
    RunRules runs;
    qint64 runMessage = 4 * 1024 * 1024;    // bytes of a finish message (its log)
    double finishesPerMinute = 6;           // per player (burst 3)
    int maxVerifying = 8;                   // runs being replayed or waiting, all games together
    LoginLimits login;
    SessionLimits session;
    RequestLimits requests;
};

class Server : public QObject {
    Q_OBJECT
public:
    // With `tls`, the server speaks wss:// only.
    // `character`: the registries whose character runs are replayed with
    // (the shipped one, as the players have it).
    explicit Server(ServerStore& store, ServerLimits limits = {}, const QSslConfiguration* tls = nullptr,
                    QObject* parent = nullptr, Engine::Registries character = {});
    ~Server() override;
    bool listen(quint16 port, const QHostAddress& address = QHostAddress::LocalHost);
    Website& website() { return website_; }
    quint16 port() const;
    QString errorString() const;
    size_t connectionCount() const { return connections_.size(); }
    const Sessions& sessions() const { return sessions_; }

    // What the server holds for its peers right now (tests and load tools).
    struct Held {
        qint64 input = 0;       // bytes of requests being received past their free part
        qint64 unsent = 0;      // replies queued or in socket buffers, shared ones counted once a connection
        size_t cachedReplies = 0;
        int checking = 0;       // runs being checked or waiting for the checker
    };
    Held held() const;
    // Passwords hashed since the start.
    uint64_t hashesStarted() const { return hashesStarted_; }
    // Runs replayed since the start.
    uint64_t runsVerified() const { return runsVerified_; }
    // Rounds of housekeeping (dropped connections, forgotten addresses) so far.
    uint64_t housekeepings() const { return housekeepings_; }
    // The pool runs are checked on (one thread): a test may hold it up to
    // see what waits for it.
    QThreadPool& checker() { return verifying_; }

private:
    struct Connection;
    struct AddressShare {
        int connections = 0;
        qint64 input = 0;
        RateLimit replyBytes;
        int hashing = 0;                           // hashes under way (at most one)
        int verifying = 0;                         // runs being checked (at most one)
        RateLimit signups;                         // accounts made from here
        std::deque<Sessions::ConnectionId> waiting;  // logins waiting for it
    };

    void accept(QTcpSocket* socket);
    void refuse(WsConnection* ws, const char* reason);
    bool evictHandshake(const QString& address);
    bool admit(Connection& c);
    bool admitControl(Connection& c);
    int growInput(Connection& c, qint64 bytes, const QByteArray& sofar);
    void releaseInput(Connection& c);
    void received(Connection& c, const QByteArray& text);
    void request(Connection& c, const Engine::Json& msg);
    void startLogin(Connection& c, LoginWork work);
    bool refuseThrottled(Connection& c, const std::string& name);
    void loginDone(Connection& c);
    void hashNext(const QString& address);
    void reply(Connection& c, const Engine::Json& answer);
    void replyText(Connection& c, const QByteArray& text);
    void afterWrite(Connection& c);
    void tokenLogin(Connection& c, const Engine::Json& msg);
    void closeSessionsOf(const std::string& tokenHash);
    void finishRun(Connection& c, const QByteArray& message);
    void refuseRun(Connection& c, const std::string& error, bool retry = false);
    void sendTimes(Connection& c);
    void sendGhost(Connection& c);
    void rememberGhost(const std::string& game, const std::string& digest);
    bool ghostSent(const std::string& game, const std::string& digest) const;
    QByteArray timesText(const std::string& game);
    void housekeeping();
    void drop(Sessions::ConnectionId id);
    Connection* find(Sessions::ConnectionId id);
    QByteArray cachedGameReply(const std::string& slug);
    QByteArray cachedMyGamesReply(int64_t account);
    bool spendReply(Connection& c, qint64 bytes);
    int64_t now() const { return clock_.elapsed(); }

    ServerStore& store_;
    ServerLimits limits_;
    std::optional<QSslConfiguration> tls_;
    std::unique_ptr<Listener> listener_;
    std::unordered_map<Sessions::ConnectionId, std::unique_ptr<Connection>> connections_;
    std::unordered_map<QString, AddressShare> addresses_;
    std::unordered_map<int64_t, qint64> accountInput_;  // large requests' bytes by account
    int refusing_ = 0;
    qint64 input_ = 0;
    std::set<Sessions::ConnectionId> waitingInput_;  // large requests waiting for room in the budgets
    Sessions::ConnectionId nextId_ = 1;
    Sessions sessions_;
    LoginThrottle throttle_;
    QTimer broadcast_, sweep_;
    uint64_t housekeepings_ = 0;
    int64_t lastTokenCheck_ = 0;
    int64_t lastTokenSweep_ = -1;
    QElapsedTimer clock_;
    QThreadPool hashing_, verifying_;
    Engine::Registries character_;
    int verifyingCount_ = 0;
    std::unordered_map<int64_t, int> verifyingAccounts_;  // runs being checked by account (at most one each)
    uint64_t runsVerified_ = 0;
    int hashingCount_ = 0;
    uint64_t hashesStarted_ = 0;
    // `game` replies by slug, `myGames` replies by account.
    ReplyCache gameReplies_{REPLY_CACHE_BYTES}, myGamesReplies_{REPLY_CACHE_BYTES};
    std::unordered_map<std::string, std::deque<std::string>> ghostsSent_;  // digests of ghosts sent, by game
    Website website_{store_};
    // `times` messages by game, dropped when a record or the map changes.
    std::unordered_map<std::string, QByteArray> timesCache_;
};

// The key under which an address's connections are counted: IPv4 as it is
// (also when mapped into IPv6), IPv6 by its /64 network.
QString addressKey(const QHostAddress& address);

}  // namespace GameServer
