// tamberly normalize [FILE]: reads any JSON value and prints the normalized
// map on one line. Legacy maps come out as version-2 maps.
#include "engine/map.h"
#include "host/cli_commands.h"
#include "host/cli_input.h"

#include <cstdio>

namespace Host {

int runNormalizeCommand(std::span<char* const> args) {
    if (args.size() > 1) {
        std::fprintf(stderr, "usage: tamberly normalize [FILE]\n");
        return 2;
    }
    const char* path = args.empty() ? nullptr : args[0];
    std::string error;
    std::optional<std::string> text = readCliInput(path, error);
    if (!text) {
        std::fprintf(stderr, "tamberly normalize: %s\n", error.c_str());
        return 1;
    }
    auto parsed = Engine::parseJson(*text);
    if (auto* bad = std::get_if<Engine::JsonError>(&parsed)) {
        std::fprintf(stderr, "tamberly normalize: %s is not JSON: %s\n", path ? path : "standard input",
                     bad->message.c_str());
        return 1;
    }
    std::string out = Engine::writeMap(Engine::normalizeMap(std::get<Engine::Json>(parsed)));
    out += '\n';
    std::fwrite(out.data(), 1, out.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace Host
