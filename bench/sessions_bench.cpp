// The server's work for play sessions, without sockets: one round of players
// lists (20 a second) and taking one state message, for 200 players in 10
// games. A round must stay far below its 50 ms.
#include "engine/json.h"
#include "net/server/sessions.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

struct Filled {
    size_t bytes = 0;
    GameServer::Sessions sessions{[this](GameServer::Sessions::ConnectionId, const std::string& text, GameServer::Sessions::Delivery) { bytes += text.size(); }};
    Filled(int players, int games) {
        for (int i = 0; i < players; ++i) {
            auto c = GameServer::Sessions::ConnectionId(i + 1);
            sessions.login(c, "player" + std::to_string(i));
            sessions.message(c, Engine::Json(Engine::Json::Object{{"type", Engine::Json("join")},
                                                                  {"game", Engine::Json("game-" + std::to_string(i % games))}}), 0);
            sessions.message(c, state(i * 1.25, 1.2, -i * 0.5), 0);
        }
    }
    static Engine::Json state(double x, double y, double z) {
        return Engine::Json(Engine::Json::Object{
            {"type", Engine::Json("state")},
            {"s", Engine::Json(Engine::Json::Array{Engine::Json(x), Engine::Json(y), Engine::Json(z), Engine::Json(1.57),
                                                   Engine::Json(1), Engine::Json(0)})}});
    }
};

void BM_BroadcastRound(benchmark::State& state) {
    Filled f(int(state.range(0)), int(state.range(1)));
    int64_t now = 0;
    for (auto _ : state) f.sessions.broadcast(now += 50);  // a round every 50 ms: the clock goes out every 100th
    state.counters["bytes/round"] = double(f.bytes) / double(state.iterations());
}
BENCHMARK(BM_BroadcastRound)->Args({200, 10})->Args({200, 1})->Unit(benchmark::kMicrosecond);

// Parsing included, as the server does for every message it gets.
void BM_TakeState(benchmark::State& state) {
    Filled f(200, 10);
    const std::string text = R"({"type":"state","s":[12.34,1.2,-56.78,3.14,1,0]})";
    int64_t now = 0;
    for (auto _ : state) {
        auto parsed = Engine::parseJson(text);
        f.sessions.message(1, std::get<Engine::Json>(parsed), now += 100);
    }
}
BENCHMARK(BM_TakeState)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
