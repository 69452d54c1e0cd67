/*
 * Builds a PNG file in memory and moves whole files between disk and strings. The encoder appends
 * signature, header, text, pixel data and end mark in file order, passing each piece after the
 * signature through one helper that frames it.
 */
#include "tools/png_write.h"

#include <fstream>
#include <iterator>
#include <zlib.h>

namespace Tools {

namespace {

// Most significant byte first, as PNG requires: 32 becomes 00 00 00 20.
void put32(std::string& out, uint32_t v) {
    out += char(v >> 24);
    out += char(v >> 16);
    out += char(v >> 8);
    out += char(v);
}

void chunk(std::string& out, const char type[4], const std::string& data) {
    // The length counts the data alone, while the CRC covers type and data but not the length.
    put32(out, uint32_t(data.size()));
    std::string body(type, 4);
    body += data;
    out += body;
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace

std::string encodePng(const Image& image, const std::vector<std::pair<std::string, std::string>>& text) {
    std::string out("\x89PNG\r\n\x1a\n", 8);

    std::string header;
    put32(header, uint32_t(image.width));
    put32(header, uint32_t(image.height));
    header += char(8);                                // bit depth
    header += char(image.channels == 4 ? 6 : 2);     // colour type: RGBA or RGB
    header += std::string(3, '\0');                   // compression, filter, interlace
    chunk(out, "IHDR", header);

    for (const auto& [key, value] : text) chunk(out, "tEXt", key + '\0' + value);

    // Every row starts with filter type 0 (none).
    std::string raw;
    // A 32-pixel RGBA row takes 128 bytes, 129 with its filter byte. The pixels must hold height *
    // stride bytes, since the copy below checks no bounds.
    size_t stride = size_t(image.width) * size_t(image.channels);
    for (int y = 0; y < image.height; ++y) {
        raw += '\0';
        raw.append(reinterpret_cast<const char*>(image.pixels.data()) + y * stride, stride);
    }
    // Worst-case size first; compress2 replaces it with the real length, which the resize trims
    // to.
    uLongf size = compressBound(uLong(raw.size()));
    std::string packed(size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
              uLong(raw.size()), 9);
    packed.resize(size);
    chunk(out, "IDAT", packed);
    chunk(out, "IEND", "");
    return out;
}

// If the file cannot be opened, out keeps its old contents.
bool readFile(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(file);
}

}  // namespace Tools
