#include "engine/run_words.h"

#include <cmath>
#include <cstdio>
#include <string_view>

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

std::string splitText(double split, std::optional<double> record) {
    std::string text = secondsText(split);
    if (!record) return text;
    char difference[64];
    std::snprintf(difference, sizeof difference, "%.2f", std::abs(split - *record));
    // Behind the record, or level with it to the hundredth, is "+".
    const bool ahead = split < *record && std::string_view(difference) != "0.00";
    return text + (ahead ? " \u2212" : " +") + difference;
}

std::string runClockText(const Run& run, const std::vector<double>& record) {
    std::string text = secondsText(run.clock());
    if (run.checkpointCount() > 0)
        text += " \u00B7 checkpoints " + std::to_string(run.checkpoints()) + "/" + std::to_string(run.checkpointCount());
    const std::vector<double>& splits = run.splits();
    auto recordAt = [&](size_t i) { return i < record.size() ? std::optional(record[i]) : std::nullopt; };
    if (!run.finished()) {
        if (!splits.empty()) text += " \u00B7 split " + splitText(splits.back(), recordAt(splits.size() - 1));
        return text;
    }
    text += " \u00B7 finished";
    if (splits.empty()) return text;
    auto list = [](const std::vector<double>& times) {
        std::string out;
        for (double t : times) out += (out.empty() ? "" : ", ") + secondsText(t);
        return out;
    };
    text += " \u00B7 splits " + list(splits);
    if (!record.empty()) text += " (record " + list(record) + ")";
    return text;
}

}  // namespace Engine
