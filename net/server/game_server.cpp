#include "net/server/game_server.h"

#include "engine/clean_text.h"
#include "engine/map.h"
#include "engine/run.h"
#include "engine/value_rules.h"
#include "net/server/listener.h"
#include "net/server/ws_connection.h"

#include <QMetaObject>
#include <QPointer>
#include <QSslSocket>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <array>
#include <cmath>

namespace GameServer {

namespace {

constexpr int REFUSING_MAX = 64;      // refusals being told at once; more are cut off
constexpr int REFUSAL_MS = 3000;
constexpr double REQUEST_BURST = 64;
constexpr size_t TIMES_CACHED = 1024;  // games whose best times are kept ready
constexpr int64_t TOKEN_SWEEP_MS = 3600 * 1000;
constexpr size_t GHOST_GAMES = 1024, GHOSTS_KEPT = 16;  // ghosts remembered: games, and ghosts a game

Engine::Json fail(const char* error) {
    return Engine::Json(Engine::Json::Object{{"ok", Engine::Json(false)}, {"error", Engine::Json(error)}});
}

// Puts "ok" in front, so a reply's success is the first thing in its text.
Engine::Json okWith(Engine::Json::Object fields) {
    fields.insert(fields.begin(), {"ok", Engine::Json(true)});
    return Engine::Json(std::move(fields));
}

// A missing key and a value that is not text both read as empty, so callers check for emptiness
// alone.
std::string text(const Engine::Json& request, const char* key) {
    const Engine::Json* v = request.find(key);
    return v && v->isString() ? v->asString() : std::string();
}

std::string trim(const std::string& s) { return std::string(Engine::trimSpace(s)); }

// Anything without a text type gives an empty string, which none of the type checks below accepts.
std::string typeOf(const Engine::Json& msg) {
    const Engine::Json* t = msg.isObject() ? msg.find("type") : nullptr;
    return t && t->isString() ? t->asString() : std::string();
}

bool isSessionType(const std::string& type) { return type == "token" || type == "join" || type == "state" || type == "chat"; }
// A session's requests about the game's runs, answered by the server itself.
bool isRunType(const std::string& type) { return type == "finish" || type == "times" || type == "ghost"; }
bool isRequestType(const std::string& type) {
    return type == "login" || type == "logout" || type == "me" || type == "myGames" || type == "publish" || type == "game" ||
           type == "times" || type == "signup";
}

QByteArray bytesOf(const std::string& s) { return QByteArray(s.data(), qsizetype(s.size())); }

}  // namespace

// --- requests ---------------------------------------------------------------

std::variant<Engine::Json, LoginWork> beginRequest(ServerStore& store, std::string_view message, const RequestLimits& limits) {
    if (message.size() > size_t(MAX_MESSAGE)) return fail("The request is too large.");
    auto parsed = Engine::parseJson(message);
    auto* request = std::get_if<Engine::Json>(&parsed);
    if (!request) return fail("The request is not valid JSON.");
    return beginRequest(store, *request, limits);
}

std::variant<Engine::Json, LoginWork> beginRequest(ServerStore& store, const Engine::Json& request, const RequestLimits& limits) {
    if (!request.isObject()) return fail("A request is a JSON object with a type.");
    const std::string type = text(request, "type");

    if (type == "login") {
        std::string name = text(request, "name"), pass = text(request, "pass");
        if (Engine::utf16Length(name) > NAME_LIMIT) return fail("A user name has at most 16 characters.");
        if (Engine::utf16Length(pass) > PASSWORD_LIMIT) return fail("A password has at most 64 characters.");
        return LoginWork{store.passwordRecord(name), name, pass};
    }
    if (type == "signup") {
        if (!limits.signup) return fail("Signing up is off on this server.");
        std::string name = text(request, "name"), pass = text(request, "pass");
        if (auto problem = nameProblem(name)) return fail(problem->c_str());
        const size_t length = Engine::utf16Length(pass);
        if (length < PASSWORD_MINIMUM || length > PASSWORD_LIMIT) return fail("A password has 8 to 64 characters.");
        if (store.passwordRecord(name)) return fail("That name is taken.");
        return LoginWork{std::nullopt, name, pass, true};
    }
    if (type == "game") {
        // A published game is open to anyone: the runtime fetches its map.
        std::string reply = gameReplyText(store, text(request, "slug"));
        auto parsed = Engine::parseJson(reply);
        return std::holds_alternative<Engine::Json>(parsed) ? std::get<Engine::Json>(parsed) : fail("No game is published under this name.");
    }
    if (type == "times") {
        // A published game's best times are as open as the game: its
        // creator's studio shows them.
        const std::string slug = text(request, "slug");
        if (!store.published(slug)) return fail("No game is published under this name.");
        return okWith({{"list", bestTimesList(store, slug)}});
    }
    if (type == "logout") {
        store.dropToken(text(request, "token"));
        return okWith({});
    }

    auto account = store.accountForToken(text(request, "token"));
    if (type == "me") {
        if (!account) return fail("Please log in again.");
        return okWith({{"name", Engine::Json(account->name)}, {"creator", Engine::Json(account->creator)}});
    }
    if (type == "myGames") {
        if (!account) return fail("Please log in again.");
        auto parsed = Engine::parseJson(myGamesReplyText(store, account->id, limits.myGamesMapBytes));
        return std::holds_alternative<Engine::Json>(parsed) ? std::get<Engine::Json>(parsed) : fail("The server could not read your games.");
    }
    if (type == "publish") {
        if (!account) return fail("Please log in again.");
        if (!account->creator) return fail("Only creators can publish games for now.");
        std::string title = trim(text(request, "title")), description = trim(text(request, "description"));
        if (title.empty()) return fail("Give your game a title.");
        if (Engine::utf16Length(title) > TITLE_LIMIT) return fail("A title has at most 40 characters.");
        if (Engine::utf16Length(description) > DESCRIPTION_LIMIT) return fail("A description has at most 300 characters.");
        const Engine::Json* map = request.find("map");
        if (!map || !map->isObject()) return fail("The game's map is missing.");
        std::string slug = text(request, "slug");
        if (!slug.empty()) {
            auto existing = store.game(slug);
            if (existing && existing->owner != account->id) return fail("This game belongs to someone else.");
            if (!existing) slug.clear();  // unknown: published as a new game
        }
        Engine::Map normalized = Engine::normalizeMap(*map);
        normalized.name = title;
        // A course's runs are replayed here within a budget a run on any
        // spot of it must fit.
        if (Engine::hasGoals(normalized)) {
            const Engine::StepCost cost = Engine::mapStepCost(normalized);
            if (cost.work > Engine::RUN_WORK_PER_STEP)
                return fail(("Runs on this course would be too slow to check: at one spot the character is within reach of " +
                             std::to_string(cost.turned + cost.solids) + " parts, " + std::to_string(cost.turned) +
                             " of them turned. Spread them out or use fewer there.").c_str());
        }
        std::string text = Engine::writeMap(normalized);
        // The account's quota, counting a republished game once, at its new size.
        size_t games = 1;
        int64_t bytes = int64_t(text.size());
        for (const GameSummary& g : store.summariesOf(account->id)) {
            if (g.slug == slug) continue;
            ++games;
            bytes += g.mapBytes;
        }
        if (games > limits.creatorGames)
            return fail(("You have published as many games as this server allows (" + std::to_string(limits.creatorGames) + ").").c_str());
        if (bytes > limits.creatorBytes)
            return fail(("Your games would take more room than this server allows (" +
                         std::to_string((limits.creatorBytes + 1024 * 1024 - 1) / (1024 * 1024)) + " MB).").c_str());
        if (slug.empty()) slug = store.newSlug(title);
        if (!store.saveGame({slug, title, description, std::move(text), account->id}))
            return fail("The server could not store the game right now.");
        return okWith({{"slug", Engine::Json(slug)}});
    }
    return fail("Unknown request.");
}

Engine::Json finishLogin(ServerStore& store, const LoginWork& work, bool verified) {
    // One answer for an unknown name and a wrong password, so the reply does not tell which it
    // was.
    if (!verified || !work.record) return fail("Wrong user name or password.");
    std::string token = store.newToken(work.record->account.id);
    if (token.empty()) return fail("The server could not log you in right now.");
    // The name is the stored account's, not the one typed.
    return okWith({{"token", Engine::Json(token)}, {"name", Engine::Json(work.record->account.name)}});
}

std::optional<std::string> nameProblem(const std::string& name) {
    if (name.empty() || Engine::utf16Length(name) > NAME_LIMIT) return "A user name has 1 to 16 characters.";
    if (Engine::unfitForName(name))
        return "A user name may not hold control, invisible or direction characters, other spaces than a plain one, "
               "or spaces at either end.";
    return std::nullopt;
}

Engine::Json finishSignup(ServerStore& store, const LoginWork& work, const std::string& hash) {
    if (hash.empty()) return fail("The server could not make the account right now.");
    // The name may have been taken while the password was hashed.
    if (!store.addHashedUser(work.name, hash, false)) return fail("That name is taken.");
    auto record = store.passwordRecord(work.name);
    std::string token = record ? store.newToken(record->account.id) : std::string();
    if (token.empty()) return fail("The server could not log you in right now.");
    return okWith({{"token", Engine::Json(token)}, {"name", Engine::Json(record->account.name)}});
}

Engine::Json handleRequest(ServerStore& store, std::string_view message, const RequestLimits& limits) {
    auto begun = beginRequest(store, message, limits);
    if (auto* reply = std::get_if<Engine::Json>(&begun)) return std::move(*reply);
    const LoginWork& work = std::get<LoginWork>(begun);
    if (work.signup) return finishSignup(store, work, ServerStore::passwordHash(work.password));
    return finishLogin(store, work, verifyPassword(work.record, work.password));
}

namespace {

// A stored map as a reply's value: its text as it is (stored maps are
// written by this server), or null for one that does not read.
void appendStoredMap(const std::string& map, std::string& out) {
    if (!std::holds_alternative<Engine::Json>(Engine::parseJson(map))) {
        out += "null";
        return;
    }
    const size_t first = map.find_first_not_of(" \t\r\n");
    const size_t last = map.find_last_not_of(" \t\r\n");
    out.append(map, first, last - first + 1);
}

}  // namespace

std::string gameReplyText(ServerStore& store, const std::string& slug) {
    auto game = store.game(slug);
    if (!game) return Engine::writeJson(fail("No game is published under this name."));
    std::string out = "{\"ok\":true,\"slug\":";
    Engine::writeJsonString(game->slug, out);
    out += ",\"title\":";
    Engine::writeJsonString(game->title, out);
    out += ",\"description\":";
    Engine::writeJsonString(game->description, out);
    out += ",\"map\":";
    appendStoredMap(game->map, out);
    out += '}';
    return out;
}

std::string myGamesReplyText(ServerStore& store, int64_t account, int64_t mapBytes) {
    std::string out = "{\"ok\":true,\"list\":[";
    bool first = true;
    int64_t left = mapBytes;
    for (const GameSummary& g : store.summariesOf(account)) {
        if (!first) out += ',';
        first = false;
        out += "{\"title\":";
        Engine::writeJsonString(g.title, out);
        out += ",\"slug\":";
        Engine::writeJsonString(g.slug, out);
        out += ",\"description\":";
        Engine::writeJsonString(g.description, out);
        // Maps are read one at a time, and only those that fit.
        if (g.mapBytes <= left) {
            if (auto game = store.game(g.slug)) {
                left -= g.mapBytes;
                out += ",\"map\":";
                appendStoredMap(game->map, out);
            }
        }
        out += '}';
    }
    out += "]}";
    return out;
}

// Reads `"key":"value"` pairs from the start of an object until the first
// value that is not plain text.
std::map<std::string, std::string> leadingTextFields(std::string_view s) {
    // From {"type":"publish","token":"ab","map":{ it returns type and token and stops at the
    // second brace. It works on a message still being received, so the end of the text may come
    // anywhere.
    std::map<std::string, std::string> out;
    size_t i = 0;
    auto space = [&] {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
    };
    // A string at i: its raw content (escapes left as they are) and whether it had any.
    auto string = [&](std::string_view& text, bool& escaped) {
        if (i >= s.size() || s[i] != '"') return false;
        const size_t start = ++i;
        escaped = false;
        // A backslash takes the next character with it, so an escaped quote does not end the
        // string.
        while (i < s.size() && s[i] != '"') {
            if (s[i] == '\\') {
                escaped = true;
                ++i;
            }
            ++i;
        }
        // The text ended inside the string: a value received in part is not taken for a whole one.
        if (i >= s.size()) return false;
        text = s.substr(start, i - start);
        ++i;
        return true;
    };
    space();
    if (i >= s.size() || s[i] != '{') return out;
    ++i;
    for (;;) {
        space();
        std::string_view key, value;
        // An escaped key could spell any name, even "type", so nothing gathered so far can be
        // relied on and all of it is cleared. An escaped value affects its own key alone.
        bool keyEscaped = false, valueEscaped = false;
        if (!string(key, keyEscaped)) break;
        space();
        if (i >= s.size() || s[i] != ':') break;
        ++i;
        space();
        if (!string(value, valueEscaped)) break;
        // A repeated key counts with its last value, as the parser reads it;
        // an escaped one cannot be read here, so it counts as unknown.
        if (!keyEscaped && !valueEscaped) out[std::string(key)] = std::string(value);
        else if (!keyEscaped) out.erase(std::string(key));
        else out.clear();
        space();
        if (i >= s.size() || s[i] != ',') break;
        ++i;
    }
    return out;
}

// Empty unless both fields stand before the first value that is not text. A client therefore has
// to write type and token ahead of the map for a large publish request to be let in.
std::string publishTokenOf(std::string_view s) {
    const auto fields = leadingTextFields(s);
    auto type = fields.find("type"), token = fields.find("token");
    return type != fields.end() && type->second == "publish" && token != fields.end() ? token->second : std::string();
}

// Makes the key that limits are counted under. An IPv4 address mapped into IPv6 gets the same key
// as the plain one. For IPv6 the last eight bytes are zeroed, so hosts sharing their first 64 bits
// share one allowance.
QString addressKey(const QHostAddress& address) {
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4) return QHostAddress(ip4).toString();
    Q_IPV6ADDR ip6 = address.toIPv6Address();
    for (int k = 8; k < 16; ++k) ip6[k] = 0;
    return QHostAddress(ip6).toString() + "/64";
}

