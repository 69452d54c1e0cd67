// What a course's rules did, in the words test mode and the play window
// show: toasts for events and the clock's text.
#pragma once

#include "engine/run.h"
#include "studio/common/count_text.h"

#include <QString>

namespace Studio {

// "Checkpoint 1 of 2", "Ouch – back to the start", "Finished in 12.34 s", …
// (`run` as it is after the event).
QString runEventText(const Engine::RunEvent& event, const Engine::Run& run);
// "12.34 s · checkpoints 1/2 · finished" (checkpoints only on a map with some).
QString runClockText(const Engine::Run& run);

}  // namespace Studio
