// How far a straight line gets through a world before it meets a part: the
// follow camera uses it to come in front of a wall that would hide the
// character. Boxes that hold the line's start do not count (a head in a
// low ceiling still sees out).
#pragma once

#include "engine/world.h"

namespace Engine {

// The part of the segment from `from` to `to` that is clear, 0 to 1.
double clearFraction(const World& world, const glm::dvec3& from, const glm::dvec3& to);

}  // namespace Engine
