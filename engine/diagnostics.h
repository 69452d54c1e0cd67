// The engine's diagnostic log: warnings for developers, never shown to
// users. They go to the error output unless the program routes them.
#pragma once

#include <functional>
#include <string_view>

namespace Engine {

void logWarning(std::string_view message);
// Routes warnings elsewhere (nullptr: back to the error output).
void setDiagnosticSink(std::function<void(std::string_view)> sink);

}  // namespace Engine
