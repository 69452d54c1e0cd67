#include "net/server/sessions.h"

#include "engine/clean_text.h"
#include "engine/run.h"
#include "engine/value_rules.h"
#include "engine/world.h"

#include <algorithm>
#include <cmath>

namespace GameServer {

namespace {

const std::string* textField(const Engine::Json& msg, const char* key) {
    const Engine::Json* v = msg.find(key);
    return v && v->isString() ? &v->asString() : nullptr;
}

std::string typed(const char* type, Engine::Json::Object fields) {
    fields.insert(fields.begin(), {"type", Engine::Json(type)});
    return Engine::writeJson(Engine::Json(std::move(fields)));
}

}  // namespace

Sessions::Sessions(Send send, SessionLimits limits) : send_(std::move(send)), limits_(limits) {}

int64_t Sessions::login(ConnectionId connection, const std::string& name, bool guest) {
    auto& slot = players_[connection];
    if (!slot) {
        slot = std::make_unique<Player>();
        slot->connection = connection;
        slot->id = nextId_++;
        slot->stateRate = {limits_.statePerSecond, limits_.stateBurst};
        slot->chatRate = {limits_.chatPerSecond, limits_.chatBurst};
        slot->joinRate = {limits_.joinPerSecond, limits_.joinBurst};
    }
    // Shown to others as it is: cleaned once here.
    slot->guest = guest;
    slot->name = guest ? "Guest " + std::to_string(slot->id) : Engine::cleanLine(name);
    return slot->id;
}

std::string Sessions::nameOf(ConnectionId connection) const {
    auto it = players_.find(connection);
    return it == players_.end() ? std::string() : it->second->name;
}

std::string Sessions::gameOf(ConnectionId connection) const {
    auto it = players_.find(connection);
    return it == players_.end() ? std::string() : it->second->game;
}

size_t Sessions::joinedCount() const {
    size_t n = 0;
    for (const auto& [game, list] : games_) n += list.size();
    return n;
}

bool Sessions::message(ConnectionId connection, const Engine::Json& msg, int64_t nowMs) {
    auto it = players_.find(connection);
    if (it == players_.end() || !msg.isObject()) return false;
    Player& p = *it->second;
    const std::string* type = textField(msg, "type");
    if (!type) return false;
    if (*type == "join") {
        const std::string* game = textField(msg, "game");
        return game && !game->empty() && Engine::utf16Length(*game) <= limits_.gameLength && join(p, *game, nowMs);
    }
    if (*type == "state") return state(p, msg, nowMs);
    if (*type == "chat") return chat(p, msg, nowMs);
    return false;
}

bool Sessions::join(Player& p, const std::string& game, int64_t nowMs) {
    if (p.game == game) return true;
    if (!p.joinRate.take(nowMs)) return false;
    leaveGame(p);
    p.game = game;
    p.sentEmpty = false;
    p.joinedMs = nowMs;
    p.lastStep = -1;
    p.run = -1;
    p.live.clear();
    // Where the player stood in the last game means nothing in this one.
    p.hasState = false;
    games_[game].push_back(&p);
    sendRoster(game);
    sendClock(p, nowMs);
    return true;
}

void Sessions::sendClock(const Player& p, int64_t nowMs) {
    send_(p.connection, typed("clock", {{"steps", Engine::Json(double(worldSteps(nowMs)))}}), Delivery::InOrder);
}

void Sessions::leaveGame(Player& p) {
    if (p.game.empty()) return;
    // The name is moved out because it is still needed below, after the player's own copy is
    // cleared.
    std::string game = std::move(p.game);
    p.game.clear();
    auto& list = games_[game];
    list.erase(std::remove(list.begin(), list.end(), &p), list.end());
    if (list.empty()) {
        // Nobody is left to tell, and removing the entry keeps abandoned game names from piling
        // up.
        games_.erase(game);
        return;
    }
    sendToGame(game, typed("leave", {{"id", Engine::Json(p.id)}}));
    sendRoster(game);
}

void Sessions::drop(ConnectionId connection) {
    auto it = players_.find(connection);
    if (it == players_.end()) return;
    leaveGame(*it->second);
    players_.erase(it);
}

void Sessions::sendRoster(const std::string& game) {
    auto found = games_.find(game);
    if (found == games_.end()) return;
    Engine::Json::Array names;
    for (const Player* p : found->second) names.push_back(Engine::Json(p->name));
    sendToGame(game, typed("roster", {{"list", Engine::Json(std::move(names))}}));
}

void Sessions::sendToGame(const std::string& game, const std::string& text) {
    auto found = games_.find(game);
    if (found == games_.end()) return;
    // The list is being walked while send_ runs, so the callback must not join or drop players
    // before it returns.
    for (const Player* p : found->second) send_(p->connection, text, Delivery::InOrder);
}

// s: x, y, z, facing, moving, air. A message that does not pass is dropped
// whole, so a player is never shown half-updated.
bool Sessions::state(Player& p, const Engine::Json& msg, int64_t nowMs) {
    if (p.game.empty()) return false;
    const Engine::Json* s = msg.find("s");
    if (!s || !s->isArray() || s->asArray().size() != 6) return false;
    std::array<double, 6> v{};
    for (size_t i = 0; i < 6; ++i) {
        const Engine::Json& n = s->asArray()[i];
        if (!n.isNumber() || !std::isfinite(n.asNumber())) return false;
        v[i] = n.asNumber();
    }
    const double c = limits_.coordinate;
    if (std::abs(v[0]) > c || std::abs(v[2]) > c || v[1] < limits_.lowest || v[1] > c) return false;
    if (std::abs(v[3]) > limits_.facing) return false;
    if (!p.stateRate.take(nowMs)) return false;
    for (size_t i = 0; i < 4; ++i) v[i] = Engine::round2(v[i]);
    v[4] = v[4] != 0 ? 1 : 0;
    v[5] = v[5] != 0 ? 1 : 0;
    p.s = v;
    p.hasState = true;
    ++statesAccepted_;
    // The run's step: one going back means a run begun again.
    if (const Engine::Json* k = msg.find("k"); k && k->isNumber()) {
        const double step = k->asNumber();
        if (step >= 0 && step <= double(Engine::RUN_MAX_FRAMES) && step == double(int32_t(step))) {
            const auto at = int32_t(step);
            const Engine::Json* r = msg.find("r");
            const double run = r && r->isNumber() && std::isfinite(r->asNumber()) ? r->asNumber() : 0;
            if (at < p.lastStep || run != p.run) p.live.clear();
            p.run = run;
            p.lastStep = at;
            if (p.live.empty() || at >= p.live.back().step + LIVE_STRIDE)
                p.live.push_back({at, float(v[0]), float(v[1]), float(v[2]), nowMs});
        }
    }
    return true;
}

std::vector<LiveSample> Sessions::liveSamples(ConnectionId connection) const {
    auto it = players_.find(connection);
    return it == players_.end() ? std::vector<LiveSample>{} : it->second->live;
}

int64_t Sessions::joinedAt(ConnectionId connection) const {
    auto it = players_.find(connection);
    return it == players_.end() ? 0 : it->second->joinedMs;
}

bool Sessions::chat(Player& p, const Engine::Json& msg, int64_t nowMs) {
    if (p.game.empty() || p.guest) return false;
    const std::string* text = textField(msg, "text");
    if (!text) return false;
    const std::string clean = Engine::cleanLine(*text);
    std::string line(Engine::cutUtf16(Engine::trimSpace(clean), limits_.chatLength));
    if (line.empty() || !p.chatRate.take(nowMs)) return false;
    sendToGame(p.game, typed("chat", {{"id", Engine::Json(p.id)},
                                      {"name", Engine::Json(p.name)},
                                      {"text", Engine::Json(std::move(line))}}));
    return true;
}

// Each player's entry is written once per round; a receiver's list is the
// entries of the others, joined.
void Sessions::broadcast(int64_t nowMs) {
    if (nowMs - clockSentMs_ >= CLOCK_EVERY_MS) {
        clockSentMs_ = nowMs;
        for (auto& [game, list] : games_)
            for (const Player* p : list) sendClock(*p, nowMs);
    }
    std::vector<std::string> entries;
    std::string text;
    for (auto& [game, list] : games_) {
        entries.assign(list.size(), std::string());
        for (size_t i = 0; i < list.size(); ++i) {
            const Player& p = *list[i];
            if (!p.hasState) continue;
            std::string& e = entries[i];
            e += '[';
            Engine::writeJsonNumber(double(p.id), e);
            for (double v : p.s) {
                e += ',';
                Engine::writeJsonNumber(v, e);
            }
            e += ',';
            Engine::writeJsonString(p.name, e);
            e += ']';
        }
        for (size_t r = 0; r < list.size(); ++r) {
            Player& receiver = *list[r];
            text.assign("{\"type\":\"players\",\"list\":[");
            bool empty = true;
            for (size_t i = 0; i < list.size(); ++i) {
                if (i == r || entries[i].empty()) continue;
                if (!empty) text += ',';
                text += entries[i];
                empty = false;
            }
            text += "]}";
            if (empty && receiver.sentEmpty) continue;
            receiver.sentEmpty = empty;
            send_(receiver.connection, text, Delivery::Latest);
        }
    }
}

}  // namespace GameServer
