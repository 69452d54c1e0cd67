/*
 * Turns encoded image bytes, or a base64 data URI holding them, into RGBA pixels. The URI path
 * only unpacks the base64 and passes the bytes to decodeImage; both return nothing on failure.
 */
#include "engine/render/texture.h"

#include <stb/stb_image.h>

#include <string>

namespace Engine::Render {

std::optional<Image> decodeImage(std::string_view bytes) {
    int w = 0, h = 0, channels = 0;
    // The final 4 makes stb expand every image to four channels, whatever the source holds, which
    // the size below relies on.
    stbi_uc* pixels = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), int(bytes.size()), &w,
                                            &h, &channels, 4);
    if (!pixels) return std::nullopt;
    Image image{w, h, std::vector<uint8_t>(pixels, pixels + size_t(w) * size_t(h) * 4)};
    stbi_image_free(pixels);
    return image;
}

std::optional<Image> decodeDataUri(std::string_view uri) {
    size_t comma = uri.find(',');
    if (!uri.starts_with("data:") || comma == std::string_view::npos ||
        uri.substr(0, comma).find(";base64") == std::string_view::npos)
        return std::nullopt;
    std::string bytes;
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : uri.substr(comma + 1)) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+') v = 62;
        else if (c == '/') v = 63;
        else if (c == '=') break;
        else continue;
        // Each character adds six bits, and a byte leaves once eight are waiting: "TW" gives 19
        // and 22, so 12 bits, of which the top eight are 77 and four stay. Bits already used shift
        // out of the top and are masked off.
        buffer = (buffer << 6) | uint32_t(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            bytes += char((buffer >> bits) & 255);
        }
    }
    return decodeImage(bytes);
}

}  // namespace Engine::Render
