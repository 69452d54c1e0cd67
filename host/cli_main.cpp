// tamberly: the command-line companion of the studio, sharing its libraries.
#include "host/cli_commands.h"
#include "host/host_config.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr Host::CliCommand COMMANDS[] = {
    {"asset", "asset URL", "write a shipped file (map, model, texture, icon) to standard output",
     Host::runAssetCommand},
    {"normalize", "normalize [FILE]", "print a map file (or standard input) as a normalized map on one line",
     Host::runNormalizeCommand},
    {"render", "render MAP [-o OUT.png] [--size WxH]", "draw a map from the studio's start view into a PNG (no display needed)",
     Host::runRenderCommand},
    {"play", "play MAP", "play a map in a window: W A S D to walk, Space to jump, right mouse to look, Shift lock",
     Host::runPlayCommand},
    {"replay", "replay MAP INPUTS", "run the character through recorded inputs and print each frame as JSON",
     Host::runReplayCommand},
};

void printHelp(std::FILE* out) {
    const Host::HostConfig config = Host::hostConfig();
    std::fprintf(out, "%s %s command line\n\nusage: tamberly COMMAND [ARGS]\n\ncommands:\n", config.productName,
                 config.version);
    for (const auto& c : COMMANDS)
        std::fprintf(out, "  %-38.*s %.*s\n", int(c.usage.size()), c.usage.data(), int(c.summary.size()),
                     c.summary.data());
    std::fprintf(out, "  %-38s %s\n", "--help", "show this help");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        printHelp(stderr);
        return 2;
    }
    std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        printHelp(stdout);
        return 0;
    }
    for (const auto& c : COMMANDS)
        if (c.name == name) return c.run(std::span<char* const>(argv + 2, size_t(argc - 2)));
    std::fprintf(stderr, "tamberly: unknown command \"%s\" (see tamberly --help)\n", argv[1]);
    return 2;
}
