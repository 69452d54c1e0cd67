// The floating name above another player's figure: the name written in white
// with a dark outline on a clear 512 x 128 picture, shown as a 4 x 1 stud
// sprite 6 studs above the figure's feet that walls never hide.
#pragma once

#include "engine/render/object3d.h"
#include "engine/render/texture.h"

#include <memory>
#include <string>

namespace Net {

inline constexpr int NAME_TAG_WIDTH = 512, NAME_TAG_HEIGHT = 128;

// The picture of a name ("Player" for an empty one), centred on (256, 64);
// a name too long for the picture is cut at its edges.
Engine::Render::Image nameTagImage(const std::string& name);

// The sprite showing that picture, placed for a figure's root.
std::unique_ptr<Engine::Render::Sprite> nameTagSprite(const std::string& name);

}  // namespace Net