// --- connections --------------------------------------------------------------

struct Server::Connection {
    WsConnection* ws = nullptr;
    Sessions::ConnectionId id = 0;
    QString address;
    bool open = false;          // through its handshake
    bool session = false;       // sent a token
    std::string tokenHash;      // of an accepted session login
    RateLimit rate, strikes;
    bool busy = false;          // a login is waiting for or under hashing
    LoginWork login;            // that login
    QTimer timer;               // the handshake's deadline, then the idle time
    qint64 input = 0;           // budget held by the request being received
    int64_t inputAccount = 0;   // whose share of the budget it is
    bool credited = false;      // that request may be large
    int64_t inputSince = 0;     // when it passed its free part
    int64_t progress = 0;       // when output last moved or was empty
    int64_t account = 0;        // of a session's login
    bool guest = false;         // a session without an account
    RateLimit finishes;         // a session's finished runs
    bool verifying = false;     // its run is being replayed
    qint64 allowance = 0;       // a session's large replies on their way (ghosts)
};

Server::Server(ServerStore& store, ServerLimits limits, const QSslConfiguration* tls, QObject* parent,
               Engine::Registries character)
    : QObject(parent), store_(store), limits_(limits),
      sessions_([this](Sessions::ConnectionId id, const std::string& text, Sessions::Delivery delivery) {
          Connection* c = find(id);
          if (!c || !c->ws->isOpen()) return;
          if (delivery == Sessions::Delivery::Latest) c->ws->sendLatest(bytesOf(text));
          else c->ws->sendText(bytesOf(text));
          afterWrite(*c);
      }, limits.session),
      throttle_(limits.login), character_(std::move(character)) {
    if (limits_.replyBurst <= 0) limits_.replyBurst = double(std::max(1, limits_.maxPerAddress)) * double(limits_.maxMessage);
    if (tls) tls_ = serverTls(*tls);
    website_.setVisitors({.signup = limits_.requests.signup, .guests = limits_.guests});
    listener_ = std::make_unique<Listener>(tls_);
    listener_->onSocket = [this](QTcpSocket* socket) { accept(socket); };
    broadcast_.setInterval(limits_.broadcastMs);
    broadcast_.setTimerType(Qt::PreciseTimer);
    connect(&broadcast_, &QTimer::timeout, this, [this] {
        sessions_.broadcast(now());
        if (sessions_.joinedCount() == 0) broadcast_.stop();
    });
    sweep_.setInterval(std::min(1000, std::max(50, limits_.tokenCheckMs)));
    connect(&sweep_, &QTimer::timeout, this, &Server::housekeeping);
    sweep_.start();
    clock_.start();
    hashing_.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    // Replays take one core at most, whatever players send.
    verifying_.setMaxThreadCount(1);
}

