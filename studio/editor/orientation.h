// How a part's orientation is turned and stored. A part keeps degrees about
// x, y and z applied as R = Rx Ry Rz; the handles and the quarter turns work
// on quaternions and write the angles back through setQuat, which always
// gives the same angles for the same turn (x and z in -180..180, y in
// -90..90, at y = +-90 the whole turn about the remaining axis in x).
#pragma once

#include "engine/map.h"

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <array>
#include <functional>
#include <vector>

namespace Studio {

class EditorDocument;

inline const std::array<glm::dvec3, 3> AXES{glm::dvec3(1, 0, 0), glm::dvec3(0, 1, 0), glm::dvec3(0, 0, 1)};

glm::dquat partQuat(const Engine::Part& part);
void setQuat(Engine::Part& part, const glm::dquat& q);
// The part's own x, y and z directions in the world.
std::array<glm::dvec3, 3> localAxes(const Engine::Part& part);

inline glm::dvec3 toVec(const Engine::Vec3& v) { return {v[0], v[1], v[2]}; }

// A part as a drag or a turn found it.
struct StartRecord {
    int64_t id = 0;
    glm::dvec3 center{0.0};
    Engine::Vec3 size{1, 1, 1};
    glm::dquat quat{1, 0, 0, 0};
};
StartRecord startRecord(const Engine::Part& part);

// Turns the recorded parts about `center` by `angle` radians about the world
// axis with index `axis`: each centre turned and rounded to 3 decimals, the
// size as recorded, the orientation the world turn after the recorded one.
// Records whose part no longer exists are passed over. `rebuilt` (may be
// empty) is told of each part right after it is set.
void turnParts(EditorDocument& doc, const std::vector<StartRecord>& start, const glm::dvec3& center, int axis,
               double angle, const std::function<void(const Engine::Part&)>& rebuilt = {});

}  // namespace Studio
