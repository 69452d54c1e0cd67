// The game's page in headless Chromium (SwiftShader, as with no GPU) against
// a game server in this process, with the example map published:
// - what the page loads, compressed as served (counters, in KB);
// - from opening /play/SLUG to its first frame;
// - a frame of the game at the page's size and view, waited for to the end
//   of its drawing: in the page by a pixel read back (Chromium's finish does
//   not wait for its GPU process), natively on Mesa's software GL by
//   glFinish (the offscreen picture is multisampled: no pixel reads back).
// Needs the browser build (build-web/web) and chromium; under a display
// (scripts/bench.sh runs it under a virtual one).
#include "assets/shipped_registries.h"
#include "engine/game_play.h"
#include "engine/map.h"
#include "engine/render/gl_renderer.h"
#include "engine/render/offscreen_context.h"
#include "engine/world.h"
#include "net/server/game_server.h"
#include "tests/web/browser.h"

#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>

#include <deque>
#include <memory>

namespace {

struct Site {
    QTemporaryDir dir;
    std::unique_ptr<GameServer::ServerStore> store;
    std::unique_ptr<GameServer::Server> server;
    std::unique_ptr<Browser> browser;
    std::string map;
    std::string error;
    int width = 0, height = 0;  // the page's viewport

    Site() {
        QFile demo(QStringLiteral(TAMBERLY_DEMO_MAP));
        if (!demo.open(QIODevice::ReadOnly)) {
            error = "no example map";
            return;
        }
        map = demo.readAll().toStdString();
        store = std::make_unique<GameServer::ServerStore>(dir.filePath("server.sqlite").toStdString());
        store->addUser("ann", "ann password", true);
        store->saveGame({"demo", "Demo", "", Engine::writeMap(Engine::normalizeMap(std::get<Engine::Json>(Engine::parseJson(map)))),
                         store->checkPassword("ann", "ann password")->id});
        GameServer::ServerLimits limits;
        server = std::make_unique<GameServer::Server>(*store, limits);
        if (auto failed = server->website().useSite(TAMBERLY_SITE_DIR)) {
            error = *failed + " (the browser build makes it)";
            return;
        }
        if (!server->listen(0)) error = "no port";
        browser = std::make_unique<Browser>();
        if (error.empty() && (Browser::chromium().isEmpty() || !browser->start(800, 600))) error = "no chromium";
    }
    QString address(const QString& path) const { return QString("http://127.0.0.1:%1%2").arg(server->port()).arg(path); }

    // The page open and drawn; milliseconds from its start to the first frame.
    double open() {
        browser->open(QStringLiteral("about:blank"));
        browser->open(address("/play/demo"));
        if (!QTest::qWaitFor([&] { return browser->eval("document.body && document.body.dataset.firstFrameMs").isString(); }, 120000))
            return -1;
        width = int(browser->eval("innerWidth").asNumber());
        height = int(browser->eval("innerHeight").asNumber());
        return std::stod(browser->text("document.body.dataset.firstFrameMs"));
    }

    // The bytes of a response's body as served to a browser that takes
    // Brotli (or not).
    qint64 served(const QByteArray& path, QByteArray* body = nullptr, bool brotli = true) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, server->port());
        socket.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" + QByteArray(brotli ? "Accept-Encoding: br\r\n" : "") + "\r\n");
        QByteArray all;
        (void)QTest::qWaitFor([&] {
            all += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        }, 30000);
        all += socket.readAll();
        const qsizetype end = all.indexOf("\r\n\r\n");
        if (body) *body = all.mid(end + 4);
        return end < 0 ? -1 : all.size() - end - 4;
    }
};

Site& site() {
    static Site s;
    return s;
}

void BM_PageBytes(benchmark::State& state) {
    Site& s = site();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    QByteArray html;
    qint64 total = 0, page = 0, program = 0, map = 0;
    for (auto _ : state) {
        s.served("/play/demo", &html, false);
        page = s.served("/play/demo");
        total = page;
        program = 0;
        for (const auto& m : QRegularExpression("/static/[a-z_]+\\.[0-9a-f]{12}\\.[a-z]+").globalMatch(QString::fromUtf8(html))) {
            const qint64 bytes = s.served(m.captured(0).toUtf8());
            total += bytes;
            if (m.captured(0).contains("viewer_app")) program += bytes;
        }
        map = s.served("/maps/demo.json");
    }
    state.counters["everything_KB"] = double(total) / 1024;
    state.counters["program_KB"] = double(program) / 1024;
    state.counters["example_map_KB"] = double(map) / 1024;
}
BENCHMARK(BM_PageBytes)->Iterations(1);

void BM_PageFirstFrame(benchmark::State& state) {
    Site& s = site();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    for (auto _ : state) {
        const double ms = s.open();
        if (ms < 0) return state.SkipWithError("no first frame");
        state.SetIterationTime(ms / 1000);
    }
}
BENCHMARK(BM_PageFirstFrame)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_PageFrame(benchmark::State& state) {
    Site& s = site();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    if (s.open() < 0) return state.SkipWithError("no first frame");
    for (auto _ : state) {
        const double ms = s.browser->eval("Module.ccall('tamberly_time_frames', 'number', ['number'], [30])").asNumber();
        state.SetIterationTime(ms / 1000);
    }
    state.SetLabel(std::to_string(s.width) + " x " + std::to_string(s.height));
}
BENCHMARK(BM_PageFrame)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

class NoLock : public Engine::PointerLock {
public:
    void request() override {}
    void release() override {}
    bool locked() const override { return false; }
};

// The same map from the same place, as `tamberly play` draws it.
void BM_NativeFrame(benchmark::State& state) {
    Site& s = site();
    if (!s.error.empty()) return state.SkipWithError(s.error.c_str());
    if (s.width == 0 && s.open() < 0) return state.SkipWithError("no page size");
    Engine::Render::OffscreenContext context(s.width, s.height);
    if (!context.ok()) return state.SkipWithError(context.error().c_str());
    const Engine::Map map = Engine::normalizeMap(std::get<Engine::Json>(Engine::parseJson(s.map)));
    const Engine::Registries registries = Assets::shippedRegistries();
    Engine::RendererBundle view = Engine::createRenderer();
    Engine::World world(*view.scene, std::make_shared<Engine::PartMaterials>(registries), {});
    world.load(map, true);
    std::deque<std::function<void()>> posted;
    NoLock lock;
    Engine::GamePlay game(map, world, view, registries, [&](std::function<void()> task) { posted.push_back(std::move(task)); }, lock);
    while (!posted.empty()) {
        auto task = std::move(posted.front());
        posted.pop_front();
        task();
    }
    Engine::Render::GLRenderer renderer;
    view.setSize(s.width, s.height);
    renderer.setSize(s.width, s.height);
    renderer.setFramebuffer(context.framebuffer());
    renderer.render(*view.scene, *view.camera);  // the uploads
    glFinish();
    for (auto _ : state) {
        renderer.render(*view.scene, *view.camera);
        glFinish();
    }
    state.SetLabel(std::to_string(s.width) + " x " + std::to_string(s.height));
}
BENCHMARK(BM_NativeFrame)->Iterations(150)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    site().browser.reset();
    site().server.reset();
    site().store.reset();
    return 0;
}