Server::~Server() {
    // Hashing under way finishes first; the answers it posts to this object
    // are dropped with it.
    hashing_.waitForDone();
    verifying_.waitForDone();
    listener_->onSocket = nullptr;
    listener_->close();
    // Connections go while everything they report to still exists.
    for (WsConnection* ws : findChildren<WsConnection*>(Qt::FindDirectChildrenOnly)) {
        ws->onClosed = nullptr;
        delete ws;
    }
    // The records go after the sockets, and no `drop` runs for them.
    connections_.clear();
}

bool Server::listen(quint16 port, const QHostAddress& address) { return listener_->listen(address, port); }
quint16 Server::port() const { return listener_->serverPort(); }
QString Server::errorString() const { return listener_->errorString(); }

// Null once the connection was dropped. Handlers and posted results keep an id and ask here, so
// they never hold a record that may have been freed.
Server::Connection* Server::find(Sessions::ConnectionId id) {
    auto it = connections_.find(id);
    return it == connections_.end() ? nullptr : it->second.get();
}

Server::Held Server::held() const {
    Held h;
    h.input = input_;
    for (const auto& [id, c] : connections_) h.unsent += c->ws->unsentBytes();
    h.cachedReplies = gameReplies_.size() + myGamesReplies_.size();
    h.checking = verifyingCount_;
    return h;
}

void Server::accept(QTcpSocket* socket) {
    if (limits_.sendBuffer > 0) socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, limits_.sendBuffer);
    auto* ws = new WsConnection(socket, this);
    const QString address = addressKey(socket->peerAddress());
    // At a cap, the oldest connection still in its handshake makes room: a
    // real client's handshake takes milliseconds, so what waits longest is
    // one that never meant to finish.
    const char* refusal = nullptr;
    if (int(connections_.size()) >= limits_.maxConnections && !evictHandshake(QString()))
        refusal = "Too many connections.";
    else if (addresses_[address].connections >= limits_.maxPerAddress && !evictHandshake(address))
        refusal = "Too many connections from your address.";
    if (auto* tls = qobject_cast<QSslSocket*>(socket)) tls->startServerEncryption();
    if (refusal) return refuse(ws, refusal);

    auto connection = std::make_unique<Connection>();
    Connection& c = *connection;
    c.ws = ws;
    c.id = nextId_++;
    c.address = address;
    c.rate = {limits_.requestRate, REQUEST_BURST};
    c.strikes = {limits_.requestRate, 2 * limits_.requestRate + REQUEST_BURST};
    c.progress = now();
    ++addresses_[address].connections;
    ws->setMessageLimits(limits_.maxMessage * 2, limits_.smallMessage);

    // One deadline for the TLS handshake and the upgrade request together.
    c.timer.setSingleShot(true);
    c.timer.setInterval(limits_.handshakeMs);
    connect(&c.timer, &QTimer::timeout, ws, [ws] { ws->abort(); });
    c.timer.start();

    const Sessions::ConnectionId id = c.id;
    ws->onOpen = [this, id] {
        Connection* c = find(id);
        if (!c) return;
        c->open = true;
        c->timer.stop();
        c->timer.disconnect();
        c->timer.setInterval(limits_.idleMs);
        connect(&c->timer, &QTimer::timeout, c->ws, [ws = c->ws] { ws->close(1001, "Idle for too long."); });
        c->timer.start();
    };
    ws->admit = [this, id] {
        Connection* c = find(id);
        return c && admit(*c);
    };
    ws->admitControl = [this, id] {
        Connection* c = find(id);
        return c && admitControl(*c);
    };
    ws->grow = [this, id](qint64 bytes, const QByteArray& sofar) {
        Connection* c = find(id);
        return c ? WsConnection::Growth(growInput(*c, bytes, sofar)) : WsConnection::Growth::TooLarge;
    };
    ws->onText = [this, id](const QByteArray& text) {
        if (Connection* c = find(id)) received(*c, text);
    };
    ws->onBinary = [this, id] {
        Connection* c = find(id);
        if (!c) return;
        releaseInput(*c);
        if (!c->session) reply(*c, fail("Send requests as text."));
    };
    ws->onWritten = [this, id] {
        Connection* c = find(id);
        if (!c) return;
        c->progress = now();
        afterWrite(*c);
    };
    ws->onPage = [this, id](const HttpRequest& request) {
        QByteArray response = website_.respond(request);
        // Pages come out of the address's budget for large replies, as games do.
        Connection* c = find(id);
        if (c && !spendReply(*c, response.size()))
            return QByteArray("HTTP/1.1 429 Too Many Requests\r\nConnection: close\r\nRetry-After: 60\r\n"
                              "Content-Length: 0\r\n\r\n");
        return response;
    };
    ws->onClosed = [this, id] { drop(id); };
    connections_.emplace(id, std::move(connection));
}

