#include "studio/play/run_words.h"

namespace Studio {

QString runEventText(const Engine::RunEvent& event, const Engine::Run& run) {
    // A count of 0 means no checkpoint has been reached, so the text names the start or spawn
    // instead.
    const bool saved = run.checkpoints() > 0;
    switch (event.kind) {
    case Engine::RunEventKind::Kill:
        return QString::fromUtf8(saved ? "Ouch \u2013 back to the checkpoint" : "Ouch \u2013 back to the start");
    case Engine::RunEventKind::Fall:
        return QString::fromUtf8(saved ? "Fell off \u2013 back to the checkpoint" : "Fell off \u2013 back to spawn");
    case Engine::RunEventKind::Checkpoint:
        return QString("Checkpoint %1 of %2").arg(run.checkpoints()).arg(run.checkpointCount());
    case Engine::RunEventKind::Finish: return "Finished in " + secondsText(run.clock());
    }
    // A kind without a case above gives an empty string.
    return {};
}

QString runClockText(const Engine::Run& run) {
    QString text = secondsText(run.clock());
    if (run.checkpointCount() > 0)
        text += QString::fromUtf8(" \u00B7 checkpoints %1/%2").arg(run.checkpoints()).arg(run.checkpointCount());
    if (run.finished()) text += QString::fromUtf8(" \u00B7 finished");
    return text;
}

}  // namespace Studio
