// One edit through `change`: the touched record noted, the edit, the
// comparison, the undo entry and the refresh bookkeeping (no widgets).
#include "studio/document.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

Engine::Map makeMap(int parts) {
    Engine::Map map;
    for (int i = 0; i < parts; ++i) {
        Engine::Part p;
        p.id = i + 1;
        p.n = "Part " + std::to_string(i);
        p.p = {double(i % 100) * 1.25 - 60, 0.6 + (i / 100) % 10 * 1.2, double(i / 1000) * 2.5 - 40};
        p.s = {4, 1.2, 2};
        p.c = Engine::COLORS[size_t(i) % 10].second;
        p.t = "tile";
        map.parts.push_back(p);
    }
    return map;
}

void BM_Change(benchmark::State& state) {
    Studio::EditorDocument doc;
    doc.reset(makeMap(int(state.range(0))));
    int64_t i = 0;
    for (auto _ : state) {
        ++i;
        doc.change([&] { doc.editPart(1 + i % state.range(0)).p[1] += 0.5; });
    }
    state.counters["undo_entries"] = double(doc.undoStack.size());
}
BENCHMARK(BM_Change)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_NoChange(benchmark::State& state) {
    Studio::EditorDocument doc;
    doc.reset(makeMap(int(state.range(0))));
    for (auto _ : state) doc.change([&] { doc.editPart(1).n = std::string(doc.part(1)->n); });
}
BENCHMARK(BM_NoChange)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the autosave timer needs one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
