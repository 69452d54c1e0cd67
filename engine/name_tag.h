// The floating name above another player's figure: a picture of the name
// (512 x 128, drawn by the platform: white letters with a dark outline on
// clear) shown as a 4 x 1 stud sprite 6 studs above the figure's feet that
// walls never hide.
#pragma once

#include "engine/render/object3d.h"
#include "engine/render/texture.h"

#include <memory>

namespace Engine {

inline constexpr int NAME_TAG_WIDTH = 512, NAME_TAG_HEIGHT = 128;

// The sprite showing `picture`, placed for a figure's root.
std::unique_ptr<Render::Sprite> nameTagSprite(Render::Image picture);

}  // namespace Engine
