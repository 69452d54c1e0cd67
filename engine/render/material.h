// How a surface is drawn. One plain struct covers the kinds the engine uses:
// Lambert (lit, diffuse), unlit, line and sprite.
#pragma once

#include "engine/render/texture.h"

#include <glm/glm.hpp>

#include <memory>

namespace Engine::Render {

struct Material {
    enum class Kind { Lambert, Unlit, Line, Sprite };
    Kind kind = Kind::Lambert;
    glm::vec3 color{1.0f};             // sRGB 0..1
    std::shared_ptr<Texture> map;      // colour map; its grey values multiply `color`
    float opacity = 1.0f;
    bool transparent = false;
    bool depthTest = true;
    bool depthWrite = true;
    // An invisible material is not drawn but its meshes can still be picked.
    bool visible = true;
    bool polygonOffset = false;
    float polygonOffsetFactor = 0.0f;
    float polygonOffsetUnits = 0.0f;
    bool doubleSided = false;
    // Materials with the same non-null batch key are drawn together, each
    // part with its own texture repeat: they must differ in nothing but
    // map->repeatCount. Null: the material is its own batch.
    const void* batch = nullptr;
    bool operator==(const Material&) const = default;
};

inline std::shared_ptr<Material> lambertMaterial(glm::vec3 color, std::shared_ptr<Texture> map = nullptr) {
    auto m = std::make_shared<Material>();
    m->color = color;
    m->map = std::move(map);
    return m;
}

inline std::shared_ptr<Material> unlitMaterial(glm::vec3 color, float opacity = 1.0f) {
    auto m = std::make_shared<Material>();
    m->kind = Material::Kind::Unlit;
    m->color = color;
    m->opacity = opacity;
    m->transparent = opacity < 1.0f;
    return m;
}

}  // namespace Engine::Render
