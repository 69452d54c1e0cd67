// tamberly replay MAP INPUTS: runs the character through a recorded input
// list with no window and no GL, starting at the spawn with the shipped
// custom figure loaded, and prints one JSON line per frame.
//   INPUTS: [{"dt": seconds, "move": [x, z], "jump": true|false}, ...], or a
//   run in fixed steps as a finish or a ghost gives it:
//   {"rate": 60, "steps": [[x, z, jump], ...]} (its clock then counts steps)
// On a map whose parts carry kinds the run's rules apply (engine/run.h): a
// frame where something happens says so ("event"), and the finish gives the
// run's "time" in seconds. A map without kinds replays as it always did.
#include "engine/player.h"
#include "engine/run.h"
#include "host/cli_commands.h"
#include "host/cli_input.h"
#include "assets/shipped_registries.h"

#include <cstdio>
#include <deque>

namespace Host {

namespace {

using Frame = Engine::RunFrame;

void writeVector(const glm::dvec3& v, std::string& out) {
    out += '[';
    Engine::writeJsonNumber(v.x, out);
    out += ',';
    Engine::writeJsonNumber(v.y, out);
    out += ',';
    Engine::writeJsonNumber(v.z, out);
    out += ']';
}

}  // namespace

int runReplayCommand(std::span<char* const> args) {
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tamberly replay MAP INPUTS\n");
        return 2;
    }
    std::optional<Engine::Map> map = readMapInput("replay", args[0]);
    if (!map) return 1;
    std::optional<Engine::Json> inputs = readJsonInput("replay", args[1]);
    if (!inputs) return 1;
    const Engine::Json* rate = inputs->isObject() ? inputs->find("rate") : nullptr;
    const Engine::Json* steps = inputs->isObject() ? inputs->find("steps") : nullptr;
    const bool stepped = rate || steps;
    if (stepped && (!rate || !rate->isNumber() || rate->asNumber() != Engine::RUN_RATE || !steps)) {
        std::fprintf(stderr, "tamberly replay: %s: a run in steps gives \"rate\": %d and its \"steps\"\n", args[1], Engine::RUN_RATE);
        return 1;
    }
    auto frames = stepped ? Engine::stepsFromJson(*steps) : Engine::framesFromJson(*inputs);
    if (auto* bad = std::get_if<std::string>(&frames)) {
        std::fprintf(stderr, "tamberly replay: %s: %s\n", args[1], bad->c_str());
        return 1;
    }

    Engine::Registries registries = Assets::shippedRegistries();
    Engine::Render::Scene scene;
    Engine::World world(scene, std::make_shared<Engine::PartMaterials>(registries), {});
    world.load(*map, true);
    std::deque<std::function<void()>> posted;
    Engine::Player player(scene, world, registries, [&](std::function<void()> task) { posted.push_back(std::move(task)); });
    // The custom figure is loaded before the first frame, so the collision
    // height is the shipped character's.
    while (!posted.empty()) {
        auto task = std::move(posted.front());
        posted.pop_front();
        task();
    }
    player.spawn();
    std::optional<Engine::Run> run;
    if (Engine::hasGoals(*map)) run.emplace(world, stepped ? Engine::RunClock::Steps : Engine::RunClock::Summed);

    std::string out;
    for (const Frame& f : std::get<std::vector<Frame>>(frames)) {
        player.update(f.dt, f.move, f.jump);
        // A plain value rather than an optional: GCC 12 warns of the
        // optional's payload being read uninitialized.
        Engine::RunEvent event;
        const bool happened = run && [&] {
            auto e = run->afterUpdate(player, f);
            if (e) event = *e;
            return e.has_value();
        }();
        out += "{\"pos\":";
        writeVector(player.pos, out);
        out += ",\"vel\":";
        writeVector(player.vel, out);
        out += ",\"onGround\":";
        out += player.onGround ? "true" : "false";
        out += ",\"facing\":";
        Engine::writeJsonNumber(player.facing, out);
        if (happened) {
            out += ",\"event\":\"";
            out += Engine::runEventName(event.kind);
            out += '"';
            if (event.kind == Engine::RunEventKind::Finish) {
                out += ",\"time\":";
                Engine::writeJsonNumber(run->clock(), out);
            }
        }
        out += "}\n";
        if (out.size() > (1 << 16)) {
            std::fwrite(out.data(), 1, out.size(), stdout);
            out.clear();
        }
    }
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace Host
