// What a course's rules did, in the words the play window, test mode and
// the page show: toasts for events and the clock's text.
#pragma once

#include "engine/run.h"

#include <string>

namespace Engine {

// "12.34 s": two decimals.
std::string secondsText(double seconds);
// "Checkpoint 1 of 2", "Ouch – back to the start", "Finished in 12.34 s", …
// (`run` as it is after the event).
std::string runEventText(const RunEvent& event, const Run& run);
// "12.34 s · checkpoints 1/2 · finished" (checkpoints only on a map with some).
std::string runClockText(const Run& run);

}  // namespace Engine
