#include "net/multiplayer.h"

#include "engine/clean_text.h"
#include "engine/player.h"
#include "engine/world.h"
#include "net/name_tag.h"
#include "net/server_link.h"

#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

#include <chrono>
#include <cmath>
#include <numbers>

namespace Net {

namespace {

constexpr double GLIDE_RATE = 12;   // of the distance left, per second
constexpr double WALK_RATE = 11;    // radians of swing per second
constexpr double JUMP_AWAY = 30;    // studs: farther moves are shown at once
constexpr double PI = std::numbers::pi;

// Milliseconds of the system's monotonic clock (since boot on Linux).
int64_t monotonicMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::optional<double> number(const Engine::Json& v) {
    if (!v.isNumber() || !std::isfinite(v.asNumber())) return std::nullopt;
    return v.asNumber();
}

// Texts from the server are shown and printed: cleaned here, once, so that
// no handler sees a line break, a control sequence or a direction override.
void clean(Engine::Json& v) {
    if (v.isString()) v = Engine::Json(Engine::cleanLine(v.asString()));
}

}  // namespace

const char* statusName(Status status) {
    switch (status) {
    case Status::Connecting: return "connecting";
    case Status::Online: return "online";
    case Status::Offline: return "offline";
    }
    return "offline";
}

Multiplayer::Multiplayer(Engine::Render::Scene& scene, std::string game, QString url, std::optional<std::string> token,
                         const Engine::Registries& registries, MultiplayerOptions options, QObject* parent)
    : QObject(parent), token(std::move(token)), scene(scene), game(std::move(game)), url(std::move(url)),
      registries_(registries), options_(std::move(options)) {
    finishRetry_.setSingleShot(true);
    QObject::connect(&finishRetry_, &QTimer::timeout, this, [this] { sendPendingFinish(); });
    connect();
}

Multiplayer::~Multiplayer() {
    for (auto& [id, other] : others)
        if (other.fig) scene.remove(other.fig->root);
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        delete socket_.data();
    }
}

int64_t Multiplayer::now() const { return options_.clock ? options_.clock() : monotonicMs(); }

bool Multiplayer::open() const { return socket_ && socket_->state() == QAbstractSocket::ConnectedState; }

void Multiplayer::setStatus(Status s) {
    status = s;
    if (onChange) onChange(status, others.size());
}

void Multiplayer::connect() {
    QUrl address(url);
    const QString scheme = address.scheme();
    if (!address.isValid() || address.host().isEmpty() || (scheme != "ws" && scheme != "wss")) {
        setStatus(Status::Offline);  // an address that can never work: no retry
        return;
    }
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
    }
    auto* socket = new QWebSocket(QString(), QWebSocketProtocol::VersionLatest, this);
    socket_ = socket;
    QObject::connect(socket, &QWebSocket::connected, this, [this] {
        if (token) sendJson(Engine::Json(Engine::Json::Object{{"type", Engine::Json("token")}, {"token", Engine::Json(*token)}}));
        else if (onNeedLogin) onNeedLogin(std::nullopt);
    });
    QObject::connect(socket, &QWebSocket::textMessageReceived, this, &Multiplayer::received);
    QObject::connect(socket, &QWebSocket::disconnected, this, [this, socket] { closed(socket); });
    // A connection that never opened reports only its error.
    QObject::connect(socket, qOverload<QAbstractSocket::SocketError>(&QWebSocket::error), this, [this, socket] {
        if (socket->state() == QAbstractSocket::UnconnectedState) closed(socket);
    });
    if (!options_.extraCertificates.isEmpty()) {
        QSslConfiguration ssl = QSslConfiguration::defaultConfiguration();
        ssl.addCaCertificates(options_.extraCertificates);
        socket->setSslConfiguration(ssl);
    }
    socket->setMaxAllowedIncomingMessageSize(quint64(MAX_INCOMING));
    socket->setMaxAllowedIncomingFrameSize(quint64(MAX_INCOMING));
    socket->open(address);
}

