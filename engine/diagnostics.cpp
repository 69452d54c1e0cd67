/*
 * Sends each warning to one process-wide sink when it is set, else to stderr.
 */
#include "engine/diagnostics.h"

#include <cstdio>
#include <string>

namespace Engine {

namespace {
std::function<void(std::string_view)>& sink() {
    static std::function<void(std::string_view)> current;
    return current;
}
}  // namespace

void logWarning(std::string_view message) {
    if (sink()) {
        sink()(message);
        return;
    }
    // The precision bounds the read, since a string_view need not end in a null.
    std::fprintf(stderr, "warning: %.*s\n", int(message.size()), message.data());
}

void setDiagnosticSink(std::function<void(std::string_view)> s) { sink() = std::move(s); }

}  // namespace Engine
