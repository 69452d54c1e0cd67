#include "engine/game_session.h"

#include "engine/clean_text.h"
#include "engine/name_tag.h"
#include "engine/player.h"
#include "engine/world.h"

#include <cmath>
#include <numbers>
#include <set>

namespace Engine {

namespace {

constexpr double GLIDE_RATE = 12;   // of the distance left, per second
constexpr double WALK_RATE = 11;    // radians of swing per second
constexpr double JUMP_AWAY = 30;    // studs: farther moves are shown at once
constexpr double PI = std::numbers::pi;

std::optional<double> number(const Json& v) {
    if (!v.isNumber() || !std::isfinite(v.asNumber())) return std::nullopt;
    return v.asNumber();
}

// Texts from the server are shown and printed: cleaned here, once, so that
// no handler sees a line break, a control sequence or a direction override.
void clean(Json& v) {
    if (v.isString()) v = Json(cleanLine(v.asString()));
}

std::string cleanError(const Json* error, std::string otherwise = {}) {
    return error && error->isString() ? cleanLine(error->asString()) : otherwise;
}

}  // namespace

const char* statusName(SessionStatus status) {
    switch (status) {
    case SessionStatus::Connecting: return "connecting";
    case SessionStatus::Online: return "online";
    case SessionStatus::Offline: return "offline";
    }
    return "offline";
}

GameSession::GameSession(Render::Scene& scene, std::string game, std::optional<std::string> token,
                         const Registries& registries, SessionLink link, int finishRetryMs)
    : token(std::move(token)), scene(scene), game(std::move(game)), registries_(registries), link_(std::move(link)),
      finishRetryMs_(finishRetryMs) {}

GameSession::~GameSession() {
    for (auto& [id, other] : others)
        if (other.fig) scene.remove(other.fig->root);
}

void GameSession::setStatus(SessionStatus s) {
    status = s;
    if (onChange) onChange(status, others.size());
}

void GameSession::connected() {
    if (token) sendJson(Json(Json::Object{{"type", Json("token")}, {"token", Json(*token)}}));
    else if (guest) sendJson(Json(Json::Object{{"type", Json("token")}, {"guest", Json(true)}}));
    else if (onNeedLogin) onNeedLogin(std::nullopt);
}

void GameSession::lost() {
    std::vector<std::string> ids;
    for (const auto& [id, other] : others) ids.push_back(id);
    for (const std::string& id : ids) remove(id);
    me.reset();
    ghostAsks_.clear();
    setStatus(SessionStatus::Offline);
}

void GameSession::sendJson(const Json& msg) {
    if (linkOpen()) link_.send(writeJson(msg));
}

void GameSession::received(std::string_view text) {
    auto parsed = parseJson(text);
    auto* msg = std::get_if<Json>(&parsed);
    if (!msg || !msg->isObject()) return;
    const Json* type = msg->find("type");
    if (!type || !type->isString()) return;
    const std::string& t = type->asString();
    if (t == "auth") {
        handleAuth(*msg);
    } else if (t == "players") {
        const Json* list = msg->find("list");
        if (list && list->isArray()) updateOthers(list->asArray());
    } else if (t == "clock") {
        const Json* steps = msg->find("steps");
        if (const std::optional<int64_t> clock = steps ? clockFromJson(steps) : std::nullopt; clock && onClock) onClock(*clock);
    } else if (t == "leave") {
        if (const Json* id = msg->find("id")) remove(writeJson(*id));
    } else if (t == "chat") {
        Json line = *msg;
        for (auto& [key, value] : line.asObject())
            if (key == "name" || key == "text") clean(value);
        if (onChat) onChat(line);
    } else if (t == "times") {
        std::vector<BestTime> times;
        const Json* list = msg->find("list");
        if (list && list->isArray())
            for (const Json& entry : list->asArray()) {
                const Json* name = entry.isObject() ? entry.find("name") : nullptr;
                const Json* time = entry.isObject() ? entry.find("time") : nullptr;
                if (!name || !name->isString() || !time || !time->isNumber() || !std::isfinite(time->asNumber())) continue;
                times.push_back({cleanLine(name->asString()), time->asNumber()});
                if (times.size() == 10) break;
            }
        if (onTimes) onTimes(times);
    } else if (t == "finished") {
        const Json* ok = msg->find("ok");
        const Json* time = msg->find("time");
        const Json* best = msg->find("best");
        const Json* error = msg->find("error");
        const bool passed = ok && ok->isBool() && ok->asBool() && time && time->isNumber();
        const Json* retry = msg->find("retry");
        if (!passed && retry && retry->isBool() && retry->asBool() && pendingFinish_) {
            if (onFinishWaiting) onFinishWaiting(cleanError(error));
            retryFinishLater();
            return;
        }
        pendingFinish_.reset();
        ++retryGeneration_;
        retrying_ = false;
        if (passed && best && best->isBool() && best->asBool()) requestRecord();  // it may be the record now
        if (onFinished)
            onFinished(passed ? std::optional(time->asNumber()) : std::nullopt, passed && best && best->isBool() && best->asBool(),
                       cleanError(error));
    } else if (t == "ghost") {
        const Json* ok = msg->find("ok");
        std::optional<GhostRun> ghost;
        std::string why = cleanError(msg->find("error"), "No ghost to race.");
        if (ok && ok->isBool() && ok->asBool()) {
            const Json* name = msg->find("name");
            const Json* time = msg->find("time");
            // In steps, or a record from before runs came in steps.
            const Json* rate = msg->find("rate");
            const Json* steps = msg->find("steps");
            const Json* frames = msg->find("frames");
            using Read = std::variant<std::vector<RunFrame>, std::string>;
            Read read = steps && rate && rate->isNumber() && rate->asNumber() == RUN_RATE ? stepsFromJson(*steps, RUN_MAX_FRAMES)
                        : frames ? framesFromJson(*frames, RUN_MAX_DT, RUN_MAX_FRAMES)
                                 : Read(std::string("no frames"));
            const std::optional<int64_t> clock = clockFromJson(msg->find("clock"));
            if (auto* list = std::get_if<std::vector<RunFrame>>(&read); list && time && time->isNumber() && clock) {
                ghost = GhostRun{name && name->isString() ? cleanLine(name->asString()) : std::string(), time->asNumber(),
                                 std::move(*list), *clock};
            } else {
                why = "The ghost's run could not be read.";
            }
        }
        const bool quiet = !ghostAsks_.empty() && ghostAsks_.front();
        if (!ghostAsks_.empty()) ghostAsks_.pop_front();
        if (quiet) {
            if (ghost && onRecord) onRecord(*ghost);
            return;
        }
        if (onGhost) onGhost(std::move(ghost), ghost ? std::string() : why);
    } else if (t == "roster") {
        Json list = msg->find("list") ? *msg->find("list") : Json();
        if (list.isArray())
            for (Json& name : list.asArray()) clean(name);
        if (onRoster) onRoster(list);
    }
}

void GameSession::handleAuth(const Json& msg) {
    const Json* ok = msg.find("ok");
    if (!ok || !ok->isBool() || !ok->asBool()) {
        // Forgotten, so that no reconnection follows when this connection ends.
        token.reset();
        if (onNeedLogin) onNeedLogin(cleanError(msg.find("error")));
        return;
    }
    const Json* id = msg.find("id");
    const Json* name = msg.find("name");
    me = SessionMe{id ? *id : Json(), name && name->isString() ? cleanLine(name->asString()) : std::string()};
    sendJson(Json(Json::Object{{"type", Json("join")}, {"game", Json(game)}}));
    setStatus(SessionStatus::Online);
    if (onAuth) onAuth(true);
    requestRecord();
    // A run that waited for the connection goes now, after the join.
    if (pendingFinish_ && !retrying_) sendPendingFinish();
}

void GameSession::sendChat(const std::string& text) {
    if (!linkOpen() || !me) return;
    sendJson(Json(Json::Object{{"type", Json("chat")}, {"text", Json(text)}}));
}

void GameSession::sendFinish(const std::string& map, double time, const std::vector<RunFrame>& steps, int64_t clock) {
    // The type first: the server reads it before it takes a large message.
    pendingFinish_ = Json(Json::Object{{"type", Json("finish")},
                                       {"map", Json(map)},
                                       {"time", Json(time)},
                                       {"rate", Json(RUN_RATE)},
                                       {"steps", stepsToJson(steps)}});
    // Before the steps, and only when the run began at another clock than 0.
    if (clock != 0) {
        Json::Object& msg = pendingFinish_->asObject();
        msg.insert(msg.end() - 1, {"clock", Json(double(clock))});
    }
    ++retryGeneration_;
    retrying_ = false;
    sendPendingFinish();
}

void GameSession::retryFinishLater() {
    const int64_t generation = ++retryGeneration_;
    retrying_ = true;
    if (!link_.later) return;
    link_.later(finishRetryMs_, [this, generation] {
        if (generation != retryGeneration_) return;  // answered, or replaced, since
        retrying_ = false;
        sendPendingFinish();
    });
}

void GameSession::sendPendingFinish() {
    if (!pendingFinish_) return;
    if (!linkOpen() || !me) {
        if (onFinishWaiting) onFinishWaiting(SERVER_OFFLINE);
        return;  // sent again once logged in
    }
    sendJson(*pendingFinish_);
}

void GameSession::requestTimes() {
    if (linkOpen() && me) sendJson(Json(Json::Object{{"type", Json("times")}}));
}

void GameSession::requestGhost() {
    if (!linkOpen() || !me || ghostAsks_.size() >= GHOST_ASKS) return;
    ghostAsks_.push_back(false);
    sendJson(Json(Json::Object{{"type", Json("ghost")}}));
}

void GameSession::requestRecord() {
    if (!onRecord || !linkOpen() || !me || ghostAsks_.size() >= GHOST_ASKS) return;
    ghostAsks_.push_back(true);
    sendJson(Json(Json::Object{{"type", Json("ghost")}}));
}

void GameSession::send(const Player& player, std::optional<int64_t> step, int64_t run) {
    send(PlayerState{player.pos, player.facing, player.moving, player.onGround, step, run});
}

void GameSession::send(const PlayerState& player) {
    if (!linkOpen() || !me) return;
    const int64_t t = link_.clock ? link_.clock() : 0;
    if (t - lastSend < 50) return;
    lastSend = t;
    Json::Array s{Json(round2(player.pos.x)), Json(round2(player.pos.y)), Json(round2(player.pos.z)),
                  Json(round2(player.facing)), Json(player.moving ? 1 : 0), Json(player.onGround ? 0 : 1)};
    Json::Object msg{{"type", Json("state")}, {"s", Json(std::move(s))}};
    if (player.step) {
        msg.push_back({"k", Json(*player.step)});
        msg.push_back({"r", Json(player.run)});
    }
    sendJson(Json(std::move(msg)));
}

void GameSession::updateOthers(const Json::Array& list) {
    std::set<std::string> listed;
    for (const Json& entry : list) {
        if (!entry.isArray() || entry.asArray().size() < 7) continue;
        const Json::Array& e = entry.asArray();
        auto x = number(e[1]), y = number(e[2]), z = number(e[3]), facing = number(e[4]);
        if (!x || !y || !z || !facing) continue;
        const std::string id = writeJson(e[0]);
        const glm::dvec3 at{*x, *y, *z};
        const bool moving = e[5].isNumber() ? e[5].asNumber() != 0 : e[5].isBool() && e[5].asBool();
        const bool air = e[6].isNumber() ? e[6].asNumber() != 0 : e[6].isBool() && e[6].asBool();
        std::string name = e.size() > 7 && e[7].isString() ? cleanLine(e[7].asString()) : std::string();
        listed.insert(id);

        auto found = others.find(id);
        if (found == others.end()) {
            OtherPlayer fresh;
            fresh.pos = fresh.target = at;
            fresh.facing = fresh.targetFacing = *facing;
            fresh.name = name;
            found = others.emplace(id, std::move(fresh)).first;
            // The figure may arrive after this session has gone.
            newFigure(registries_, link_.post, [this, alive = std::weak_ptr<bool>(alive_), id, name](Figure figure) {
                if (alive.expired()) return;
                auto it = others.find(id);
                if (it == others.end() || it->second.fig) return;  // left while it was being made
                if (link_.tagPicture) figure.root->add(nameTagSprite(link_.tagPicture(name)));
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

void GameSession::remove(const std::string& id) {
    auto it = others.find(id);
    if (it == others.end()) return;
    if (it->second.fig) scene.remove(it->second.fig->root);
    others.erase(it);
}

void GameSession::update(double dt) {
    const double k = std::min(1.0, GLIDE_RATE * dt);
    for (auto& [id, o] : others) {
        o.pos += (o.target - o.pos) * k;
        double turn = std::remainder(o.targetFacing - o.facing, 2 * PI);  // the shorter way, within -pi..pi
        o.facing += turn * k;
        if (!o.fig) continue;
        o.fig->root->position = glm::vec3(o.pos);
        o.fig->root->setRotationXYZ({0, float(o.facing), 0});
        if (o.moving && !o.air) o.walk += WALK_RATE * dt;
        animateFigure(*o.fig, o.moving, !o.air, o.walk);
    }
}

}  // namespace Engine
