// One edit through `change`: the touched record noted, the edit, the
// comparison, the undo entry and the refresh bookkeeping (no widgets); and
// what the save after an edit holds the UI thread for.
#include "assets/shipped_registries.h"
#include "studio/editor/document.h"
#include "studio/projects/project_library.h"
#include "studio/projects/thumbnails.h"

#include <QCoreApplication>
#include <QTemporaryDir>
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

// The studio's save of the open project after an edit, on the UI thread:
// the map written into the local store (a real SQLite file) and the picture
// asked for (drawn later on the picture worker, not timed here).
void BM_SaveAfterEdit(benchmark::State& state) {
    QTemporaryDir dir;
    Studio::LocalStore store(dir.filePath("store.sqlite").toStdString());
    Studio::ProjectLibrary library(store, [] { return 0.0; });
    Engine::Registries registries = Assets::shippedRegistries();
    Studio::Thumbnails thumbnails(store, registries);
    Studio::EditorDocument doc;
    Engine::Map map = makeMap(int(state.range(0)));
    map.name = "Big";
    Studio::Project project = library.createProject("Big", map);
    doc.reset(std::move(map));
    int64_t i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        doc.change([&] { doc.editPart(1 + ++i % state.range(0)).p[1] += 0.5; });
        state.ResumeTiming();
        thumbnails.saved(project.id, library.saveLocal(project, doc.map()).text);
    }
}
BENCHMARK(BM_SaveAfterEdit)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the autosave timer needs one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