// Ids count upwards, so the smallest id among the unopened connections is the oldest. An empty
// address means any address.
bool Server::evictHandshake(const QString& address) {
    Connection* oldest = nullptr;
    for (auto& [id, c] : connections_)
        if (!c->open && (address.isEmpty() || c->address == address) && (!oldest || c->id < oldest->id)) oldest = c.get();
    if (!oldest) return false;
    // Copied out first: `abort` leads to `drop`, which frees the record that `oldest` points to.
    WsConnection* ws = oldest->ws;
    ws->abort();  // drops it from the counts at once
    return true;
}

// Over a cap: told in words once the upgrade is through, if that happens
// soon; past a number of such refusals at once, cut off without a word.
void Server::refuse(WsConnection* ws, const char* reason) {
    if (refusing_ >= REFUSING_MAX) {
        ws->onClosed = nullptr;
        ws->abort();
        ws->deleteLater();
        return;
    }
    // Held until `onClosed` gives it back, which bounds how many refusals wait at a time.
    ++refusing_;
    // Nothing it sends is let in; it stays just long enough to be told the reason.
    ws->setMessageLimits(0, 0);
    ws->admit = [] { return false; };
    ws->onOpen = [ws, reason] { ws->close(1008, reason); };
    ws->onClosed = [this, ws] {
        --refusing_;
        ws->deleteLater();
    };
    // Bound to the connection object, so the timer does nothing if that was deleted earlier.
    QTimer::singleShot(REFUSAL_MS, ws, [ws] { ws->abort(); });
}

void Server::drop(Sessions::ConnectionId id) {
    auto it = connections_.find(id);
    // A second call for the same id ends here, so the counts below are lowered once.
    if (it == connections_.end()) return;
    Connection& c = *it->second;
    releaseInput(c);
    sessions_.drop(id);
    // Takes back what the connection holds in the shared counts. A login still in the queue is
    // uncounted here; one already being hashed has left the queue, and its posted result lowers
    // the count.
    auto share = addresses_.find(c.address);
    if (share != addresses_.end()) {
        --share->second.connections;
        auto& waiting = share->second.waiting;
        const size_t before = waiting.size();
        waiting.erase(std::remove(waiting.begin(), waiting.end(), id), waiting.end());
        if (waiting.size() != before) --hashingCount_;  // a login that never started hashing
    }
    c.ws->onClosed = nullptr;
    c.ws->deleteLater();
    connections_.erase(it);
}

// Counted before anything of the message is read: a message past the rate
// is skipped whole, and a connection that keeps on is closed.
bool Server::admit(Connection& c) {
    const int64_t t = now();
    // Strikes are spent only when the normal rate has run out, so a short burst costs some skipped
    // messages and a lasting one ends the connection.
    if (c.rate.take(t)) return true;
    if (!c.strikes.take(t)) {
        c.ws->close(1008, "Too many messages.");
        return false;
    }
    // A request client waits for an answer and gets one; a play session is not told, since states
    // are sent again anyway.
    if (!c.session) reply(c, fail("Too many requests. Try again in a moment."));
    return false;
}

// Pings and pongs count against the same rate; past it they go unanswered,
// and a peer that keeps on is closed.
bool Server::admitControl(Connection& c) {
    const int64_t t = now();
    if (c.rate.take(t)) return true;
    if (!c.strikes.take(t)) c.ws->close(1008, "Too many messages.");
    return false;
}

int Server::growInput(Connection& c, qint64 bytes, const QByteArray& sofar) {
    using Growth = WsConnection::Growth;
    if (c.session && !c.credited) {
        // A player's only large message is a finished run, one at a time,
        // within the rate of finishes.
        const auto fields = leadingTextFields(std::string_view(sofar.constData(), size_t(sofar.size())));
        const auto type = fields.find("type");
        RateLimit probe = c.finishes;
        if (type == fields.end() || type->second != "finish" || !sessions_.loggedIn(c.id) || c.verifying ||
            !probe.take(now()))
            return int(Growth::TooLarge);
        c.credited = true;
        c.inputSince = now();
        c.inputAccount = c.account;
    }
    if (!c.credited) {
        // Only a publish request from a logged-in account may be large, and
        // it says so in its leading fields.
        const std::string token = publishTokenOf(std::string_view(sofar.constData(), size_t(sofar.size())));
        auto account = token.empty() ? std::nullopt : store_.accountForToken(token);
        if (!account) return int(Growth::TooLarge);
        c.credited = true;
        c.inputSince = now();
        c.inputAccount = account->id;
    }
    const qint64 need = std::max<qint64>(0, bytes - limits_.smallMessage) - c.input;
    if (need <= 0) return int(Growth::Ok);
    AddressShare& share = addresses_[c.address];
    qint64& mine = accountInput_[c.inputAccount];
    if (input_ + need > limits_.inputBudget || share.input + need > limits_.addressInputBudget ||
        mine + need > limits_.accountInputBudget) {
        // Not now: this connection is not read until other large requests
        // are done (or it reaches its deadline).
        waitingInput_.insert(c.id);
        return int(Growth::Wait);
    }
    input_ += need;
    share.input += need;
    mine += need;
    c.input += need;
    return int(Growth::Ok);
}

