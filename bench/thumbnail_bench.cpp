// One home-screen picture (256 x 160) drawn offscreen from the start view, of
// the demo map and of a 10,000-part map: the time a worker spends on it.
#include "assets/shipped_registries.h"
#include "studio/projects/thumbnails.h"

#include <benchmark/benchmark.h>

namespace {

void BM_ThumbnailOfTheDemo(benchmark::State& state) {
    Engine::Registries registries = Assets::shippedRegistries();
    Engine::Map demo = Engine::normalizeMap(*registries.MAPS.find("demo"));
    for (auto _ : state) benchmark::DoNotOptimize(Studio::drawThumbnail(demo, registries));
}
BENCHMARK(BM_ThumbnailOfTheDemo)->Unit(benchmark::kMillisecond);

void BM_ThumbnailOf10000Parts(benchmark::State& state) {
    Engine::Registries registries = Assets::shippedRegistries();
    Engine::Map map;
    for (int i = 0; i < 10000; ++i) {
        Engine::Part p;
        p.id = i + 1;
        p.p = {double(i % 100) * 1.5 - 74, 0.6 + (i / 1000) * 1.2, double(i / 100 % 10) * 1.5 - 74 + (i / 1000) * 15};
        p.s = {1.2, 1.2, 1.2};
        p.c = Engine::COLORS[size_t(i) % 10].second;
        p.t = i % 3 ? "" : "tile";
        map.parts.push_back(p);
    }
    for (auto _ : state) benchmark::DoNotOptimize(Studio::drawThumbnail(map, registries));
}
BENCHMARK(BM_ThumbnailOf10000Parts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