void Multiplayer::closed(QWebSocket* socket) {
    if (socket != socket_) return;  // an earlier connection, already handled
    socket_ = nullptr;
    socket->disconnect(this);
    socket->deleteLater();
    std::vector<std::string> ids;
    for (const auto& [id, other] : others) ids.push_back(id);
    for (const std::string& id : ids) remove(id);
    // A new connection needs a new login before anything is sent on it.
    me.reset();
    setStatus(Status::Offline);
    if (token) QTimer::singleShot(options_.reconnectMs, this, [this] {
        if (token && !socket_) connect();
    });
}

void Multiplayer::sendJson(const Engine::Json& msg) {
    if (open()) socket_->sendTextMessage(QString::fromStdString(Engine::writeJson(msg)));
}

void Multiplayer::received(const QString& text) {
    auto parsed = Engine::parseJson(text.toStdString());
    auto* msg = std::get_if<Engine::Json>(&parsed);
    if (!msg || !msg->isObject()) return;
    const Engine::Json* type = msg->find("type");
    if (!type || !type->isString()) return;
    const std::string& t = type->asString();
    if (t == "auth") {
        handleAuth(*msg);
    } else if (t == "players") {
        const Engine::Json* list = msg->find("list");
        if (list && list->isArray()) updateOthers(list->asArray());
    } else if (t == "leave") {
        if (const Engine::Json* id = msg->find("id")) remove(Engine::writeJson(*id));
    } else if (t == "chat") {
        Engine::Json line = *msg;
        for (auto& [key, value] : line.asObject())
            if (key == "name" || key == "text") clean(value);
        if (onChat) onChat(line);
    } else if (t == "times") {
        std::vector<BestTime> times;
        const Engine::Json* list = msg->find("list");
        if (list && list->isArray())
            for (const Engine::Json& entry : list->asArray()) {
                const Engine::Json* name = entry.isObject() ? entry.find("name") : nullptr;
                const Engine::Json* time = entry.isObject() ? entry.find("time") : nullptr;
                if (!name || !name->isString() || !time || !time->isNumber() || !std::isfinite(time->asNumber())) continue;
                times.push_back({Engine::cleanLine(name->asString()), time->asNumber()});
                if (times.size() == 10) break;
            }
        if (onTimes) onTimes(times);
    } else if (t == "finished") {
        const Engine::Json* ok = msg->find("ok");
        const Engine::Json* time = msg->find("time");
        const Engine::Json* best = msg->find("best");
        const Engine::Json* error = msg->find("error");
        const bool passed = ok && ok->isBool() && ok->asBool() && time && time->isNumber();
        const Engine::Json* retry = msg->find("retry");
        if (!passed && retry && retry->isBool() && retry->asBool() && pendingFinish_) {
            if (onFinishWaiting) onFinishWaiting(error && error->isString() ? Engine::cleanLine(error->asString()) : std::string());
            finishRetry_.start(options_.finishRetryMs);
            return;
        }
        pendingFinish_.reset();
        finishRetry_.stop();
        if (onFinished)
            onFinished(passed ? std::optional(time->asNumber()) : std::nullopt, passed && best && best->isBool() && best->asBool(),
                       error && error->isString() ? Engine::cleanLine(error->asString()) : std::string());
    } else if (t == "ghost") {
        const Engine::Json* ok = msg->find("ok");
        const Engine::Json* error = msg->find("error");
        std::optional<GhostRun> ghost;
        std::string why = error && error->isString() ? Engine::cleanLine(error->asString()) : std::string("No ghost to race.");
        if (ok && ok->isBool() && ok->asBool()) {
            const Engine::Json* name = msg->find("name");
            const Engine::Json* time = msg->find("time");
            // In steps, or a record from before runs came in steps.
            const Engine::Json* rate = msg->find("rate");
            const Engine::Json* steps = msg->find("steps");
            const Engine::Json* frames = msg->find("frames");
            using Read = std::variant<std::vector<Engine::RunFrame>, std::string>;
            Read read = steps && rate && rate->isNumber() && rate->asNumber() == Engine::RUN_RATE
                            ? Engine::stepsFromJson(*steps, Engine::RUN_MAX_FRAMES)
                        : frames ? Engine::framesFromJson(*frames, Engine::RUN_MAX_DT, Engine::RUN_MAX_FRAMES)
                                 : Read(std::string("no frames"));
            if (auto* list = std::get_if<std::vector<Engine::RunFrame>>(&read); list && time && time->isNumber()) {
                ghost = GhostRun{name && name->isString() ? Engine::cleanLine(name->asString()) : std::string(), time->asNumber(),
                                 std::move(*list)};
            } else {
                why = "The ghost's run could not be read.";
            }
        }
        if (onGhost) onGhost(std::move(ghost), ghost ? std::string() : why);
    } else if (t == "roster") {
        Engine::Json list = msg->find("list") ? *msg->find("list") : Engine::Json();
        if (list.isArray())
            for (Engine::Json& name : list.asArray()) clean(name);
        if (onRoster) onRoster(list);
    }
}

