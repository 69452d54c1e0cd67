// Moving parts on a big map: what 100 of them add to a character update,
// what the server spends checking a two-minute run among them, and what a
// frame of the view spends putting them where they are.
#include "engine/motion.h"
#include "engine/run.h"
#include "net/server/game_server.h"
#include "walking_world.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

// 10,000 straight and 1,000 turned parts scattered over the baseplate at
// heights from `low` to `high`; with `motions`, 100 of them (every 110th)
// move or spin, half each way.
Engine::Map bigMap(bool motions, double low = 0.6, double high = 12) {
    Engine::Map map = BenchWorld::scatteredParts(10000, 1000, low, high);
    if (motions)
        for (size_t i = 0, n = 0; i < map.parts.size() && n < 100; i += 110, ++n)
            map.parts[i].m = n % 2 ? Engine::Motion{.kind = Engine::Motion::Kind::Spin, .spin = 40 + double(n)}
                                   : Engine::Motion{.kind = Engine::Motion::Kind::Move, .move = {6, 2, -4}, .period = 3 + double(n % 7)};
    return map;
}

Engine::RunFrame walkFrame(int frame) {
    const double a = frame * 0.01;
    return {1.0 / 60, {std::sin(a), std::cos(a)}, frame % 120 < 5};
}

// One update on the big map without motions and on the same map with 100
// moving parts: the same two-minute walk from the spawn on each, in turn, so
// that a busy machine slows both alike. The goal: with motions under 1.2
// times without.
void BM_UpdateWithMotions(benchmark::State& state) {
    BenchWorld::WalkingWorld still(bigMap(false)), moving(bigMap(true));
    constexpr int UPDATES = 7200;
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        for (int m = 0; m < 2; ++m) {
            Engine::Player& player = *(m ? moving : still).player;
            player.spawn();
            player.clock = {};
            const auto start = std::chrono::steady_clock::now();
            for (int frame = 0; frame < UPDATES; ++frame) {
                const Engine::RunFrame f = walkFrame(frame);
                player.update(f.dt, f.move, f.jump);
                if (player.pos.y < -60 || player.squeezed()) player.spawn();
            }
            seconds[m] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    const double updates = double(state.iterations()) * UPDATES;
    state.counters["update_ns"] = seconds[0] / updates * 1e9;
    state.counters["with_motions_ns"] = seconds[1] / updates * 1e9;
    state.counters["ratio"] = seconds[1] / seconds[0];
}
BENCHMARK(BM_UpdateWithMotions)->Unit(benchmark::kMillisecond);

// The server's check of a two-minute run (7,200 updates) on the big map
// with 100 moving parts, begun at a clock of an hour: reading the finish
// message and the stored map, building the world and replaying to the
// finish, as one worker does it. The goal: under 60 ms.
void BM_VerifyRunWithMotions(benchmark::State& state) {
    // Overhead, out of reach, where every update still looks at them.
    Engine::Map map = bigMap(true, 14, 24);
    map.spawn = {0, 0, 0};
    const Engine::Registries registries = Assets::shippedRegistries();
    const int64_t clock = 3600 * Engine::RUN_RATE;
    constexpr size_t UPDATES = 7200;
    // Steered along a spiral out from the spawn, jumping now and then, so
    // that the walk never comes back to where it ends.
    std::vector<Engine::RunFrame> frames;
    BenchWorld::WalkingWorld probe(map);
    probe.player->clock = {clock, 0};
    for (size_t i = 0; i < UPDATES; ++i) {
        const double t = double(i) / 60.0, radius = 4 + 64 * t / 120, angle = t * 0.14;
        const glm::dvec3 to = glm::dvec3(radius * std::cos(angle), 0, radius * std::sin(angle)) - probe.player->pos;
        const double away = std::hypot(to.x, to.z);
        const Engine::RunFrame f{Engine::RUN_STEP, away > 0.5 ? Engine::MoveInput{to.x / away, to.z / away} : Engine::MoveInput{0, 0},
                                 i % 120 < 3};
        probe.player->update(f.dt, f.move, f.jump);
        frames.push_back(f);
    }
    // A finish where the run stands after its last update.
    const glm::dvec3 end = probe.player->pos;
    map.parts.push_back({});
    Engine::Part& post = map.parts.back();
    post.id = 99999;
    post.p = {end.x, end.y + 1.5, end.z};
    post.s = {0.5, 0.5, 0.5};
    post.k = "finish";
    const Engine::Replayed expected = Engine::replayRun(map, registries, frames, UINT64_MAX, Engine::RunClock::Steps, {}, {clock, 0});
    if (!expected.time) {
        state.SkipWithError("the walk does not reach the finish");
        return;
    }
    frames.resize(expected.events.back().first + 1);
    const std::string stored = Engine::writeMap(map);
    const std::string message = Engine::writeJson(Engine::Json(Engine::Json::Object{
        {"type", Engine::Json("finish")}, {"map", Engine::Json(Engine::mapDigest(map))}, {"time", Engine::Json(*expected.time)},
        {"rate", Engine::Json(Engine::RUN_RATE)}, {"clock", Engine::Json(double(clock))}, {"steps", Engine::stepsToJson(frames)}}));
    const GameServer::RunRules unclocked{.slack = 1e9, .live = false};
    for (auto _ : state) {
        GameServer::RunCheck check = GameServer::checkRun(stored, message, registries, unclocked);
        if (!check.error.empty()) state.SkipWithError(check.error.c_str());
        benchmark::DoNotOptimize(check.time);
    }
    state.counters["run_s"] = *expected.time;
}
BENCHMARK(BM_VerifyRunWithMotions)->Unit(benchmark::kMillisecond);

// A frame's worth of putting the 100 moving parts where they are: each
// mesh's own matrix, nothing else. Against it, the same parts changed in
// the world as an edit changes them (their meshes, materials and boxes made
// again), which a moving part must never cost.
void BM_ShowMotionAt(benchmark::State& state) {
    BenchWorld::WalkingWorld course(bigMap(true));
    const uint64_t before = course.world.version();
    double t = 0;
    for (auto _ : state) {
        course.world.showMotionAt(t += 1.0 / 60);
        benchmark::ClobberMemory();
    }
    state.counters["moving"] = double(course.world.movingParts().size());
    // 0: no box, mesh or batch of the world was changed.
    state.counters["world_changes"] = double(course.world.version() - before);
}
BENCHMARK(BM_ShowMotionAt)->Unit(benchmark::kMicrosecond);

void BM_RebuildInstead(benchmark::State& state) {
    BenchWorld::WalkingWorld course(bigMap(true));
    std::vector<Engine::Part> moving;
    for (const Engine::Part& p : course.map.parts)
        if (p.m) moving.push_back(p);
    double t = 0;
    for (auto _ : state) {
        t += 1.0 / 60;
        for (Engine::Part p : moving) {
            p.p = Engine::centreAt(p, t);
            course.world.updatePart(p);
        }
    }
}
BENCHMARK(BM_RebuildInstead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