void Server::releaseInput(Connection& c) {
    c.credited = false;
    waitingInput_.erase(c.id);
    if (c.input == 0) return;
    input_ -= c.input;
    auto share = addresses_.find(c.address);
    if (share != addresses_.end()) share->second.input -= c.input;
    if (auto mine = accountInput_.find(c.inputAccount); mine != accountInput_.end() && (mine->second -= c.input) <= 0)
        accountInput_.erase(mine);
    c.input = 0;
    // Room again: those waiting for it try once more.
    for (Sessions::ConnectionId id : std::exchange(waitingInput_, {}))
        if (Connection* w = find(id)) QMetaObject::invokeMethod(w->ws, [ws = w->ws] { ws->resumeInput(); }, Qt::QueuedConnection);
}

void Server::received(Connection& c, const QByteArray& bytes) {
    const std::string_view text(bytes.constData(), size_t(bytes.size()));
    // Only the first 64 characters are looked at for the type. A small run whose type comes later
    // is still found after parsing, in the branch for run requests.
    if (c.session) {
        // A finished run is parsed where it is replayed, off the event loop.
        if (c.credited || leadingTextFields(text.substr(0, 64))["type"] == "finish") {
            releaseInput(c);
            return finishRun(c, bytes);
        }
        // Dropped unparsed and unanswered, so a session cannot make the event loop parse long
        // texts.
        if (bytes.size() > limits_.sessionMessage) return;
    }
    if (qint64(text.size()) > limits_.maxMessage) {
        releaseInput(c);
        return reply(c, fail("The request is too large."));
    }
    auto parsed = Engine::parseJson(text);
    // Given back as soon as the text is parsed, before any of the ways out below.
    releaseInput(c);
    auto* msg = std::get_if<Engine::Json>(&parsed);
    if (!msg) {
        if (!c.session) reply(c, fail("The request is not valid JSON."));
        return;
    }
    const std::string type = typeOf(*msg);
    if (isSessionType(type)) {
        // The one session message taken before a login. From a connection that has not logged in,
        // the others are ignored.
        if (type == "token") return tokenLogin(c, *msg);
        if (!sessions_.loggedIn(c.id)) return;
        const int64_t t = now();
        if (sessions_.message(c.id, *msg, t)) {
            c.timer.start();  // a real message keeps it open
            if (type == "join") sendTimes(c);
        }
        // The first player to join starts the broadcast; the timer's own handler stops it when the
        // last has gone.
        if (sessions_.joinedCount() > 0 && !broadcast_.isActive()) broadcast_.start();
        return;
    }
    if (c.session && isRunType(type)) {
        if (!sessions_.loggedIn(c.id)) return;
        if (type == "finish") return finishRun(c, bytes);
        if (type == "times") return sendTimes(c);
        return sendGhost(c);
    }
    if (c.session) return;  // a session's other messages are ignored
    // Unknown types do not restart the idle time, so they cannot hold a connection open.
    if (isRequestType(type)) c.timer.start();
    request(c, *msg);
}

void Server::request(Connection& c, const Engine::Json& msg) {
    const std::string type = typeOf(msg);
    if (type == "game" || type == "myGames") {
        // Whether the address has anything left of its budget, before the
        // reply is looked for; then what it costs.
        if (!spendReply(c, 0)) return reply(c, fail("Too many requests for games. Try again in a minute."));
        const Engine::Json* field = msg.find(type == "game" ? "slug" : "token");
        const std::string key = field && field->isString() ? field->asString() : std::string();
        QByteArray answer;
        if (type == "game") {
            answer = cachedGameReply(key);
        } else if (auto account = store_.accountForToken(key)) {
            answer = cachedMyGamesReply(account->id);
        } else {
            answer = bytesOf(Engine::writeJson(fail("Please log in again.")));
        }
        spendReply(c, answer.size());
        return replyText(c, answer);
    }
    auto begun = beginRequest(store_, msg, limits_.requests);
    if (auto* answer = std::get_if<Engine::Json>(&begun)) {
        if (type == "logout") {
            const Engine::Json* token = msg.find("token");
            if (token && token->isString() && !token->asString().empty()) closeSessionsOf(tokenHash(token->asString()));
        }
        if (type == "publish") {
            const Engine::Json* slug = answer->find("slug");
            if (slug && slug->isString()) {
                gameReplies_.drop(slug->asString());
                timesCache_.erase(slug->asString());
            }
        }
        return reply(c, *answer);
    }
    startLogin(c, std::get<LoginWork>(std::move(begun)));
}

// --- logins -----------------------------------------------------------------

bool Server::refuseThrottled(Connection& c, const std::string& name) {
    const int64_t wait = throttle_.wait(c.address.toStdString(), name, now());
    if (wait <= 0) return false;
    // Rounded up, so the message never names a time that is too short: 1 ms gives 1 second, 2500
    // ms gives 3.
    const long seconds = long((wait + 999) / 1000);
    reply(c, Engine::Json(Engine::Json::Object{
        {"ok", Engine::Json(false)},
        {"error", Engine::Json("Too many failed logins. Try again in " + std::to_string(seconds) +
                               (seconds == 1 ? " second." : " seconds."))}}));
    return true;
}

void Server::startLogin(Connection& c, LoginWork work) {
    if (work.signup) {
        RateLimit& signups = addresses_[c.address].signups;
        if (!signups.started) {
            signups.rate = limits_.signupsPerHour / 3600.0;
            signups.burst = limits_.signupsPerHour;
        }
        if (!signups.take(now())) return reply(c, fail("Too many new accounts from your address. Try again later."));
    } else if (refuseThrottled(c, work.name)) {
        return;
    }
    if (hashingCount_ >= limits_.maxHashing) return reply(c, fail("The server is busy. Try again in a moment."));
    // The connection is not read until its login is answered.
    c.busy = true;
    c.login = std::move(work);
    c.ws->setPaused(true);
    c.timer.stop();
    ++hashingCount_;
    addresses_[c.address].waiting.push_back(c.id);
    hashNext(c.address);
}

void Server::loginDone(Connection& c) {
    c.busy = false;
    c.login = {};
    c.timer.start();
    c.ws->setPaused(false);
    // Comes last because it may pause the connection again for unsent output, which it leaves
    // alone while `busy` is set.
    afterWrite(c);
}

