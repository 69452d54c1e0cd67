// Editing in the view on a 10,000-part map (and 100,000 parts for the drag
// and undo): one pick under the mouse, one frame of a surface drag moving 100
// parts (arithmetic, the moved meshes and boxes, outlines and handles), the
// end of the drag (undo entry, the world brought up to date), the undo of such
// a move; and the reach guide.
#include "../tests/studio/editing_fixture.h"
#include "studio/editor/reach_guide.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace {

using EditingTest::Editing;

Engine::Map bigMap(int parts = 10000) {
    Engine::Map map;
    for (int i = 0; i < parts; ++i) {
        // 100 x 100 bricks, 1.5 studs apart, ten layers up toward the back;
        // each further 10,000 the same again 12 studs higher.
        const int k = i % 10000;
        Engine::Part p = EditingTest::box(i + 1, {double(k % 100) * 1.5 - 74, 0.6 + (k / 1000) * 1.2 + 12.0 * (i / 10000),
                                                 double(k / 100) * 1.5 - 74}, {1.2, 1.2, 1.2});
        p.c = Engine::COLORS[size_t(i) % 10].second;
        map.parts.push_back(p);
    }
    return map;
}

struct DragSetup {
    Editing e;
    glm::dvec2 from;
    // The first of the 100 selected parts: the back row of the 10,000, seen
    // from the front; in a bigger map the front row of the top layer, seen
    // from higher up.
    int64_t first;
    explicit DragSetup(int parts = 10000) : e(bigMap(parts)), first(parts > 10000 ? parts - 100 + 1 : 1) {
        if (parts > 10000) e.lookAt({0, 200, 150}, {0, 0, 0});
        else e.lookAt({0, 60, 90}, {0, 0, 0});
        std::vector<Studio::SelId> ids;
        for (int64_t i = first; i < first + 100; ++i) ids.push_back(i);
        e.doc.setSelection(ids);
        // What the studio does live: outlines from the selection.
        e.editing.drawOutlines = [this] { benchmark::DoNotOptimize(e.doc.outlineBoxes()); };
        from = e.pixel({-74, 1.2, -74});
    }
    // Presses on the first selected part where it is now and starts the drag.
    void startDrag() {
        const Engine::Part& one = *e.doc.part(first);
        from = e.pixel({one.p[0], one.p[1] + 0.6, one.p[2]});
        e.editing.press(from.x, from.y, {});
        e.editing.move(from.x + 7, from.y);
    }
};

void BM_PickWorld(benchmark::State& state) {
    Editing e(bigMap());
    e.lookAt({0, 60, 90}, {0, 0, 0});
    e.editing.setMouse(Editing::WIDTH / 2.0, Editing::HEIGHT / 2.0);
    for (auto _ : state) benchmark::DoNotOptimize(e.editing.pickWorld());
}
BENCHMARK(BM_PickWorld)->Unit(benchmark::kMillisecond);

void BM_DragFrameOf100Parts(benchmark::State& state) {
    DragSetup s(int(state.range(0)));
    s.startDrag();
    int i = 0;
    double start = s.e.doc.part(s.first)->p[0];
    int64_t moved = 0;
    for (auto _ : state) {
        // Back and forth by 80 px: every frame moves the parts.
        double x = s.from.x + ((++i & 1) ? 90 : 10);
        s.e.editing.move(x, s.from.y);
        s.e.handles.update(s.e.doc, Studio::Tool::Move, true, glm::dvec3(s.e.view.camera->position));
        moved += s.e.doc.part(s.first)->p[0] != start;
    }
    state.counters["frames_moved"] = double(moved) / double(state.iterations());
    s.e.editing.release(s.from.x, s.from.y, true, true);
}
BENCHMARK(BM_DragFrameOf100Parts)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_DragEnd(benchmark::State& state) {
    DragSetup s(int(state.range(0)));
    int i = 0;
    for (auto _ : state) {
        state.PauseTiming();
        s.startDrag();
        double x = s.from.x + ((++i & 1) ? 80 : -80);
        s.e.editing.move(x, s.from.y);
        state.ResumeTiming();
        s.e.editing.release(x, s.from.y, true, true);
    }
    state.counters["undo_entries"] = double(s.e.doc.undoStack.size());
}
BENCHMARK(BM_DragEnd)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Undo of a move of 100 parts, with the world brought up to date (the redo
// between undos is not timed).
void BM_UndoMoveOf100Parts(benchmark::State& state) {
    DragSetup s(int(state.range(0)));
    s.e.doc.change([&] {
        for (int64_t id = s.first; id < s.first + 100; ++id) s.e.doc.editPart(id).p[0] += 1.5;
    });
    for (auto _ : state) {
        s.e.doc.undo();
        state.PauseTiming();
        s.e.doc.redo();
        state.ResumeTiming();
    }
    state.counters["undo_entries"] = double(s.e.doc.undoStack.size());
}
BENCHMARK(BM_UndoMoveOf100Parts)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The reach guide each frame with the same part selected (what a frame
// costs), and with another part each time (a selection change: the rings
// rebuilt; the jump measurements are made once and kept).
void BM_ReachGuideFrame(benchmark::State& state) {
    Editing e(bigMap());
    Studio::ReachGuide guide(e.overlay, {});
    e.doc.setSelection({1});
    guide.update(e.doc, true);
    for (auto _ : state) guide.update(e.doc, true);
}
BENCHMARK(BM_ReachGuideFrame)->Unit(benchmark::kMicrosecond);

void BM_ReachGuideNewPart(benchmark::State& state) {
    Editing e(bigMap());
    Studio::ReachGuide guide(e.overlay, {});
    int64_t id = 0;
    e.doc.setSelection({1});
    guide.update(e.doc, true);
    for (auto _ : state) {
        e.doc.setSelection({(id++ % 10000) + 1});
        guide.update(e.doc, true);
    }
}
BENCHMARK(BM_ReachGuideNewPart)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // the autosave timer needs one
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
