// Courses on a big map: what the touch rules add to a character update, and
// what the server spends checking a finished run (parse, map, replay).
#include "engine/run.h"
#include "net/server/game_server.h"
#include "walking_world.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// 10,000 straight and 1,000 turned parts scattered over the baseplate; every
// tenth is a checkpoint when `kinds` (checkpoints send no one back, so the
// walk is the same with the rules and without). Their middles lie between
// heights `low` and `high`.
Engine::Map bigMap(bool kinds, double low = 0.6, double high = 12) {
    Engine::Map map = BenchWorld::scatteredParts(10000, 1000, low, high);
    if (kinds)
        for (size_t i = 0; i < map.parts.size(); i += 10) map.parts[i].k = "checkpoint";
    return map;
}

using Course = BenchWorld::WalkingWorld;

// A slow circle with a jump now and then.
Engine::RunFrame walkFrame(int frame) {
    const double a = frame * 0.01;
    return {1.0 / 60, {std::sin(a), std::cos(a)}, frame % 120 < 5};
}

// One update on the big map with 1,100 parts of a kind, without the rules
// and with them after it: the same two-minute walk from the spawn, once each
// way in turn, so that a busy machine slows both alike. The counters give
// each way's time per update and what the rules add, in percent.
void BM_UpdateWithTouchRules(benchmark::State& state) {
    Course course(bigMap(true));
    // Falls are left to the loop below in both ways, as checkpoints would
    // otherwise change where a fall leads.
    Engine::Run run(course.world, Engine::RunClock::Summed, -1e9);
    Engine::Player& player = *course.player;
    constexpr int UPDATES = 7200;
    double seconds[2] = {0, 0};
    for (auto _ : state) {
        for (int rules = 0; rules < 2; ++rules) {
            run.restart(player);  // from the spawn
            const auto start = std::chrono::steady_clock::now();
            for (int frame = 0; frame < UPDATES; ++frame) {
                const Engine::RunFrame f = walkFrame(frame);
                player.update(f.dt, f.move, f.jump);
                if (rules) benchmark::DoNotOptimize(run.afterUpdate(player, f));
                if (player.pos.y < -60) player.spawn();
            }
            seconds[rules] += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        }
    }
    const double updates = double(state.iterations()) * UPDATES;
    state.counters["update_ns"] = seconds[0] / updates * 1e9;
    state.counters["with_rules_ns"] = seconds[1] / updates * 1e9;
    state.counters["rules_add_pct"] = (seconds[1] / seconds[0] - 1) * 100;
}
BENCHMARK(BM_UpdateWithTouchRules)->Unit(benchmark::kMillisecond);

// The rules alone, after each update of the same walk, recorded beforehand:
// their own work without the update's, a check on the difference above.
void BM_TouchRulesAlone(benchmark::State& state) {
    Course course(bigMap(true));
    struct After {
        Engine::RunFrame input;
        glm::dvec3 pos, vel;
        bool onGround;
    };
    std::vector<After> walk;
    for (int frame = 0; frame < 7200; ++frame) {
        const Engine::RunFrame f = walkFrame(frame);
        course.player->update(f.dt, f.move, f.jump);
        if (course.player->pos.y < -60) course.player->spawn();
        walk.push_back({f, course.player->pos, course.player->vel, course.player->onGround});
    }
    Engine::Run run(course.world, Engine::RunClock::Summed, -1e9);
    Engine::Player& player = *course.player;
    int frame = 0;
    for (auto _ : state) {
        const After& a = walk[size_t(frame)];
        player.pos = a.pos;
        player.vel = a.vel;
        player.onGround = a.onGround;
        benchmark::DoNotOptimize(run.afterUpdate(player, a.input));
        ++frame;
        if (frame == 7200) {
            frame = 0;
            run.restart(player);
        }
    }
}
BENCHMARK(BM_TouchRulesAlone);

// The server's check of a two-minute run (7,200 updates) on the big map:
// reading the finish message and the stored map, building the world and
// replaying to the finish, as one worker does it.
void BM_VerifyRun(benchmark::State& state) {
    // The parts hang overhead, out of reach (a steered walk through the low
    // maze gets boxed in or climbs onto it and stays), where every update
    // still looks them up and tests the nearby ones.
    Engine::Map map = bigMap(false, 14, 24);
    map.spawn = {0, 0, 0};
    const Engine::Registries registries = Assets::shippedRegistries();
    // Steered along a spiral out from the spawn, jumping now and then, so
    // that the walk never comes back to where it ends.
    constexpr size_t UPDATES = 7200;
    std::vector<Engine::RunFrame> frames;
    std::vector<glm::dvec3> trail;
    Course probe(map);
    Engine::Run rules(probe.world);
    for (size_t i = 0; i < UPDATES + 120; ++i) {
        const double t = double(i) / 60.0, radius = 4 + 64 * t / 120, angle = t * 0.14;
        const glm::dvec3 to = glm::dvec3(radius * std::cos(angle), 0, radius * std::sin(angle)) - probe.player->pos;
        const double away = std::hypot(to.x, to.z);
        const Engine::RunFrame f{1.0 / 60, away > 0.5 ? Engine::MoveInput{to.x / away, to.z / away} : Engine::MoveInput{0, 0},
                                 i % 120 < 3};
        probe.player->update(f.dt, f.move, f.jump);
        rules.afterUpdate(*probe.player, f);
        frames.push_back(f);
        trail.push_back(probe.player->pos);
    }
    // A finish post on the way, placed so that the run touches it on its
    // 7,200th update (the character reaches a post a few updates before it
    // stands where the post is).
    map.parts.push_back({});
    Engine::Part& post = map.parts.back();
    post.id = 99999;
    post.s = {0.5, 0.5, 0.5};
    post.k = "finish";
    Engine::Replayed expected;
    for (size_t at = UPDATES - 1, tries = 0; tries < 8; ++tries) {
        post.p = {trail[at].x, trail[at].y + 1.5, trail[at].z};
        expected = Engine::replayRun(map, registries, frames, UINT64_MAX, Engine::RunClock::Steps);
        if (!expected.time || expected.events.back().first == UPDATES - 1) break;
        const long shift = long(UPDATES - 1) - long(expected.events.back().first);
        at = size_t(std::clamp(long(at) + shift, 0L, long(trail.size() - 1)));
    }
    if (!expected.time || expected.events.back().first != UPDATES - 1) {
        state.SkipWithError("the walk does not reach the finish post on its last update");
        return;
    }
    frames.resize(UPDATES);
    const std::string stored = Engine::writeMap(map);
    const std::string message = Engine::writeJson(Engine::Json(Engine::Json::Object{
        {"type", Engine::Json("finish")}, {"map", Engine::Json(Engine::mapDigest(map))},
        {"time", Engine::Json(*expected.time)}, {"rate", Engine::Json(Engine::RUN_RATE)}, {"steps", Engine::stepsToJson(frames)}}));
    // The replay alone: no live reports to hold it to, and no clock.
    const GameServer::RunRules unclocked{.slack = 1e9, .live = false};
    for (auto _ : state) {
        GameServer::RunCheck check = GameServer::checkRun(stored, message, registries, unclocked);
        if (!check.error.empty()) state.SkipWithError(check.error.c_str());
        benchmark::DoNotOptimize(check.time);
    }
    state.counters["message_KB"] = double(message.size()) / 1024;
    state.counters["map_KB"] = double(stored.size()) / 1024;
}
BENCHMARK(BM_VerifyRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