// Each address has one password checked at a time; its other logins wait
// their turn, so a flood from one address holds at most one worker.
void Server::hashNext(const QString& address) {
    auto found = addresses_.find(address);
    if (found == addresses_.end()) return;
    AddressShare& share = found->second;
    while (share.hashing == 0 && !share.waiting.empty()) {
        const Sessions::ConnectionId id = share.waiting.front();
        share.waiting.pop_front();
        Connection* c = find(id);
        if (!c) continue;
        // Failures while it waited may have earned it a delay.
        if (!c->login.signup && refuseThrottled(*c, c->login.name)) {
            --hashingCount_;
            loginDone(*c);
            continue;
        }
        ++share.hashing;
        ++hashesStarted_;
        hashing_.start([this, id, address, work = c->login] {
            const std::string hash = work.signup ? ServerStore::passwordHash(work.password) : std::string();
            const bool verified = !work.signup && verifyPassword(work.record, work.password);
            QMetaObject::invokeMethod(this, [this, id, address, work, verified, hash] {
                --hashingCount_;
                if (auto share = addresses_.find(address); share != addresses_.end()) --share->second.hashing;
                if (!work.signup) {
                    if (verified) throttle_.succeeded(address.toStdString(), work.name, now());
                    else throttle_.failed(address.toStdString(), work.name, now());
                }
                if (Connection* c = find(id)) {
                    reply(*c, work.signup ? finishSignup(store_, work, hash) : finishLogin(store_, work, verified));
                    loginDone(*c);
                }
                hashNext(address);
            }, Qt::QueuedConnection);
        });
    }
}

void Server::tokenLogin(Connection& c, const Engine::Json& msg) {
    if (sessions_.loggedIn(c.id)) return;  // one login per connection
    c.session = true;
    c.rate = {limits_.sessionRate, limits_.sessionRate};
    c.strikes = {limits_.sessionRate, 2 * limits_.sessionRate};
    c.timer.setInterval(limits_.sessionIdleMs);
    c.timer.start();
    const Engine::Json* token = msg.find("token");
    auto account = token && token->isString() ? store_.accountForToken(token->asString()) : std::nullopt;
    Engine::Json::Object answer{{"type", Engine::Json("auth")}};
    const Engine::Json* guest = msg.find("guest");
    if (!account && limits_.guests && guest && guest->isBool() && guest->asBool()) {
        // A visitor without an account: a name of its own, no finishes
        // kept, no chat.
        c.guest = true;
        c.finishes = {limits_.finishesPerMinute / 60.0, 3};
        const int64_t id = sessions_.login(c.id, {}, true);
        answer.push_back({"ok", Engine::Json(true)});
        answer.push_back({"id", Engine::Json(id)});
        answer.push_back({"name", Engine::Json(sessions_.nameOf(c.id))});
        answer.push_back({"guest", Engine::Json(true)});
        c.ws->setMessageLimits(std::max(limits_.runMessage, qint64(limits_.sessionMessage) * 4),
                               qint64(limits_.sessionMessage) * 4);
    } else if (!account) {
        answer.push_back({"ok", Engine::Json(false)});
        answer.push_back({"error", Engine::Json("Please log in again.")});
    } else {
        c.tokenHash = tokenHash(token->asString());
        c.account = account->id;
        c.finishes = {limits_.finishesPerMinute / 60.0, 3};
        int64_t id = sessions_.login(c.id, account->name);
        answer.push_back({"ok", Engine::Json(true)});
        answer.push_back({"id", Engine::Json(id)});
        answer.push_back({"name", Engine::Json(Engine::cleanLine(account->name))});
        // Nothing a player sends is large but a finished run: a little more
        // than a message is read to be ignored, more closes the connection
        // unless it says it is a run (growInput).
        c.ws->setMessageLimits(std::max(limits_.runMessage, qint64(limits_.sessionMessage) * 4),
                               qint64(limits_.sessionMessage) * 4);
    }
    reply(c, Engine::Json(std::move(answer)));
}

void Server::closeSessionsOf(const std::string& hash) {
    for (auto& [id, c] : connections_)
        if (c->session && c->tokenHash == hash) c->ws->close(1008, "Logged out.");
}

// --- output -----------------------------------------------------------------

void Server::reply(Connection& c, const Engine::Json& answer) { replyText(c, bytesOf(Engine::writeJson(answer))); }

void Server::replyText(Connection& c, const QByteArray& text) {
    c.ws->sendText(text);
    afterWrite(c);
}

// A connection whose replies wait unsent is not read (its requests wait in
// TCP); a play session, which must keep reading states, is closed instead
// once its in-order messages pass the budget.
void Server::afterWrite(Connection& c) {
    const qint64 unsent = c.ws->unsentBytes();
    // Nothing left to send counts as progress, so a quiet connection is not taken for a stalled
    // one.
    if (unsent == 0) c.progress = now();
    // With a budget of 1 MiB a session may have 4 MiB waiting; a ghost of 3 MiB raises that to 7
    // MiB until the backlog is back at 4 MiB or less.
    if (c.session) {
        // A ghost it asked for may take longer to go out.
        if (unsent <= limits_.outputBudget * 4) c.allowance = 0;
        else if (unsent > limits_.outputBudget * 4 + c.allowance) c.ws->abort();
        return;
    }
    // A connection with a login under way stays paused whatever its output, until `loginDone`.
    if (!c.busy) c.ws->setPaused(unsent > limits_.outputBudget);
}

QByteArray Server::cachedGameReply(const std::string& slug) {
    if (const QByteArray* kept = gameReplies_.find(slug)) return *kept;
    QByteArray reply = bytesOf(gameReplyText(store_, slug));
    if (!store_.game(slug)) return reply;  // refusals are not kept
    gameReplies_.put(slug, reply);
    return reply;
}

// Kept until one of the account's games is saved again: going back and
// forth to the home screen asks for the same list again and again.
QByteArray Server::cachedMyGamesReply(int64_t account) {
    const std::string key = std::to_string(account);
    const uint64_t version = store_.gamesSaved(account);
    if (const QByteArray* kept = myGamesReplies_.find(key, version)) return *kept;
    QByteArray reply = bytesOf(myGamesReplyText(store_, account, limits_.requests.myGamesMapBytes));
    myGamesReplies_.put(key, reply, version);
    return reply;
}

// Takes `bytes` from the address's reply budget; false when nothing is left.
bool Server::spendReply(Connection& c, qint64 bytes) {
    RateLimit& budget = addresses_[c.address].replyBytes;
    if (!budget.started) {
        budget.rate = limits_.replyBytesPerMinute / 60.0;
        budget.burst = limits_.replyBurst;
    }
    return budget.spend(now(), double(bytes));
}

// --- runs -------------------------------------------------------------------

// A run's steps and the clock they start at: one run, whichever phase.
std::string runDigest(int64_t clock, const std::string& steps) {
    return tokenHash(clock != 0 ? "clock " + std::to_string(clock) + " " + steps : steps);
}

