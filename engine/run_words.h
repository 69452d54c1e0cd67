// What a course's rules did, in the words the play window, test mode and
// the page show: toasts for events and the clock's text.
#pragma once

#include "engine/run.h"

#include <optional>
#include <string>
#include <vector>

namespace Engine {

// "12.34 s": two decimals.
std::string secondsText(double seconds);
// "Checkpoint 1 of 2", "Ouch – back to the start", "Finished in 12.34 s", …
// (`run` as it is after the event).
std::string runEventText(const RunEvent& event, const Run& run);
// "12.34 s · checkpoints 1/2 · finished" (checkpoints only on a map with
// some). With the record's splits (`record`, empty for none): the last
// split against the record's while the run goes on ("split 3.42 s +0.42"),
// and at the finish the run's splits beside the record's.
std::string runClockText(const Run& run, const std::vector<double>& record = {});
// "3.42 s", or against a record's split "3.42 s +0.42" / "3.00 s −0.42".
std::string splitText(double split, std::optional<double> record);

}  // namespace Engine
