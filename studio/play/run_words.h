// The engine's words for a course's events and clock, as Qt text.
#pragma once

#include "engine/run_words.h"
#include "studio/common/count_text.h"

#include <QString>

namespace Studio {

inline QString runEventText(const Engine::RunEvent& event, const Engine::Run& run) {
    return QString::fromStdString(Engine::runEventText(event, run));
}
inline QString runClockText(const Engine::Run& run) { return QString::fromStdString(Engine::runClockText(run)); }

}  // namespace Studio