RunCheck checkRun(const std::string& storedMap, std::string_view message, const Engine::Registries& character,
                  const RunRules& rules, const LiveRecord& live) {
    RunCheck out;
    auto refuse = [&](std::string error) {
        out.error = std::move(error);
        return out;
    };
    auto parsed = Engine::parseJson(message);
    const auto* msg = std::get_if<Engine::Json>(&parsed);
    if (!msg || !msg->isObject() || typeOf(*msg) != "finish") return refuse("The run is not valid JSON.");
    auto map = Engine::readMap(storedMap);
    if (!std::holds_alternative<Engine::Map>(map)) return refuse("No game is published under this name.");
    const Engine::Json* digest = msg->find("map");
    if (!digest || !digest->isString() || digest->asString() != Engine::mapDigest(std::get<Engine::Map>(map)))
        return refuse("The game changed since you joined it. Join it again for a new run.");
    const Engine::Json* rate = msg->find("rate");
    const Engine::Json* list = msg->find("steps");
    if (!rate || !rate->isNumber() || rate->asNumber() != Engine::RUN_RATE || !list)
        return refuse("Runs are counted in steps of 1/60 s: update the game to have this one counted.");
    auto read = Engine::stepsFromJson(*list, rules.maxSteps);
    if (auto* bad = std::get_if<std::string>(&read)) return refuse("The run's log is not valid: " + *bad + ".");
    // Any phase of the moving parts: a player may wait for any. The replay
    // holds the run to the one it claims.
    const std::optional<int64_t> clock = Engine::clockFromJson(msg->find("clock"));
    if (!clock) return refuse("The run's log is not valid: \"clock\" must be a whole number of steps.");
    auto& steps = std::get<std::vector<Engine::RunFrame>>(read);

    // Standing at the start is kept short, as the player keeps it.
    size_t standing = 0;
    while (standing < steps.size() && !steps[standing].moves()) ++standing;
    // Where parts move, standing may be riding, and is all kept.
    const bool moving = std::any_of(std::get<Engine::Map>(map).parts.begin(), std::get<Engine::Map>(map).parts.end(),
                                    [](const Engine::Part& p) { return p.m.has_value(); });
    if (standing > Engine::Run::STANDING_KEPT && !moving) return refuse("The run stands still too long before its first move.");
    // Not faster than it can be played: since the join, and since the first
    // of its steps the player reported.
    auto tooFast = [&](double runSeconds, int64_t fromMs, int64_t toMs) {
        return runSeconds > double(toMs - fromMs) / 1000.0 + rules.slack;
    };
    if (tooFast(double(steps.size() - standing) * Engine::RUN_STEP, live.joinedMs, live.arrivedMs))
        return refuse("The run came faster than it can be played.");
    const std::vector<LiveSample>& samples = live.samples;
    if (rules.live) {
        if (samples.empty()) return refuse("The run was not played live in this game.");
        const LiveSample& first = samples.front();
        for (const LiveSample& sample : samples)
            if (tooFast(double(sample.step - first.step) * Engine::RUN_STEP, first.atMs, sample.atMs))
                return refuse("The run came faster than it can be played.");
        if (tooFast(double(int64_t(steps.size()) - first.step) * Engine::RUN_STEP, first.atMs, live.arrivedMs))
            return refuse("The run came faster than it can be played.");
    }

    // Replayed, held to the positions reported at the steps they name.
    size_t next = 0;
    bool strayed = false;
    const Engine::Replayed replayed = Engine::replayRun(
        std::get<Engine::Map>(map), character, steps, uint64_t(std::max<size_t>(1, steps.size())) * rules.workPerStep,
        Engine::RunClock::Steps, [&](size_t i, const Engine::Player& player) {
            if (!rules.live) return;
            while (next < samples.size() && size_t(samples[next].step) < i + 1) ++next;
            for (; next < samples.size() && size_t(samples[next].step) == i + 1; ++next) {
                const LiveSample& s = samples[next];
                if (std::abs(player.pos.x - s.x) > rules.tolerance || std::abs(player.pos.y - s.y) > rules.tolerance ||
                    std::abs(player.pos.z - s.z) > rules.tolerance)
                    strayed = true;
            }
        },
        Engine::WorldClock{*clock, 0});
    if (replayed.cut) return refuse("The run is too slow to check on this map.");
    if (!replayed.time) return refuse("The run does not reach the finish.");
    const Engine::Json* claimed = msg->find("time");
    if (!claimed || !claimed->isNumber() || claimed->asNumber() != *replayed.time)
        return refuse("The run's time does not match its inputs.");
    const size_t finish = replayed.events.back().first + 1;  // steps to the finish
    if (rules.live) {
        // Reported all along: from its first move to its finish, never long without.
        int64_t last = int64_t(standing);
        for (const LiveSample& sample : samples) {
            if (size_t(sample.step) > finish) break;
            if (sample.step - last > LIVE_GAP) return refuse("The run was not played live in this game.");
            last = sample.step;
        }
        if (int64_t(finish) - last > LIVE_GAP) return refuse("The run was not played live in this game.");
        if (strayed) return refuse("The run does not match what was played live.");
    }
    // Kept to the finish: what comes after it never counted.
    steps.resize(finish);
    out.time = *replayed.time;
    out.steps = Engine::writeJson(Engine::stepsToJson(steps));
    out.clock = *clock;
    out.digest = runDigest(out.clock, out.steps);
    return out;
}

// A refusal with "retry" true is for now only: the client keeps the run and
// sends it again a little later.
void Server::refuseRun(Connection& c, const std::string& error, bool retry) {
    Engine::Json::Object answer{{"type", Engine::Json("finished")}, {"ok", Engine::Json(false)}, {"error", Engine::Json(error)}};
    if (retry) answer.push_back({"retry", Engine::Json(true)});
    reply(c, Engine::Json(std::move(answer)));
}

