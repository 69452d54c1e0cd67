#include "assets/asset_lookup.h"

#if !TAMBERLY_STORED_ASSETS
#include <brotli/decode.h>
#endif

#include <algorithm>
#include <memory>
#include <optional>

namespace Assets {

namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%2E" -> "."; a "%" not followed by two hex digits stays as it is.
std::string percentDecode(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 && hexValue(s[i + 2]) >= 0) {
            out += char(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The path part of a request: query and fragment cut off, scheme and host
// removed when the request is a full URL.
std::string_view requestPath(std::string_view request) {
    request = request.substr(0, request.find_first_of("?#"));
    if (size_t scheme = request.find("://"); scheme != std::string_view::npos) {
        size_t slash = request.find('/', scheme + 3);
        request = slash == std::string_view::npos ? std::string_view() : request.substr(slash);
    }
    return request;
}

const AssetEntry* findEntry(std::span<const AssetEntry> table, std::string_view key) {
    auto it = std::lower_bound(table.begin(), table.end(), key,
                               [](const AssetEntry& e, std::string_view k) { return e.key < k; });
    return it != table.end() && it->key == key ? &*it : nullptr;
}

// A fresh copy of the entry's bytes, or nothing when the stream is corrupt.
std::optional<std::string> decompress(const AssetEntry& entry) {
#if TAMBERLY_STORED_ASSETS
    // A table of stored bytes (the browser build's): a copy as they are.
    if (entry.storedSize != entry.servedSize) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(entry.data), entry.storedSize);
#else
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    out.reserve(entry.storedSize);
    size_t availIn = entry.storedSize;
    const uint8_t* nextIn = entry.data;
    uint8_t buffer[16384];
    for (;;) {
        size_t availOut = sizeof buffer;
        uint8_t* nextOut = buffer;
        BrotliDecoderResult result =
            BrotliDecoderDecompressStream(state.get(), &availIn, &nextIn, &availOut, &nextOut, nullptr);
        out.append(reinterpret_cast<const char*>(buffer), sizeof buffer - availOut);
        if (result == BROTLI_DECODER_RESULT_SUCCESS) return availIn == 0 ? std::optional(out) : std::nullopt;
        if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // an error, or a stream that ends too early
    }
#endif
}

std::string lowerAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return out;
}

}  // namespace

std::string toValidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        uint8_t c = uint8_t(s[i]);
        if (c < 0x80) {
            out += char(c);
            ++i;
            continue;
        }
        int need = 0;
        uint8_t lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) need = 1;
        else if (c == 0xE0) need = 2, lo = 0xA0;
        else if (c == 0xED) need = 2, hi = 0x9F;
        else if (c >= 0xE1 && c <= 0xEF) need = 2;
        else if (c == 0xF0) need = 3, lo = 0x90;
        else if (c == 0xF4) need = 3, hi = 0x8F;
        else if (c >= 0xF1 && c <= 0xF3) need = 3;
        if (need == 0) {
            out += REPLACEMENT;
            ++i;
            continue;
        }
        size_t j = i + 1;
        int have = 0;
        while (have < need && j < s.size()) {
            uint8_t d = uint8_t(s[j]);
            bool ok = have == 0 ? (d >= lo && d <= hi) : (d >= 0x80 && d <= 0xBF);
            if (!ok) break;
            ++j;
            ++have;
        }
        if (have == need) out.append(s.data() + i, j - i);
        else out += REPLACEMENT;
        i = j;
    }
    return out;
}

std::string contentTypeFor(std::string_view key, std::string_view body) {
    size_t dot = key.rfind('.');
    size_t slash = key.rfind('/');
    std::string ext = dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)
                          ? lowerAscii(key.substr(dot + 1))
                          : std::string();
    static constexpr std::pair<std::string_view, std::string_view> TYPES[] = {
        {"html", "text/html"},
        {"htm", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"css", "text/css"},
        {"qss", "text/css"},
        {"txt", "text/plain"},
        {"png", "image/png"},
        // glTF has a registered type of its own; a web view's shell would
        // have called it text/html.
        {"gltf", "model/gltf+json"},
        {"svg", "image/svg+xml"},
        {"ico", "image/vnd.microsoft.icon"},
    };
    for (const auto& [e, type] : TYPES)
        if (ext == e) return std::string(type);
    if (body.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8)) return "image/png";
    return "application/octet-stream";
}

AssetResponse lookupAsset(std::span<const AssetEntry> table, std::string_view request) {
    std::string_view raw = requestPath(request);
    if (!raw.empty() && raw.back() == '/') raw.remove_suffix(1);
    std::string path = toValidUtf8(percentDecode(raw));
    if (path.empty()) path = "index.html";
    else if (path.front() == '/') path.erase(0, 1);

    const AssetEntry* entry = nullptr;
    for (const std::string& key : {"/" + path, "/" + path + ".html", "/" + path + "/index.html",
                                   std::string("/index.html")})
        if ((entry = findEntry(table, key))) break;

    std::optional<std::string> bytes = entry ? decompress(*entry) : std::nullopt;
    if (!bytes) return {500, "text/plain", "asset not found: " + path, {}};

    AssetResponse response{200, {}, std::move(*bytes), std::string(entry->key)};
    if (response.key.ends_with(".html")) response.body = toValidUtf8(response.body);
    response.contentType = contentTypeFor(response.key, response.body);
    return response;
}

AssetResponse fetchAsset(std::string_view request) { return lookupAsset(shippedAssets(), request); }

}  // namespace Assets