void Multiplayer::handleAuth(const Engine::Json& msg) {
    const Engine::Json* ok = msg.find("ok");
    if (!ok || !ok->isBool() || !ok->asBool()) {
        // Forgotten, so that no reconnection follows when this connection ends.
        token.reset();
        const Engine::Json* error = msg.find("error");
        if (onNeedLogin) onNeedLogin(error && error->isString() ? Engine::cleanLine(error->asString()) : std::string());
        return;
    }
    const Engine::Json* id = msg.find("id");
    const Engine::Json* name = msg.find("name");
    me = Me{id ? *id : Engine::Json(), name && name->isString() ? Engine::cleanLine(name->asString()) : std::string()};
    sendJson(Engine::Json(Engine::Json::Object{{"type", Engine::Json("join")}, {"game", Engine::Json(game)}}));
    setStatus(Status::Online);
    if (onAuth) onAuth(true);
    // A run that waited for the connection goes now, after the join.
    if (pendingFinish_ && !finishRetry_.isActive()) sendPendingFinish();
}

void Multiplayer::sendChat(const std::string& text) {
    if (!open() || !me) return;
    sendJson(Engine::Json(Engine::Json::Object{{"type", Engine::Json("chat")}, {"text", Engine::Json(text)}}));
}

void Multiplayer::sendFinish(const std::string& map, double time, const std::vector<Engine::RunFrame>& steps) {
    // The type first: the server reads it before it takes a large message.
    pendingFinish_ = Engine::Json(Engine::Json::Object{{"type", Engine::Json("finish")},
                                                       {"map", Engine::Json(map)},
                                                       {"time", Engine::Json(time)},
                                                       {"rate", Engine::Json(Engine::RUN_RATE)},
                                                       {"steps", Engine::stepsToJson(steps)}});
    finishRetry_.stop();
    sendPendingFinish();
}

void Multiplayer::sendPendingFinish() {
    if (!pendingFinish_) return;
    if (!open() || !me) {
        if (onFinishWaiting) onFinishWaiting(OFFLINE);
        return;  // sent again once logged in
    }
    sendJson(*pendingFinish_);
}

void Multiplayer::requestTimes() {
    if (open() && me) sendJson(Engine::Json(Engine::Json::Object{{"type", Engine::Json("times")}}));
}

void Multiplayer::requestGhost() {
    if (open() && me) sendJson(Engine::Json(Engine::Json::Object{{"type", Engine::Json("ghost")}}));
}

void Multiplayer::send(const Engine::Player& player, std::optional<int64_t> step, int64_t run) {
    send(PlayerState{player.pos, player.facing, player.moving, player.onGround, step, run});
}

