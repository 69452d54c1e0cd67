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
    std::optional<Engine::Map> map = readMapInput("normalize", path);
    if (!map) return 1;
    // Written in pieces as it is made, so a large map never sits in memory twice.
    std::string out;
    auto spill = [](std::string& piece) {
        std::fwrite(piece.data(), 1, piece.size(), stdout);
        piece.clear();
    };
    Engine::writeMap(*map, out, spill);
    out += '\n';
    spill(out);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace Host