// The run is replayed on the published map on a thread of its own; only the
// verdict and the record come back to the event loop.
void Server::finishRun(Connection& c, const QByteArray& message) {
    if (!sessions_.loggedIn(c.id)) return;
    const std::string game = sessions_.gameOf(c.id);
    if (game.empty()) return refuseRun(c, "Join a game first.");
    if (c.guest) return refuseRun(c, "Guests' times are not kept: log in to have yours counted.");
    // One check at a time for an account and for an address, however many
    // connections they have, so that none can fill the checker.
    AddressShare& share = addresses_[c.address];
    if (c.verifying || verifyingAccounts_.count(c.account) || share.verifying > 0)
        return refuseRun(c, "Your last run is still being checked.", true);
    if (!c.finishes.take(now())) return refuseRun(c, "Too many finished runs. Try again in a minute.", true);
    if (verifyingCount_ >= limits_.maxVerifying) return refuseRun(c, "The server is busy. Try again in a moment.", true);
    auto stored = store_.game(game);
    if (!stored) return refuseRun(c, "No game is published under this name.");
    c.verifying = true;
    c.timer.start();
    ++verifyingCount_;
    ++verifyingAccounts_[c.account];
    ++share.verifying;
    LiveRecord live{sessions_.liveSamples(c.id), sessions_.joinedAt(c.id), now()};
    verifying_.start([this, id = c.id, account = c.account, address = c.address, game, map = std::move(stored->map), message,
                      live = std::move(live)] {
        RunCheck check = checkRun(map, std::string_view(message.constData(), size_t(message.size())), character_,
                                  limits_.runs, live);
        QMetaObject::invokeMethod(this, [this, id, account, address, game, map, check = std::move(check)]() mutable {
            --verifyingCount_;
            ++runsVerified_;
            if (auto mine = verifyingAccounts_.find(account); mine != verifyingAccounts_.end() && --mine->second <= 0)
                verifyingAccounts_.erase(mine);
            if (auto share = addresses_.find(address); share != addresses_.end()) --share->second.verifying;
            Connection* c = find(id);
            if (c) c->verifying = false;
            bool best = false;
            if (check.error.empty()) {
                // Republished while it was replayed: the run was on the old map.
                auto now = store_.game(game);
                if (!now || now->map != map) check.error = "The game changed since you joined it. Join it again for a new run.";
                else if (store_.runOfAnother(game, account, check.digest) || ghostSent(game, check.digest))
                    check.error = "This run is a copy of another player's.";
                else best = store_.recordRun(game, account, check.time, check.steps, Engine::RUN_RATE, check.digest, check.clock);
            }
            if (!c) return;
            if (!check.error.empty()) return refuseRun(*c, check.error);
            reply(*c, Engine::Json(Engine::Json::Object{{"type", Engine::Json("finished")},
                                                        {"ok", Engine::Json(true)},
                                                        {"time", Engine::Json(check.time)},
                                                        {"best", Engine::Json(best)}}));
            if (best) {
                timesCache_.erase(game);
                sessions_.tell(game, timesText(game).toStdString());
            }
        }, Qt::QueuedConnection);
    });
}

// The ghosts sent out lately, by game: a run equal to one is a copy, even
// once a newer record took its place.
void Server::rememberGhost(const std::string& game, const std::string& digest) {
    if (ghostsSent_.size() >= GHOST_GAMES && !ghostsSent_.count(game)) ghostsSent_.clear();
    auto& sent = ghostsSent_[game];
    if (std::find(sent.begin(), sent.end(), digest) != sent.end()) return;
    sent.push_back(digest);
    if (sent.size() > GHOSTS_KEPT) sent.pop_front();
}

bool Server::ghostSent(const std::string& game, const std::string& digest) const {
    auto it = ghostsSent_.find(game);
    return it != ghostsSent_.end() && std::find(it->second.begin(), it->second.end(), digest) != it->second.end();
}

Engine::Json bestTimesList(const ServerStore& store, const std::string& slug) {
    Engine::Json::Array list;
    for (const ServerStore::BestTime& t : store.bestTimes(slug, 10))
        list.push_back(Engine::Json(Engine::Json::Object{{"name", Engine::Json(Engine::cleanLine(t.name))},
                                                         {"time", Engine::Json(t.time)}}));
    return Engine::Json(std::move(list));
}

QByteArray Server::timesText(const std::string& game) {
    if (auto it = timesCache_.find(game); it != timesCache_.end()) return it->second;
    QByteArray text = bytesOf(Engine::writeJson(Engine::Json(Engine::Json::Object{
        {"type", Engine::Json("times")}, {"game", Engine::Json(game)}, {"list", bestTimesList(store_, game)}})));
    if (timesCache_.size() >= TIMES_CACHED) timesCache_.clear();
    timesCache_.emplace(game, text);
    return text;
}

void Server::sendTimes(Connection& c) {
    const std::string game = sessions_.gameOf(c.id);
    // Outside a game there is no list to send, and the request goes unanswered.
    if (!game.empty()) replyText(c, timesText(game));
}

// The record's input log, for the player to race its ghost. As large as a
// run may be, so it counts among the large replies.
void Server::sendGhost(Connection& c) {
    const std::string game = sessions_.gameOf(c.id);
    if (game.empty()) return;
    auto refuse = [&](const char* error) {
        reply(c, Engine::Json(Engine::Json::Object{
            {"type", Engine::Json("ghost")}, {"ok", Engine::Json(false)}, {"error", Engine::Json(error)}}));
    };
    if (!spendReply(c, 0)) return refuse("Too many requests for ghosts. Try again in a minute.");
    auto record = store_.record(game);
    if (!record) return refuse("No one has finished this game yet.");
    std::string text = "{\"type\":\"ghost\",\"ok\":true,\"name\":";
    Engine::writeJsonString(Engine::cleanLine(record->best.name), text);
    text += ",\"time\":" + Engine::writeJson(Engine::Json(record->best.time));
    // A record from before runs came in steps still races as it was kept.
    if (record->clock != 0) text += ",\"clock\":" + std::to_string(record->clock);
    text += record->rate > 0 ? ",\"rate\":" + std::to_string(record->rate) + ",\"steps\":" : std::string(",\"frames\":");
    text += record->frames;
    text += '}';
    if (record->rate > 0) rememberGhost(game, runDigest(record->clock, record->frames));
    spendReply(c, qint64(text.size()));
    c.allowance += qint64(text.size());
    replyText(c, bytesOf(text));
}

// --- once in a while --------------------------------------------------------

void Server::housekeeping() {
    ++housekeepings_;
    const int64_t t = now();
    const bool checkTokens = t - lastTokenCheck_ >= limits_.tokenCheckMs;
    if (checkTokens) lastTokenCheck_ = t;
    // Tokens nobody used for their lifetime go from the file, looked up or not.
    if (lastTokenSweep_ < 0 || t - lastTokenSweep_ >= TOKEN_SWEEP_MS) {
        lastTokenSweep_ = t;
        store_.dropExpiredTokens();
    }
    std::vector<WsConnection*> stalled, slow, withdrawn;
    for (auto& [id, c] : connections_) {
        if (c->ws->unsentBytes() == 0) c->progress = t;
        else if (t - c->progress > limits_.stallMs) stalled.push_back(c->ws);
        if (c->input > 0 && t - c->inputSince > limits_.messageMs) slow.push_back(c->ws);
        if (checkTokens && !c->tokenHash.empty() && !store_.tokenHashValid(c->tokenHash)) withdrawn.push_back(c->ws);
    }
    // Addresses with nothing left to count, whose rates would be full again:
    // the reply budget and the sign-ups alike (forgetting an address with
    // its sign-ups spent would give it a new share).
    for (auto it = addresses_.begin(); it != addresses_.end();) {
        const AddressShare& a = it->second;
        const bool rested = a.replyBytes.full(t) && a.signups.full(t);
        if (a.connections <= 0 && a.hashing == 0 && a.waiting.empty() && a.input == 0 && a.verifying == 0 && rested)
            it = addresses_.erase(it);
        else ++it;
    }
    for (WsConnection* ws : stalled) ws->abort();
    for (WsConnection* ws : slow) ws->close(1008, "The request came too slowly.");
    for (WsConnection* ws : withdrawn) ws->close(1008, "Please log in again.");
}

}  // namespace GameServer
