// Opening a 100,000-part game in the studio window (run on a display, as
// scripts/bench.sh does): from the call to the first frame of the whole game,
// the time until editing is on, and the longest the UI thread was held
// between two turns of its event loop before that frame: with and without
// the time it spent drawing (painting the window and its 3D view).
#include "../tests/studio/studio_fixture.h"
#include "brick_grid.h"
#include "dense_map.h"
#include "engine/render/gl_renderer.h"
#include "assets/shipped_registries.h"
#include "studio/editor/view3d.h"
#include "studio/shell/studio.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>

namespace {

// Counts the time the UI thread spends drawing: update requests, exposes and
// paints (the widgets' painting, the 3D view's frame and the window's
// composition happen within them).
class TimedApplication : public QApplication {
public:
    using QApplication::QApplication;
    double drawingMs() const { return double(drawing_) / 1e6; }
    bool notify(QObject* receiver, QEvent* event) override {
        const auto type = event->type();
        const bool draws =
            depth_ == 0 && (type == QEvent::UpdateRequest || type == QEvent::Expose || type == QEvent::Paint);
        if (!draws) return QApplication::notify(receiver, event);
        QElapsedTimer clock;
        clock.start();
        ++depth_;
        const bool done = QApplication::notify(receiver, event);
        --depth_;
        drawing_ += clock.nsecsElapsed();
        return done;
    }

private:
    qint64 drawing_ = 0;
    int depth_ = 0;
};

TimedApplication* timedApp() { return static_cast<TimedApplication*>(QCoreApplication::instance()); }

// The brick grid, coloured and textured.
Engine::Map bigGame(int parts) {
    Engine::Map map;
    for (int i = 0; i < parts; ++i) {
        Engine::Part p = BrickGrid::brick(i);
        p.n = "Brick " + std::to_string(i);
        p.c = Engine::COLORS[size_t(i) % 10].second;
        p.t = "tile";
        map.parts.push_back(p);
    }
    return map;
}

// The studio's home screen in a window, or the benchmark skipped when there
// is no window to be had.
bool atHome(StudioTest::StudioFixture& f, benchmark::State& state) {
    if (!f.exposed) {
        state.SkipWithError("no window");
        return false;
    }
    f.studio->openHome();
    return true;
}

void BM_OpenBigGame(benchmark::State& state) {
    QTemporaryDir dir;
    StudioTest::StudioFixture f(dir.filePath("store.sqlite"));
    if (!atHome(f, state)) return;
    const ::Studio::Project project = f.studio->projects().library().createProject("Big", bigGame(int(state.range(0))));
    double firstFrame = 0, editable = 0, longestStall = 0, longestGap = 0;
    // Over all runs: the times summed (reported as means), the stalls at their
    // longest (the first run, the first game the process opens, takes the
    // longest: the 3D view starts then, and memory is fresh).
    double firstFrames = 0, editables = 0, stalls = 0, gaps = 0, firstOpen = 0;
    for (auto _ : state) {
        f.studio->openHome();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        bool drawn = false;
        double lastTurn = 0, drawingThen = timedApp()->drawingMs();
        // A zero timer runs once each turn of the event loop.
        QTimer turns;
        QObject::connect(&turns, &QTimer::timeout, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6, drawing = timedApp()->drawingMs();
            if (!drawn && editable == 0) {
                longestGap = std::max(longestGap, now - lastTurn);
                longestStall = std::max(longestStall, now - lastTurn - (drawing - drawingThen));
            }
            lastTurn = now;
            drawingThen = drawing;
            if (editable == 0 && !f.studio->projects().opening()) editable = now;
        });
        auto swapped = QObject::connect(&f.studio->view3d(), &QOpenGLWidget::frameSwapped, [&] {
            if (!f.studio->projects().opening() && !drawn) {
                drawn = true;
                firstFrame = double(clock.nsecsElapsed()) / 1e6;
            }
        });
        editable = 0;
        longestStall = longestGap = 0;
        clock.start();
        turns.start(0);
        f.studio->projects().openProject(project.id);
        while (!drawn) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        turns.stop();
        QObject::disconnect(swapped);
        state.SetIterationTime(firstFrame / 1000);
        if (firstFrames == 0) firstOpen = firstFrame;
        firstFrames += firstFrame;
        editables += editable;
        stalls = std::max(stalls, longestStall);
        gaps = std::max(gaps, longestGap);
    }
    state.counters["first_frame_ms"] = benchmark::Counter(firstFrames, benchmark::Counter::kAvgIterations);
    state.counters["editable_ms"] = benchmark::Counter(editables, benchmark::Counter::kAvgIterations);
    state.counters["first_open_first_frame_ms"] = firstOpen;
    state.counters["longest_stall_ms"] = stalls;          // drawing left out
    state.counters["longest_stall_drawing_ms"] = gaps;    // drawing counted
}
// One editor frame of a 100,000-part map in the studio's view at its usual
// size, once the game is open: drawing everything, and leaving out what cannot
// show, with the shadow map drawn each frame or kept; and a frame where
// nothing changed, which a software renderer leaves out. The dense map (parts
// scattered through the space above the plate) or the brick grid (columns of
// bricks over the whole plate, as a game opens).
void BM_EditorFrame(benchmark::State& state) {
    QTemporaryDir dir;
    StudioTest::StudioFixture f(dir.filePath("store.sqlite"));
    if (!atHome(f, state)) return;
    const bool grid = state.range(1) != 0;
    const ::Studio::Project project =
        f.studio->projects().library().createProject(grid ? "Grid" : "Dense", grid ? bigGame(100000) : DenseMap::map());
    f.studio->projects().openProject(project.id);
    ::Studio::View3D& view = f.studio->view3d();
    while (f.studio->projects().opening() || !view.renderer()) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    view.renderer()->skipHidden = state.range(0) != 0;
    // The shadow map kept: as in a frame where only the selection changed;
    // else drawn each frame, as when the camera (and with it the sun) moves.
    const int kind = int(state.range(2));
    view.renderer()->keepShadowMap = kind != 0;
    auto frame = [&] {
        bool swapped = false;
        auto done = QObject::connect(&view, &QOpenGLWidget::frameSwapped, [&] { swapped = true; });
        QElapsedTimer clock;
        clock.start();
        // A sky a shade off every other frame: the picture changes, all of it drawn.
        if (kind != 2) view.view().scene->background.b = view.view().scene->background.b == 1.0f ? 0.999f : 1.0f;
        view.update();
        while (!swapped) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        QObject::disconnect(done);
        return double(clock.nsecsElapsed()) / 1e9;
    };
    frame();  // the first frame after the switch
    for (auto _ : state) state.SetIterationTime(frame());
    state.counters["width"] = view.width();
    state.counters["height"] = view.height();
    state.counters["drawn"] = view.sceneStats().instances;
    state.counters["hidden"] = view.sceneStats().hidden;
    state.counters["shaded"] = view.sceneStats().shaded;
    state.counters["frames_kept"] = view.framesKept();
    const char* kinds[] = {"", ", shadow map kept", ", nothing changed"};
    state.SetLabel(std::string(grid ? "brick grid, " : "dense, ") + (state.range(0) ? "hidden left out" : "everything drawn") +
                   kinds[kind]);
}
BENCHMARK(BM_EditorFrame)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->ArgsProduct({{1}, {0, 1}, {1, 2}})
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_OpenBigGame)->Arg(100000)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    ::Studio::useViewSurfaceFormat();
    TimedApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
