// Reading, normalizing and writing whole maps, as every load from the store,
// file open and save does.
#include "engine/map.h"

#include <benchmark/benchmark.h>

#include <random>

namespace {

// A map file of `parts` parts in the form the studio writes (coordinates
// rounded to 3 decimals, a few folders).
std::string makeMapText(int parts) {
    std::mt19937 rng(7);
    auto coord = [&](double span) {
        return std::round((double(rng()) / rng.max() * 2 - 1) * span * 1000) / 1000;
    };
    Engine::Map map;
    map.name = "Benchmark";
    for (int i = 0; i < 20; ++i) map.folders.push_back({i + 1, "Folder " + std::to_string(i), i ? 1 : 0});
    for (int i = 0; i < parts; ++i) {
        Engine::Part p;
        p.id = 21 + i;
        p.n = "Part " + std::to_string(i);
        p.p = {coord(80), std::abs(coord(20)), coord(80)};
        p.s = {1 + double(rng() % 8), 1.2, 1 + double(rng() % 8)};
        p.r = {0, double(rng() % 4) * 90, 0};
        p.c = Engine::COLORS[rng() % 10].second;
        p.t = "tile";
        p.f = int64_t(rng() % 21);
        map.parts.push_back(p);
    }
    return Engine::writeMap(map);
}

// What `tamberly normalize` and every map load do: text to map to text.
void BM_ReadNormalizeWrite(benchmark::State& state) {
    const std::string text = makeMapText(int(state.range(0)));
    for (auto _ : state) {
        auto map = Engine::readMap(text);
        std::string out = Engine::writeMap(std::get<Engine::Map>(map));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
    state.counters["file_MB"] = double(text.size()) / 1e6;
}
// Large maps are read and written on two threads: throughput is counted
// against the wall clock.
BENCHMARK(BM_ReadNormalizeWrite)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reading and normalizing alone.
void BM_ReadMap(benchmark::State& state) {
    const std::string text = makeMapText(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Engine::readMap(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ReadMap)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same through a JSON tree (parseJson, normalizeMap, writeMap).
void BM_ParseTreeNormalizeWrite(benchmark::State& state) {
    const std::string text = makeMapText(int(state.range(0)));
    for (auto _ : state) {
        auto parsed = Engine::parseJson(text);
        std::string out = Engine::writeMap(Engine::normalizeMap(std::get<Engine::Json>(parsed)));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_ParseTreeNormalizeWrite)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Parse(benchmark::State& state) {
    const std::string text = makeMapText(int(state.range(0)));
    for (auto _ : state) benchmark::DoNotOptimize(Engine::parseJson(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_Parse)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_Normalize(benchmark::State& state) {
    const Engine::Json value = std::get<Engine::Json>(Engine::parseJson(makeMapText(int(state.range(0)))));
    for (auto _ : state) benchmark::DoNotOptimize(Engine::normalizeMap(value));
}
BENCHMARK(BM_Normalize)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WriteMap(benchmark::State& state) {
    const Engine::Map map = Engine::normalizeMap(std::get<Engine::Json>(Engine::parseJson(makeMapText(int(state.range(0))))));
    for (auto _ : state) benchmark::DoNotOptimize(Engine::writeMap(map));
}
BENCHMARK(BM_WriteMap)->Arg(100000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
