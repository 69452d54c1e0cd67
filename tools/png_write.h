// What the build-time content generators share: a small PNG encoder (8-bit
// RGB or RGBA, no interlacing, optional text chunks) and whole-file I/O.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace Tools {

struct Image {
    int width = 0;
    int height = 0;
    int channels = 3;              // 3: RGB, 4: RGBA
    std::vector<uint8_t> pixels;   // rows top to bottom, channels per pixel
};

// Encodes the image; each text pair becomes a tEXt chunk after the header.
std::string encodePng(const Image& image, const std::vector<std::pair<std::string, std::string>>& text = {});

// Writes bytes to a file; false on failure.
bool writeFile(const std::string& path, const std::string& bytes);
// Reads a whole file; false on failure.
bool readFile(const std::string& path, std::string& out);

}  // namespace Tools
