#include "engine/run_words.h"

#include <cstdio>

namespace Engine {

std::string secondsText(double seconds) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f s", seconds);
    return text;
}

std::string runEventText(const RunEvent& event, const Run& run) {
    const bool saved = run.checkpoints() > 0;
    switch (event.kind) {
    case RunEventKind::Kill: return saved ? "Ouch \u2013 back to the checkpoint" : "Ouch \u2013 back to the start";
    case RunEventKind::Fall: return saved ? "Fell off \u2013 back to the checkpoint" : "Fell off \u2013 back to spawn";
    case RunEventKind::Checkpoint:
        return "Checkpoint " + std::to_string(run.checkpoints()) + " of " + std::to_string(run.checkpointCount());
    case RunEventKind::Finish: return "Finished in " + secondsText(run.clock());
    }
    return {};
}

std::string runClockText(const Run& run) {
    std::string text = secondsText(run.clock());
    if (run.checkpointCount() > 0)
        text += " \u00B7 checkpoints " + std::to_string(run.checkpoints()) + "/" + std::to_string(run.checkpointCount());
    if (run.finished()) text += " \u00B7 finished";
    return text;
}

}  // namespace Engine
