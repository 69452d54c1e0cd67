#include "engine/name_tag.h"

#include "engine/render/material.h"

namespace Engine {

std::unique_ptr<Render::Sprite> nameTagSprite(Render::Image picture) {
    auto texture = std::make_shared<Render::Texture>();
    texture->image = std::make_shared<const Render::Image>(std::move(picture));
    auto material = std::make_shared<Render::Material>();
    material->kind = Render::Material::Kind::Sprite;
    material->map = std::move(texture);
    material->transparent = true;
    material->depthTest = false;
    material->depthWrite = false;
    auto sprite = std::make_unique<Render::Sprite>(std::move(material));
    sprite->name = "nameTag";
    sprite->scale = {4.0f, 1.0f, 1.0f};
    sprite->position = {0.0f, 6.0f, 0.0f};
    sprite->renderOrder = 10;
    return sprite;
}

}  // namespace Engine
