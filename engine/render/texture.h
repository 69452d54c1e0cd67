// Pictures and textures. An Image is decoded RGBA pixels (from PNG data, or
// drawn by the caller); a Texture is an image with its sampling settings.
// The GL renderer uploads a texture when it first draws it and again after
// its `version` changes.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace Engine::Render {

struct Image {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> rgba;  // rows top to bottom
};

// Decodes PNG (or other stb-readable) bytes; nothing when they do not decode.
std::optional<Image> decodeImage(std::string_view bytes);
// Decodes "data:image/png;base64,..." text.
std::optional<Image> decodeDataUri(std::string_view uri);

struct Texture {
    std::shared_ptr<const Image> image;
    bool repeat = false;                 // wrap: repeat, else clamp to edge
    glm::vec2 repeatCount{1.0f, 1.0f};
    bool magNearest = false;
    bool minNearest = false;
    int anisotropy = 1;
    uint32_t version = 1;                // bump after changing the image
    bool operator==(const Texture&) const = default;
};

}  // namespace Engine::Render
