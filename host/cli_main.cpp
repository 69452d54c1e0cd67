// tamberly: the command-line companion of the studio, sharing its libraries.
#include "host/cli_commands.h"
#include "host/host_config.h"

#include <cstdio>
#include <string_view>

namespace {

constexpr Host::CliCommand COMMANDS[] = {
    {"asset", "asset URL", "write a shipped file (map, model, texture, icon) to standard output",
     "URL is a path in the shipped asset tree, such as textures/tile.png or maps/demo.json.\n"
     "The status and content type go to the error output; exit 1 when nothing answers.\n",
     Host::runAssetCommand},
    {"normalize", "normalize [FILE]", "print a map file (or standard input) as a normalized map on one line",
     "FILE is a map of any age (legacy brick maps too) or a game file saved by the studio\n"
     "(.tamberly), whose map is printed; - or no FILE reads standard input.\n"
     "Inputs larger than 256 MiB are refused.\n",
     Host::runNormalizeCommand},
    {"render", "render MAP [-o OUT.png] [--size WxH]", "draw a map from the studio's start view into a PNG (no display needed)",
     "OUT.png defaults to the map file's name with .png; --size defaults to 1280x800 (16 to 8192 each way).\n",
     Host::runRenderCommand},
    {"play", "play MAP | --server URL --game SLUG",
     "play a map in a window: W A S D to walk, Space to jump, right mouse to look, Shift lock",
     "With --server and --game, plays a published game together with everyone else in it:\n"
     "  URL is the game server's address (ws://HOST:PORT, or wss:// when it uses TLS);\n"
     "  SLUG is the game's published name. The login comes from TAMBERLY_TOKEN, or the\n"
     "  name and password are asked on the terminal (the password is not shown).\n"
     "  --ca-cert FILE trusts the server's own certificate (PEM) besides the system's.\n"
     "  Enter opens the chat line; Enter sends it, Escape closes it.\n",
     Host::runPlayCommand},
    {"replay", "replay MAP INPUTS", "run the character through recorded inputs and print each frame as JSON",
     "INPUTS is a JSON file (or - for standard input) holding a list of frames, each\n"
     "  {\"dt\": SECONDS, \"move\": [X, Z], \"jump\": true|false}\n"
     "dt is above 0 and at most 1; move is the walking direction on the ground in world\n"
     "axes, at most 1 long ([0, -1] walks toward -z), default [0, 0]; jump (held) defaults\n"
     "to false. The character starts at the map's spawn. Each frame prints one line:\n"
     "  {\"pos\":[x,y,z],\"vel\":[x,y,z],\"onGround\":true|false,\"facing\":RADIANS}\n",
     Host::runReplayCommand},
};

void printHelp(std::FILE* out) {
    const Host::HostConfig config = Host::hostConfig();
    std::fprintf(out, "%s %s command line\n\nusage: tamberly COMMAND [ARGS]\n\ncommands:\n", config.productName,
                 config.version);
    for (const auto& c : COMMANDS)
        std::fprintf(out, "  %-38.*s %.*s\n", int(c.usage.size()), c.usage.data(), int(c.summary.size()),
                     c.summary.data());
    std::fprintf(out, "  %-38s %s\n", "COMMAND --help", "show that command's usage");
    std::fprintf(out, "  %-38s %s\n", "--version", "show the version");
    std::fprintf(out, "  %-38s %s\n", "--help", "show this help");
    std::fprintf(out, "\nMAP and FILE are a map or a game file saved by the studio (.tamberly).\n");
}

void printCommandHelp(const Host::CliCommand& c) {
    std::printf("usage: tamberly %.*s\n\n%.*s\n", int(c.usage.size()), c.usage.data(), int(c.summary.size()),
                c.summary.data());
    if (!c.details.empty()) std::printf("\n%.*s", int(c.details.size()), c.details.data());
}

}  // namespace

// The exit code is 0 for help and version, 2 for a missing or unknown command, and otherwise
// whatever the command returns.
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
    if (name == "--version") {
        const Host::HostConfig config = Host::hostConfig();
        std::printf("tamberly (%s) %s\n", config.productName, config.version);
        return 0;
    }
    for (const auto& c : COMMANDS) {
        if (c.name != name) continue;
        // Looks through all the arguments before the command starts, so "tamberly render a.json
        // --help" prints the usage and draws nothing. It also means that no command ever receives
        // --help or -h as a value.
        for (int i = 2; i < argc; ++i) {
            std::string_view a = argv[i];
            if (a == "--help" || a == "-h") {
                printCommandHelp(c);
                return 0;
            }
        }
        // The command sees only what follows its name: for "tamberly render a.json -o b.png" argc
        // is 5 and the span holds 3 strings. argc is at least 2 here, so the size cannot wrap
        // below zero.
        return c.run(std::span<char* const>(argv + 2, size_t(argc - 2)));
    }
    std::fprintf(stderr, "tamberly: unknown command \"%s\" (see tamberly --help)\n", argv[1]);
    return 2;
}
