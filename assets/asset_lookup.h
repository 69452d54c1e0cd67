// Answers a request for a shipped file the way a web view's asset scheme
// would: the request string is reduced to a path, looked up with a few
// fallbacks, decompressed afresh and given a content type.
//
//   "textures/tile.png?v=2"  -> 200 image/png, key "/textures/tile.png"
//   "/" or ""                -> 500 text/plain "asset not found: index.html"
//
// The studio and the engine read every shipped file through fetchAsset.
#pragma once

#include "assets/asset_table.h"

#include <string>
#include <string_view>

namespace Assets {

struct AssetResponse {
    int status = 500;          // 200 when found, 500 when missing
    std::string contentType;   // "image/png", "text/plain" ...
    std::string body;          // the file's bytes, or "asset not found: " + path
    std::string key;           // the table key that answered, empty when missing
};

// Looks a request up in a table (sorted by key).
AssetResponse lookupAsset(std::span<const AssetEntry> table, std::string_view request);

// Looks a request up in the program's own table.
AssetResponse fetchAsset(std::string_view request);

// The content type of a found asset, by the extension of its key (ASCII case
// ignored) and, for kinds without a fixed type, by its first bytes.
std::string contentTypeFor(std::string_view key, std::string_view body);

// Replaces byte sequences that are not valid UTF-8 with U+FFFD, one for each
// maximal invalid subpart (as lossy UTF-8 decoders do).
std::string toValidUtf8(std::string_view bytes);

}  // namespace Assets
