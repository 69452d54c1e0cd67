// tamberly play MAP, tamberly play --server URL --game SLUG: runs
// tamberly-play, which sits beside this program, in this process's place.
#include "host/cli_commands.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace Host {

int runPlayCommand(std::span<char* const> args) {
    if (args.empty()) {
        std::fprintf(stderr, "usage: tamberly play MAP\n       tamberly play --server URL --game SLUG [--ca-cert FILE]\n");
        return 2;
    }
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string player = (error ? std::filesystem::path("tamberly-play") : self.parent_path() / "tamberly-play").string();
    std::vector<char*> argv{player.data()};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(nullptr);
    ::execv(player.c_str(), argv.data());
    std::fprintf(stderr, "tamberly play: cannot start %s: %s\n", player.c_str(), std::strerror(errno));
    return 1;
}

}  // namespace Host
