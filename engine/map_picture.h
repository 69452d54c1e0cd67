// A picture of a map as the studio first shows it: drawn from the start
// pose, spawn marker shown, into an offscreen GL context of its own on the
// calling thread. Used for `tamberly render` and the home screen's pictures.
#pragma once

#include "engine/map.h"
#include "engine/registries.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Engine {

// RGBA, rows top to bottom; empty with `error` set when no GL 3.3 could be had.
std::vector<uint8_t> drawMapPicture(const Map& map, const Registries& registries, int width, int height,
                                    std::string* error = nullptr);

}  // namespace Engine
