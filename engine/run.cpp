#include "engine/run.h"

#include "engine/motion.h"
#include "engine/portable_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <unordered_map>

namespace Engine {

namespace {

constexpr double STAND = 1e-6;   // feet this close to a top stand on it
constexpr double PROBE = 0.02;   // how far below the feet a turned top is felt
// A turned part pushes the character out to its surface: sides this close
// count as touching.
constexpr double SIDE = 0.01;

// How far around the character nearby goals are gathered.
constexpr double NEAR = 1;

RunEventKind kindOf(const std::string& k) {
    if (k == "kill") return RunEventKind::Kill;
    if (k == "checkpoint") return RunEventKind::Checkpoint;
    return RunEventKind::Finish;
}

}  // namespace

const char* runEventName(RunEventKind kind) {
    switch (kind) {
    case RunEventKind::Kill: return "kill";
    case RunEventKind::Checkpoint: return "checkpoint";
    case RunEventKind::Finish: return "finish";
    case RunEventKind::Fall: return "fall";
    }
    return "fall";
}

bool hasGoals(const Map& map) {
    return std::any_of(map.parts.begin(), map.parts.end(), [](const Part& p) { return !p.k.empty(); });
}

Run::Run(const World& world, RunClock clock, double fallHeight) : world_(world), clockKind_(clock), fallHeight_(fallHeight) {
    const Map& map = world.map();
    respawn_ = {map.spawn[0], map.spawn[1], map.spawn[2]};
    std::unordered_map<int64_t, int> moverOf;
    for (size_t k = 0; k < world.movers().size(); ++k) moverOf[world.movers()[k].id] = int(k);
    for (RunEventKind kind : {RunEventKind::Kill, RunEventKind::Checkpoint, RunEventKind::Finish})
        for (const Part& p : map.parts) {
            if (p.k.empty() || kindOf(p.k) != kind) continue;
            auto mesh = world.meshes.find(p.id);
            const MeshTag* tag = mesh == world.meshes.end() ? nullptr : meshTag(*mesh->second);
            if (!tag) continue;
            const auto mover = moverOf.find(p.id);
            const int moving = mover == moverOf.end() ? -1 : mover->second;
            if (const auto* a = std::get_if<AxisBox>(&tag->box)) goals_.push_back({kind, p.id, *a, moving});
            else if (const auto* t = std::get_if<TurnedBox>(&tag->box)) goals_.push_back({kind, p.id, *t, moving});
        }
    ground_.reserve(goals_.size());
    // A moving goal is looked for wherever it can be over its period.
    for (const Goal& goal : goals_) {
        if (goal.mover >= 0) {
            const AxisBox& b = world.movers()[size_t(goal.mover)].reach;
            ground_.push_back({b.minX, b.maxX, b.minZ, b.maxZ});
        } else {
            std::visit([&](const auto& b) { ground_.push_back({b.minX, b.maxX, b.minZ, b.maxZ}); }, goal.box);
        }
    }
    index_.build(ground_);
    reached_.assign(goals_.size(), 0);
}

size_t Run::checkpointCount() const {
    return size_t(std::count_if(goals_.begin(), goals_.end(), [](const Goal& g) { return g.kind == RunEventKind::Checkpoint; }));
}

std::variant<AxisBox, TurnedBox> Run::boxNow(const Player& player, const Goal& goal) const {
    if (goal.mover < 0) return goal.box;
    return boxAt(world_.movers()[size_t(goal.mover)], player.clock.seconds());
}

bool Run::touches(const Player& player, const Ground& f, const Goal& goal) const {
    const glm::dvec3& p = player.pos;
    const double r = player.r, h = player.h;
    const std::variant<AxisBox, TurnedBox> now = boxNow(player, goal);
    if (const auto* b = std::get_if<AxisBox>(&now)) {
        const bool across = f.maxX > b->minX && f.minX < b->maxX && f.maxZ > b->minZ && f.minZ < b->maxZ;
        if (!across) return false;
        const bool overlaps = p.y + h > b->minY && p.y < b->maxY;
        const bool standsOn = std::abs(p.y - b->maxY) <= STAND;
        return overlaps || standsOn;
    }
    const auto& t = std::get<TurnedBox>(now);
    const double reach = r + SIDE;
    if (f.maxX < t.minX || f.minX > t.maxX || f.maxZ < t.minZ || f.minZ > t.maxZ || p.y + h < t.minY - PROBE ||
        p.y - PROBE > t.maxY)
        return false;
    // The controller's test, with the feet let down a little so that standing
    // on a turned top counts as touching it.
    const glm::dvec3 e(reach, h / 2 + PROBE / 2, reach);
    return pushOut({p.x, p.y + h / 2 - PROBE / 2, p.z}, e, t).has_value();
}

void Run::sendBack(Player& player) { player.sendTo(respawn_ + glm::dvec3(0, 0.01, 0)); }

// Inline: it runs after every update.
inline Run::Ground Run::footprint(const Player& player, double dt) {
    // The controller drops a move along an axis that would run into a part,
    // so a character walking into a wall stops short of it: the footprint
    // reaches as far as this update's move tried to go.
    const glm::dvec3& p = player.pos;
    const double reach = player.r + SIDE, dx = player.vel.x * dt, dz = player.vel.z * dt;
    return {p.x - reach + std::min(0.0, dx), p.x + reach + std::max(0.0, dx), p.z - reach + std::min(0.0, dz),
            p.z + reach + std::max(0.0, dz)};
}

std::optional<RunEvent> Run::afterUpdate(Player& player, const RunFrame& frame) {
    if (finished_) return std::nullopt;
    if (log_.empty()) logClock_ = player.clockBefore();
    log_.push_back(frame);
    if (!started_ && frame.moves()) started_ = true;
    if (!started_) {
        // Standing at the spawn: a second of it is kept (enough to settle
        // on the ground exactly as live), the rest would only grow the log.
        // Where parts move, standing may be riding: all of it is kept, up
        // to what a log may hold.
        if (log_.size() > (world_.movers().empty() ? STANDING_KEPT : RUN_MAX_FRAMES)) {
            logClock_.advance(log_.front().dt);
            log_.erase(log_.begin());
        }
        return std::nullopt;
    }
    clock_ += frame.dt;
    ++steps_;
    player.respawnAt = respawn_ + glm::dvec3(0, 0.01, 0);
    if (player.squeezed() || player.pos.y < fallHeight_) {
        sendBack(player);
        return RunEvent{RunEventKind::Fall, 0};
    }
    // The first goal in goal order that the character touches and that
    // still counts: what a scan of all goals finds, among the nearby ones.
    // The goals near the character are looked up in the index only when it
    // leaves the area they were looked up for (a few times a second).
    const Ground f = footprint(player, frame.dt);
    if (!(f.minX >= near_.minX && f.maxX <= near_.maxX && f.minZ >= near_.minZ && f.maxZ <= near_.maxZ)) {
        near_ = {f.minX - NEAR, f.maxX + NEAR, f.minZ - NEAR, f.maxZ + NEAR};
        nearby_.clear();
        index_.query(near_.minX, near_.maxX, near_.minZ, near_.maxZ, [&](uint32_t i) {
            if (overlaps(near_, ground_[i])) nearby_.push_back(i);
        });
        std::sort(nearby_.begin(), nearby_.end());
        nearby_.erase(std::unique(nearby_.begin(), nearby_.end()), nearby_.end());
    }
    uint32_t first = UINT32_MAX;
    for (uint32_t i : nearby_)
        if (!reached_[i] && overlaps(f, ground_[i]) && touches(player, f, goals_[i])) {
            first = i;  // in goal order: the first one found
            break;
        }
    if (first != UINT32_MAX) {
        const Goal& goal = goals_[first];
        switch (goal.kind) {
        case RunEventKind::Kill:
            sendBack(player);
            return RunEvent{goal.kind, goal.id};
        case RunEventKind::Checkpoint: {
            reached_[first] = 1;
            ++reachedCount_;
            splits_.push_back(clock());
            double top = 0, x = 0, z = 0;
            const std::variant<AxisBox, TurnedBox> now = boxNow(player, goal);
            if (const auto* b = std::get_if<AxisBox>(&now)) top = b->maxY, x = (b->minX + b->maxX) / 2, z = (b->minZ + b->maxZ) / 2;
            else {
                const auto& t = std::get<TurnedBox>(now);
                top = t.maxY, x = t.c[0], z = t.c[2];
            }
            respawn_ = {x, top, z};
            player.respawnAt = respawn_ + glm::dvec3(0, 0.01, 0);
            return RunEvent{goal.kind, goal.id};
        }
        case RunEventKind::Finish:
            finished_ = true;
            return RunEvent{goal.kind, goal.id};
        case RunEventKind::Fall: break;
        }
    }
    return std::nullopt;
}

void Run::restart(Player& player) {
    reached_.assign(goals_.size(), 0);
    reachedCount_ = 0;
    const Map& map = world_.map();
    respawn_ = {map.spawn[0], map.spawn[1], map.spawn[2]};
    clock_ = 0;
    steps_ = 0;
    started_ = finished_ = false;
    splits_.clear();
    log_.clear();
    player.spawn();
}

Json framesToJson(const std::vector<RunFrame>& frames) {
    Json::Array list;
    list.reserve(frames.size());
    for (const RunFrame& f : frames)
        list.push_back(Json(Json::Object{{"dt", Json(f.dt)},
                                         {"move", Json(Json::Array{Json(f.move.x), Json(f.move.z)})},
                                         {"jump", Json(f.jump)}}));
    return Json(std::move(list));
}

std::variant<std::vector<RunFrame>, std::string> framesFromJson(const Json& list, double maxDt, size_t maxFrames) {
    if (!list.isArray()) return std::string("the inputs must be a JSON list of frames");
    if (list.asArray().size() > maxFrames) return "at most " + std::to_string(maxFrames) + " frames";
    std::vector<RunFrame> frames;
    frames.reserve(list.asArray().size());
    for (size_t i = 0; i < list.asArray().size(); ++i) {
        const Json& item = list.asArray()[i];
        std::string where = "frame " + std::to_string(i + 1) + ": ";
        if (!item.isObject()) return where + "a frame must be an object with \"dt\", \"move\" and \"jump\"";
        RunFrame f;
        const Json* dt = item.find("dt");
        if (!dt || !dt->isNumber() || !(dt->asNumber() > 0) || dt->asNumber() > maxDt)
            return where + "\"dt\" must be a number of seconds above 0 and at most " + numberToText(maxDt);
        f.dt = dt->asNumber();
        if (const Json* move = item.find("move")) {
            if (!move->isArray() || move->asArray().size() != 2 || !move->asArray()[0].isNumber() ||
                !move->asArray()[1].isNumber() || !std::isfinite(move->asArray()[0].asNumber()) ||
                !std::isfinite(move->asArray()[1].asNumber()))
                return where + "\"move\" must be a list of two numbers [x, z]";
            f.move = {move->asArray()[0].asNumber(), move->asArray()[1].asNumber()};
            if (flatLength(f.move.x, f.move.z) > 1 + 1e-9) return where + "\"move\" must not be longer than 1";
        }
        if (const Json* jump = item.find("jump")) {
            if (!jump->isBool()) return where + "\"jump\" must be true or false";
            f.jump = jump->asBool();
        }
        frames.push_back(f);
    }
    return frames;
}

Json stepsToJson(const std::vector<RunFrame>& steps) {
    Json::Array list;
    list.reserve(steps.size());
    for (const RunFrame& f : steps) list.push_back(Json(Json::Array{Json(f.move.x), Json(f.move.z), Json(f.jump ? 1 : 0)}));
    return Json(std::move(list));
}

std::variant<std::vector<RunFrame>, std::string> stepsFromJson(const Json& list, size_t maxSteps) {
    if (!list.isArray()) return std::string("the steps must be a JSON list");
    if (list.asArray().size() > maxSteps) return "at most " + std::to_string(maxSteps) + " steps";
    std::vector<RunFrame> steps;
    steps.reserve(list.asArray().size());
    for (size_t i = 0; i < list.asArray().size(); ++i) {
        const Json& item = list.asArray()[i];
        const std::string where = "step " + std::to_string(i + 1) + ": ";
        if (!item.isArray() || item.asArray().size() != 3) return where + "a step must be a list [x, z, jump]";
        const Json& x = item.asArray()[0];
        const Json& z = item.asArray()[1];
        const Json& jump = item.asArray()[2];
        if (!x.isNumber() || !z.isNumber() || !std::isfinite(x.asNumber()) || !std::isfinite(z.asNumber()))
            return where + "x and z must be numbers";
        if (!jump.isNumber() || (jump.asNumber() != 0 && jump.asNumber() != 1)) return where + "jump must be 0 or 1";
        RunFrame f{RUN_STEP, {x.asNumber(), z.asNumber()}, jump.asNumber() == 1};
        if (f.move.x * f.move.x + f.move.z * f.move.z > 1 + 1e-9) return where + "the move must not be longer than 1";
        steps.push_back(f);
    }
    return steps;
}

std::optional<int64_t> clockFromJson(const Json* value) {
    if (!value) return 0;
    if (!value->isNumber()) return std::nullopt;
    const double n = value->asNumber();
    if (!(n >= 0 && n <= double(RUN_MAX_CLOCK)) || n != std::floor(n)) return std::nullopt;
    return int64_t(n);
}

std::string mapDigest(const Map& map) {
    uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : writeMap(map)) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
    return out;
}

