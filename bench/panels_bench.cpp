// The explorer and properties on a 10,000- or 100,000-part map (three open
// folders, the rest closed): a click that changes the selection, and one
// change (a rename), each with what the studio redraws after it.
#include "../tests/studio/editing_fixture.h"
#include "brick_grid.h"
#include "studio/editor/editing_commands.h"
#include "studio/panels/explorer_panel.h"
#include "studio/panels/properties_panel.h"

#include <QApplication>
#include <benchmark/benchmark.h>

namespace {

using EditingTest::Editing;

// `parts` parts in 100 folders, a layer of 10,000 for each 1.2 studs up.
Engine::Map bigTree(int parts) {
    Engine::Map map;
    const int perFolder = parts / 100;
    for (int64_t f = 0; f < 100; ++f) map.folders.push_back({200000 + f, "Folder " + std::to_string(f), 0});
    for (int i = 0; i < parts; ++i) {
        Engine::Part p = BrickGrid::brick(i);
        p.f = 200000 + i / perFolder;
        p.n = "Part " + std::to_string(i);
        map.parts.push_back(p);
    }
    return map;
}

struct Panels {
    explicit Panels(int parts) : e(bigTree(parts)) { setUp(); }
    Editing e;
    Studio::FlyCamera fly;
    Studio::EditingCommands commands{e.doc, e.editing, fly, "tile"};
    Studio::ExplorerPanel explorer{e.doc, commands};
    Studio::PropertiesPanel properties{e.doc, e.registries};
    void setUp() {
        for (int64_t f = 3; f < 100; ++f) e.doc.collapsed.insert(200000 + f);  // three folders open
        explorer.resize(300, 330);
        properties.resize(300, 330);
        explorer.show();
        properties.show();
        e.doc.refreshSelection = [this] {
            explorer.selectionChanged();
            properties.refresh();
        };
        // As the studio refreshes them.
        e.doc.refreshViews = [this](const Studio::MapChanged& changed) {
            Studio::updateWorld(e.world, e.doc, changed);
            if (changed.all || changed.tree) explorer.refresh();
            explorer.selectionChanged();
            properties.refresh();
        };
        explorer.refresh();
        properties.refresh();
    }
    // What a frame shows after the call: both panels painted, and what the
    // event loop would do before it (the panel's old rows deleted; without
    // this they pile up and every new posted event scans them all).
    void paint() {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        explorer.viewport()->repaint();
        properties.repaint();
    }
};

void BM_ClickSelects(benchmark::State& state) {
    Panels s(int(state.range(0)));
    size_t first = *s.explorer.tree().rowOf(1);
    int i = 0;
    for (auto _ : state) {
        s.explorer.tree().click(first + size_t(++i % 50), false, {});
        s.paint();
    }
    state.counters["rows"] = double(s.explorer.tree().rows().size());
}
BENCHMARK(BM_ClickSelects)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_RenameChange(benchmark::State& state) {
    Panels s(int(state.range(0)));
    s.e.doc.setSelection({5});
    int i = 0;
    for (auto _ : state) {
        s.e.doc.change([&] { s.e.doc.editPart(5).n = "Renamed " + std::to_string(++i); });
        s.paint();
    }
}
BENCHMARK(BM_RenameChange)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
