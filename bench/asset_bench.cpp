// Asset requests decompress afresh every time; this measures what that costs.
#include "assets/asset_lookup.h"

#include <benchmark/benchmark.h>

static void BM_FetchTileTexture(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Assets::fetchAsset("/textures/tile.png?v=2"));
}
BENCHMARK(BM_FetchTileTexture);

static void BM_MissingAsset(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(Assets::fetchAsset("/no/such/file"));
}
BENCHMARK(BM_MissingAsset);
