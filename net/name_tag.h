// The name tag's picture drawn with Qt: the name written in white with a
// dark outline on a clear 512 x 128 picture (engine/name_tag.h shows it).
#pragma once

#include "engine/name_tag.h"

#include <memory>
#include <string>

namespace Net {

using Engine::NAME_TAG_HEIGHT;
using Engine::NAME_TAG_WIDTH;

// The picture of a name ("Player" for an empty one), centred on (256, 64);
// a name too long for the picture is cut at its edges.
Engine::Render::Image nameTagImage(const std::string& name);

// The sprite showing that picture, placed for a figure's root.
std::unique_ptr<Engine::Render::Sprite> nameTagSprite(const std::string& name);

}  // namespace Net
