// The big maps of the editing benchmarks: 1.2-stud bricks 1.5 studs apart in
// a 100 x 100 grid over the plate, each further 10,000 a layer 1.2 studs up.
#pragma once

#include "engine/map.h"

namespace BrickGrid {

// Brick number `i` (id i + 1), default colour, no texture.
inline Engine::Part brick(int i) {
    const int k = i % 10000;
    Engine::Part p;
    p.id = i + 1;
    p.p = {double(k % 100) * 1.5 - 74, 0.6 + 1.2 * double(i / 10000), double(k / 100) * 1.5 - 74};
    p.s = {1.2, 1.2, 1.2};
    return p;
}

}  // namespace BrickGrid