StepCost mapStepCost(const Map& map) {
    static const Registries none;  // plain parts: nothing is drawn here (the materials keep a reference)
    Render::Scene scene;
    World world(scene, std::make_shared<PartMaterials>(none), {});
    world.load(map, true);
    return worstStepCost(world);
}

ReplayStage::ReplayStage(const Map& map, const Registries& registries)
    : world(scene, std::make_shared<PartMaterials>(registries), {}),
      player(scene, world, registries, [this](std::function<void()> task) { posted.push_back(std::move(task)); }) {
    world.load(map, true);
    while (!posted.empty()) {
        auto task = std::move(posted.front());
        posted.pop_front();
        task();
    }
    player.spawn();
}

Replayed replayRun(const Map& map, const Registries& registries, const std::vector<RunFrame>& frames,
                   uint64_t workBudget, RunClock clock, const std::function<void(size_t, const Player&)>& afterStep,
                   WorldClock start) {
    ReplayStage stage(map, registries);
    World& world = stage.world;
    Player& player = stage.player;
    player.clock = start;
    Run run(world, clock);
    Replayed out;
    for (size_t i = 0; i < frames.size(); ++i) {
        if (player.work() > workBudget) {
            out.cut = true;
            break;
        }
        player.update(frames[i].dt, frames[i].move, frames[i].jump);
        const auto event = run.afterUpdate(player, frames[i]);
        if (afterStep) afterStep(i, player);
        if (event) {
            out.events.push_back({i, *event});
            if (event->kind == RunEventKind::Finish) {
                out.time = run.clock();
                break;
            }
        }
    }
    out.splits = run.splits();
    return out;
}

}  // namespace Engine