void Multiplayer::send(const PlayerState& player) {
    if (!open() || !me) return;
    const int64_t t = now();
    if (t - lastSend < 50) return;
    lastSend = t;
    Engine::Json::Array s{Engine::Json(Engine::round2(player.pos.x)), Engine::Json(Engine::round2(player.pos.y)),
                          Engine::Json(Engine::round2(player.pos.z)), Engine::Json(Engine::round2(player.facing)),
                          Engine::Json(player.moving ? 1 : 0), Engine::Json(player.onGround ? 0 : 1)};
    Engine::Json::Object msg{{"type", Engine::Json("state")}, {"s", Engine::Json(std::move(s))}};
    if (player.step) {
        msg.push_back({"k", Engine::Json(*player.step)});
        msg.push_back({"r", Engine::Json(player.run)});
    }
    sendJson(Engine::Json(std::move(msg)));
}

void Multiplayer::updateOthers(const Engine::Json::Array& list) {
    std::set<std::string> listed;
    for (const Engine::Json& entry : list) {
        if (!entry.isArray() || entry.asArray().size() < 7) continue;
        const Engine::Json::Array& e = entry.asArray();
        auto x = number(e[1]), y = number(e[2]), z = number(e[3]), facing = number(e[4]);
        if (!x || !y || !z || !facing) continue;
        const std::string id = Engine::writeJson(e[0]);
        const glm::dvec3 at{*x, *y, *z};
        const bool moving = e[5].isNumber() ? e[5].asNumber() != 0 : e[5].isBool() && e[5].asBool();
        const bool air = e[6].isNumber() ? e[6].asNumber() != 0 : e[6].isBool() && e[6].asBool();
        std::string name = e.size() > 7 && e[7].isString() ? Engine::cleanLine(e[7].asString()) : std::string();
        listed.insert(id);

        auto found = others.find(id);
        if (found == others.end()) {
            OtherPlayer fresh;
            fresh.pos = fresh.target = at;
            fresh.facing = fresh.targetFacing = *facing;
            found = others.emplace(id, std::move(fresh)).first;
            Engine::Post post = [this](std::function<void()> task) { QTimer::singleShot(0, this, std::move(task)); };
            Engine::newFigure(registries_, post, [this, id, name](Engine::Figure figure) {
                auto it = others.find(id);
                if (it == others.end() || it->second.fig) return;  // left while it was being made
                figure.root->add(nameTagSprite(name));
                figure.root->position = glm::vec3(it->second.pos);
                figure.root->setRotationXYZ({0, float(it->second.facing), 0});
                scene.add(std::move(figure.owned));
                it->second.fig = std::move(figure);
            });
        }
        OtherPlayer& other = found->second;
        if (glm::distance(at, other.pos) > JUMP_AWAY) other.pos = at;
        other.target = at;
        other.targetFacing = *facing;
        other.moving = moving;
        other.air = air;
    }
    std::vector<std::string> gone;
    for (const auto& [id, other] : others)
        if (!listed.count(id)) gone.push_back(id);
    for (const std::string& id : gone) remove(id);
    if (onChange) onChange(status, others.size());
}

void Multiplayer::remove(const std::string& id) {
    auto it = others.find(id);
    if (it == others.end()) return;
    if (it->second.fig) scene.remove(it->second.fig->root);
    others.erase(it);
}

void Multiplayer::update(double dt) {
    const double k = std::min(1.0, GLIDE_RATE * dt);
    for (auto& [id, o] : others) {
        o.pos += (o.target - o.pos) * k;
        double turn = std::remainder(o.targetFacing - o.facing, 2 * PI);  // the shorter way, within -pi..pi
        o.facing += turn * k;
        if (!o.fig) continue;
        o.fig->root->position = glm::vec3(o.pos);
        o.fig->root->setRotationXYZ({0, float(o.facing), 0});
        if (o.moving && !o.air) o.walk += WALK_RATE * dt;
        Engine::animateFigure(*o.fig, o.moving, !o.air, o.walk);
    }
}

}  // namespace Net
