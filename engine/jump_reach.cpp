#include "engine/jump_reach.h"

#include "engine/player.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

namespace Engine {

namespace {

constexpr double DT = 1.0 / 60;
constexpr double START_TOP = 20;  // the top jumped from, well above the baseplate
constexpr double DEEPEST = -12;   // the lowest landing measured

Part column(int64_t id, double x0, double x1, double top) {
    Part p;
    p.id = id;
    p.p = {(x0 + x1) / 2, top / 2, 0};
    p.s = {x1 - x0, top, 40};
    return p;
}

}  // namespace

bool jumpLands(const JumpModel& model, double height, double gap) {
    static const Registries none;  // plain parts: nothing is drawn here
    Render::Scene scene;
    World world(scene, std::make_shared<PartMaterials>(none), {});
    Map map;
    // Columns from the ground up: nothing passes under a top.
    map.parts = {column(1, -30, 0, START_TOP), column(2, gap, gap + 30, START_TOP + height)};
    map.spawn = {-model.r, START_TOP, 0};  // standing flush with the edge
    world.load(map, true);
    Player player(scene, world, {}, [](std::function<void()>) {});
    player.speed = model.speed;
    player.jump = model.jump;
    player.gravity = model.gravity;
    player.r = model.r;
    player.h = model.h;
    player.spawn();
    player.update(DT, {}, false);  // standing
    const double target = START_TOP + height;
    for (int step = 0; step < 600; ++step) {
        player.update(DT, {1, 0}, true);
        if (player.onGround && step > 0) {
            const bool there = player.pos.x - player.r < gap + 30 && player.pos.x + player.r > gap;
            return there && std::abs(player.pos.y - target) < 1e-6;
        }
        if (player.pos.y < std::min(target, START_TOP) - 1) return false;
    }
    return false;
}

namespace {

std::mutex& cacheMutex() {
    static std::mutex mutex;
    return mutex;
}
using ModelKey = std::tuple<double, double, double, double, double>;
ModelKey keyOf(const JumpModel& m) { return {m.speed, m.jump, m.gravity, m.r, m.h}; }

// The farthest gap by halving, to a hundredth; -1 when not even a gap of 0 lands.
double measureGap(const JumpModel& model, double height) {
    if (!jumpLands(model, height, 0)) return -1;
    double yes = 0, no = model.speed * 2 * model.jump / model.gravity + 10;
    for (int i = 0; i < 24 && no - yes > 0.005; ++i) {
        const double mid = (yes + no) / 2;
        (jumpLands(model, height, mid) ? yes : no) = mid;
    }
    return std::floor(yes * 100) / 100;
}

}  // namespace

double jumpGap(const JumpModel& model, double height) {
    if (height > jumpReach(model).rise + 1e-9) return -1;
    static std::map<std::pair<ModelKey, long>, double> gaps;
    const auto key = std::pair(keyOf(model), std::lround(height * 1000));
    {
        std::lock_guard lock(cacheMutex());
        if (auto found = gaps.find(key); found != gaps.end()) return found->second;
    }
    const double gap = measureGap(model, height);
    std::lock_guard lock(cacheMutex());
    return gaps.emplace(key, gap).first->second;
}

const JumpReach& jumpReach(const JumpModel& model) {
    static std::map<ModelKey, JumpReach> measured;
    std::lock_guard lock(cacheMutex());
    const ModelKey key = keyOf(model);
    auto found = measured.find(key);
    if (found != measured.end()) return found->second;

    JumpReach reach;
    // The highest top: onto a column right at the edge, found to a
    // hundredth of a stud.
    double low = 0, high = model.jump * model.jump / (2 * model.gravity) + 2;
    for (int i = 0; i < 20 && high - low > 0.005; ++i) {
        const double mid = (low + high) / 2;
        (jumpLands(model, mid, 0.05) ? low : high) = mid;
    }
    reach.rise = std::floor(low * 100) / 100;
    // The farthest gap at heights from the highest down, to a hundredth.
    std::vector<double> heights{reach.rise};
    for (double h = std::floor(reach.rise * 2) / 2; h >= DEEPEST; h -= 0.5)
        if (h < reach.rise - 1e-9) heights.push_back(h);
    for (double height : heights)
        if (double gap = measureGap(model, height); gap >= 0) reach.gaps.push_back({height, gap});
    return measured.emplace(key, std::move(reach)).first->second;
}

}  // namespace Engine
