// The asset table: the shipped content (maps, models, textures, icons and the
// registries generated from them), packed at build time by tools/pack_assets
// and compiled into every program. Keys begin with "/" and are compared
// exactly; the bytes are Brotli-compressed and decompressed on every request.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace Assets {

struct AssetEntry {
    std::string_view key;           // "/textures/tile.png"
    const unsigned char* data;      // Brotli stream
    size_t storedSize;              // bytes of the stream
    size_t servedSize;              // bytes once decompressed
};

// The table compiled into the program, sorted by key.
std::span<const AssetEntry> shippedAssets();

}  // namespace Assets
