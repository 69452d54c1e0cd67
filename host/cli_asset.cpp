// tamberly asset URL: answers a request from the asset table as the studio
// would. The body goes to standard output; the status and content type go to
// the error output.
#include "assets/asset_lookup.h"
#include "host/cli_commands.h"

#include <cstdio>

namespace Host {

int runAssetCommand(std::span<char* const> args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "usage: tamberly asset URL\n");
        return 2;
    }
    Assets::AssetResponse response = Assets::fetchAsset(args[0]);
    std::fprintf(stderr, "%d %s\n", response.status, response.contentType.c_str());
    if (response.status != 200) {
        std::fwrite(response.body.data(), 1, response.body.size(), stderr);  // whole, NUL bytes too
        std::fputc('\n', stderr);
        return 1;
    }
    std::fwrite(response.body.data(), 1, response.body.size(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace Host
