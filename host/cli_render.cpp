// tamberly render MAP [-o OUT.png] [--size WxH]: draws a map from the
// studio's start pose, spawn marker shown, into a PNG. Needs no window and no
// display.
#include "engine/map_picture.h"
#include "host/cli_commands.h"
#include "host/cli_input.h"
#include "assets/shipped_registries.h"

#include <stb/stb_image_write.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

namespace Host {

namespace {

// Gives back the exit code for wrong usage, so callers can return the call itself.
int usage() {
    std::fprintf(stderr, "usage: tamberly render MAP [-o OUT.png] [--size WxH]\n");
    return 2;
}

// "WIDTHxHEIGHT" and nothing else: "1280x800junk" is refused.
bool parseSize(std::string_view text, int& width, int& height) {
    const char* end = text.data() + text.size();
    // For "1280x800" this parse stops at the "x", and the second must stop at the very end. A
    // minus sign parses too, so "-5x600" gets through here and it is the caller's range check that
    // refuses it.
    auto [afterWidth, e1] = std::from_chars(text.data(), end, width);
    if (e1 != std::errc() || afterWidth == end || *afterWidth != 'x') return false;
    auto [afterHeight, e2] = std::from_chars(afterWidth + 1, end, height);
    return e2 == std::errc() && afterHeight == end && afterWidth != text.data() && afterHeight != afterWidth + 1;
}

}  // namespace

int runRenderCommand(std::span<char* const> args) {
    const char* mapPath = nullptr;
    std::string out;
    int width = 1280, height = 800;
    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        if ((a == "-o" || a == "--output") && i + 1 < args.size()) {
            out = args[++i];
        } else if (a == "--size" && i + 1 < args.size()) {
            if (!parseSize(args[++i], width, height) || width < 16 || height < 16 || width > 8192 || height > 8192) {
                std::fprintf(stderr, "tamberly render: --size wants WIDTHxHEIGHT between 16 and 8192, as 1280x800\n");
                return 2;
            }
        } else if (!mapPath && !a.starts_with("-")) {
            mapPath = args[i];
        } else {
            return usage();
        }
    }
    if (!mapPath) return usage();
    if (out.empty()) out = std::filesystem::path(mapPath).stem().string() + ".png";

    std::optional<Engine::Map> map = readMapInput("render", mapPath);
    if (!map) return 1;

    std::string error;
    std::vector<uint8_t> pixels = Engine::drawMapPicture(*map, Assets::shippedRegistries(), width, height, &error);
    if (pixels.empty()) {
        std::fprintf(stderr, "tamberly render: %s\n", error.c_str());
        return 1;
    }
    if (!stbi_write_png(out.c_str(), width, height, 4, pixels.data(), width * 4)) {
        std::fprintf(stderr, "tamberly render: cannot write %s\n", out.c_str());
        return 1;
    }
    std::fprintf(stderr, "tamberly render: wrote %s (%dx%d)\n", out.c_str(), width, height);
    return 0;
}

}  // namespace Host
