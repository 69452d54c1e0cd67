#include "engine/replay.h"

#include "engine/player.h"
#include "engine/world.h"


namespace Engine {

namespace {

void writeVector(const glm::dvec3& v, std::string& out) {
    out += '[';
    writeJsonNumber(v.x, out);
    out += ',';
    writeJsonNumber(v.y, out);
    out += ',';
    writeJsonNumber(v.z, out);
    out += ']';
}

}  // namespace

std::variant<ReplayInput, std::string> replayInputFromJson(const Json& inputs) {
    const Json* rate = inputs.isObject() ? inputs.find("rate") : nullptr;
    const Json* steps = inputs.isObject() ? inputs.find("steps") : nullptr;
    const bool stepped = rate || steps;
    if (stepped && (!rate || !rate->isNumber() || rate->asNumber() != RUN_RATE || !steps))
        return "a run in steps gives \"rate\": " + std::to_string(RUN_RATE) + " and its \"steps\"";
    const std::optional<int64_t> clock = stepped ? clockFromJson(inputs.find("clock")) : 0;
    if (!clock) return std::string("\"clock\" must be a whole number of steps from 0 up");
    auto frames = stepped ? stepsFromJson(*steps) : framesFromJson(inputs);
    if (auto* bad = std::get_if<std::string>(&frames)) return std::move(*bad);
    return ReplayInput{std::move(std::get<std::vector<RunFrame>>(frames)), stepped, {*clock, 0}};
}

void replayLines(const Map& map, const ReplayInput& input, const Registries& registries,
                 const std::function<void(std::string&)>& spill) {
    ReplayStage stage(map, registries);
    World& world = stage.world;
    Player& player = stage.player;
    player.clock = input.start;
    std::optional<Run> run;
    if (hasGoals(map)) run.emplace(world, input.stepped ? RunClock::Steps : RunClock::Summed);

    std::string out;
    for (const RunFrame& f : input.frames) {
        player.update(f.dt, f.move, f.jump);
        // A plain value rather than an optional: GCC 12 warns of the
        // optional's payload being read uninitialized.
        RunEvent event;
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
        writeJsonNumber(player.facing, out);
        if (happened) {
            out += ",\"event\":\"";
            out += runEventName(event.kind);
            out += '"';
            if (event.kind == RunEventKind::Finish) {
                out += ",\"time\":";
                writeJsonNumber(run->clock(), out);
            }
        }
        out += "}\n";
        if (out.size() > (1 << 16)) {
            spill(out);
            out.clear();
        }
    }
    spill(out);
}

}  // namespace Engine
