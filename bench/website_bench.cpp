// The website's pages: building one from the store (the front page of 100
// games, a game's page with its ten best times) and serving one kept ready,
// compressed or not.
#include "engine/map.h"
#include "net/server/website.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <filesystem>
#include <memory>

namespace {

struct Site {
    Site() {
        path = std::filesystem::temp_directory_path() / ("website-bench-" + std::to_string(::getpid()) + ".sqlite");
        std::filesystem::remove(path);
        store = std::make_unique<GameServer::ServerStore>(path.string());
        Engine::Map map;
        map.parts.push_back(Engine::Part{});
        const std::string text = Engine::writeMap(map);
        for (int u = 0; u < 10; ++u) store->addHashedUser("player" + std::to_string(u), "x", true);
        for (int g = 0; g < 120; ++g) {
            const std::string slug = "game-" + std::to_string(g);
            store->saveGame({slug, "Game <" + std::to_string(g) + ">", std::string(200, 'd'), text, 1 + g % 10});
            for (int u = 0; u < 10; ++u) store->recordRun(slug, 1 + u, 10 + u + g * 0.01, "[]");
        }
        website = std::make_unique<GameServer::Website>(*store);
    }
    ~Site() {
        website.reset();
        store.reset();
        for (const char* tail : {"", "-wal", "-shm"}) std::filesystem::remove(path.string() + tail);
    }
    std::filesystem::path path;
    std::unique_ptr<GameServer::ServerStore> store;
    std::unique_ptr<GameServer::Website> website;
};

Site& site() {
    static Site s;
    return s;
}

GameServer::HttpRequest request(const char* target, bool brotli) {
    GameServer::HttpRequest r{"GET", target, {"Host: 192.168.1.20:3000"}, false};
    if (brotli) r.headerLines << "Accept-Encoding: gzip, br";
    return r;
}

// Kept ready: what nearly every request costs.
void BM_PageKeptReady(benchmark::State& state) {
    const GameServer::HttpRequest r = request(state.range(0) ? "/games/game-7" : "/", state.range(1));
    site().website->respond(r);
    size_t bytes = 0;
    for (auto _ : state) bytes = size_t(site().website->respond(r).size());
    state.counters["bytes"] = double(bytes);
}
BENCHMARK(BM_PageKeptReady)->ArgsProduct({{0, 1}, {0, 1}})->ArgNames({"game", "br"});

// Built afresh from the store and compressed: once every two seconds a page.
void BM_PageBuilt(benchmark::State& state) {
    const char* target = state.range(0) ? "/games/game-7" : "/";
    for (auto _ : state) {
        GameServer::Website fresh(*site().store);
        benchmark::DoNotOptimize(fresh.respond(request(target, true)));
    }
}
BENCHMARK(BM_PageBuilt)->Arg(0)->Arg(1)->ArgName("game")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
