// A recorded input list replayed: the character runs through it with no
// window and no GL, from the spawn, with the shipped custom figure loaded,
// and each frame gives one JSON line of where it is:
//   {"pos":[x,y,z],"vel":[x,y,z],"onGround":b,"facing":f}
// On a map whose parts carry kinds the run's rules apply (engine/run.h): a
// frame where something happens says so ("event"), and the finish gives the
// run's "time" in seconds. `tamberly replay` prints these lines, and the
// browser build gives them bit for bit alike.
#pragma once

#include "engine/map.h"
#include "engine/registries.h"
#include "engine/run.h"

#include <functional>
#include <string>
#include <variant>
#include <vector>

namespace Engine {

struct ReplayInput {
    std::vector<RunFrame> frames;
    bool stepped = false;  // a run in fixed steps: its clock counts steps
    WorldClock start;      // the world clock at the first frame
};

// The input list from its JSON: [{"dt": seconds, "move": [x, z], "jump":
// b}, ...], or a run in fixed steps as a finish or a ghost gives it,
// {"rate": 60, "clock": N, "steps": [[x, z, jump], ...]} ("clock", the
// world clock at its first step, may be left out for 0); what is wrong with
// it otherwise.
std::variant<ReplayInput, std::string> replayInputFromJson(const Json& inputs);

// Replays `input` on `map`, handing the lines to `spill` a piece at a time
// (each piece ends with a line).
void replayLines(const Map& map, const ReplayInput& input, const Registries& registries,
                 const std::function<void(std::string&)>& spill);

}  // namespace Engine
