// One character update against the demo map and against a big map.
#include "walking_world.h"

#include <benchmark/benchmark.h>

#include <cmath>

#include <sys/resource.h>

namespace {

using Run = BenchWorld::WalkingWorld;

// Walks in a slow circle and jumps now and then, respawning when it falls.
void walk(benchmark::State& state, Run& run) {
    int frame = 0;
    for (auto _ : state) {
        double a = frame * 0.01;
        bool jump = frame % 120 < 5;
        run.player->update(1.0 / 60, {std::sin(a), std::cos(a)}, jump);
        if (run.player->pos.y < -60) run.player->spawn();
        ++frame;
    }
}

void BM_PlayerUpdateDemo(benchmark::State& state) {
    Engine::Registries registries = Assets::shippedRegistries();
    Run run(Engine::normalizeMap(*registries.MAPS.find("demo")));
    walk(state, run);
}
BENCHMARK(BM_PlayerUpdateDemo);

void BM_PlayerUpdateBig(benchmark::State& state) {
    Run run(BenchWorld::scatteredParts(10000, 1000));
    if (state.range(0)) run.player->useLinearScan();
    walk(state, run);
    state.SetLabel(state.range(0) ? "list scans" : "grid");
}
BENCHMARK(BM_PlayerUpdateBig)->Arg(0)->Arg(1);

// Oversized parts: 100 parts 8,000 studs wide and 400 a million studs wide
// (a 4.6 KB map once took 630 MB and 7 s here). Building the world and the
// controller's grids, then one update; memory is the process's peak.
void BM_PlayerOversizedParts(benchmark::State& state) {
    Engine::Map map;
    for (int i = 0; i < 500; ++i) {
        Engine::Part p;
        p.id = i + 1;
        double width = i < 100 ? 8000 : 1e6;
        p.p = {double(i % 20) * 3, -40.0 - i, double(i / 20) * 3};
        p.s = {width, 1, 2};
        if (i % 4 == 0) p.r = {0, 30, 0};
        map.parts.push_back(p);
    }
    map.spawn = {0, 20, 0};
    for (auto _ : state) {
        Run run(map);
        run.player->update(1.0 / 60, {1, 0}, false);
        benchmark::DoNotOptimize(run.player->pos);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = double(usage.ru_maxrss) / 1024;
}
BENCHMARK(BM_PlayerOversizedParts)->Unit(benchmark::kMillisecond);

}  // namespace
