// tamberly replay [--clock T] MAP INPUTS: runs the character through a
// recorded input list with no window and no GL, starting at the spawn with
// the shipped custom figure loaded, and prints one JSON line per frame.
//   INPUTS: [{"dt": seconds, "move": [x, z], "jump": true|false}, ...], or a
//   run in fixed steps as a finish or a ghost gives it:
//   {"rate": 60, "clock": N, "steps": [[x, z, jump], ...]} (its clock then
//   counts steps; "clock", the world clock at its first step, may be left
//   out for 0)
// Parts with a motion start where they are at world clock T seconds (from
// --clock), else at the run's "clock", else at 0.
// On a map whose parts carry kinds the run's rules apply (engine/run.h): a
// frame where something happens says so ("event"), and the finish gives the
// run's "time" in seconds. A map without kinds replays as it always did.
#include "engine/replay.h"
#include "host/cli_commands.h"
#include "host/cli_input.h"
#include "assets/shipped_registries.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Host {

int runReplayCommand(std::span<char* const> args) {
    std::optional<double> clock;
    if (args.size() == 4 && std::strcmp(args[0], "--clock") == 0) {
        char* end = nullptr;
        const double t = std::strtod(args[1], &end);
        if (end == args[1] || *end != '\0' || !std::isfinite(t) || t < 0 || t > double(Engine::RUN_MAX_CLOCK) / Engine::RUN_RATE) {
            std::fprintf(stderr, "tamberly replay: --clock must be a number of seconds from 0 up\n");
            return 2;
        }
        clock = t;
        args = args.subspan(2);
    }
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: tamberly replay [--clock T] MAP INPUTS\n");
        return 2;
    }
    std::optional<Engine::Map> map = readMapInput("replay", args[0]);
    if (!map) return 1;
    std::optional<Engine::Json> inputs = readJsonInput("replay", args[1]);
    if (!inputs) return 1;
    auto input = Engine::replayInputFromJson(*inputs);
    if (auto* bad = std::get_if<std::string>(&input)) {
        std::fprintf(stderr, "tamberly replay: %s: %s\n", args[1], bad->c_str());
        return 1;
    }
    if (clock) std::get<Engine::ReplayInput>(input).start = Engine::clockAt(*clock);
    bool written = true;
    Engine::replayLines(*map, std::get<Engine::ReplayInput>(input), Assets::shippedRegistries(), [&](std::string& out) {
        written = written && std::fwrite(out.data(), 1, out.size(), stdout) == out.size();
    });
    return written && std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace Host
