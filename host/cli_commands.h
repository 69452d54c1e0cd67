// Subcommands of the `tamberly` command-line program. Each takes the
// arguments after its own name and returns the process exit code.
#pragma once

#include <span>
#include <string_view>

namespace Host {

struct CliCommand {
    std::string_view name;
    std::string_view usage;    // "asset URL"
    std::string_view summary;  // one line for --help
    std::string_view details;  // more for `tamberly COMMAND --help`, may be empty
    int (*run)(std::span<char* const> args);
};

int runAssetCommand(std::span<char* const> args);
int runNormalizeCommand(std::span<char* const> args);
int runRenderCommand(std::span<char* const> args);
int runReplayCommand(std::span<char* const> args);
int runPlayCommand(std::span<char* const> args);

}  // namespace Host
