#include "studio/editor/orientation.h"

#include "engine/world.h"
#include "studio/editor/document.h"

#include <cmath>

namespace Studio {

namespace {

// |m13| this close to 1 means y is at +-90 degrees within 0.0001 degrees,
// finer than the 3 decimals angles are stored with (so a stored 89.999 is
// read back as it is); x and z then turn about the same axis and cannot be
// told apart. Rounding leaves |m13| of an exact quarter turn within 1e-15.
constexpr double GIMBAL_TOLERANCE = 1e-12;

double storedAngle(double radians) {
    double degrees = Engine::round3(radians / Engine::DEG);
    return std::abs(degrees) < 0.0005 ? 0.0 : degrees;
}

}  // namespace

glm::dquat partQuat(const Engine::Part& p) {
    return glm::angleAxis(p.r[0] * Engine::DEG, AXES[0]) * glm::angleAxis(p.r[1] * Engine::DEG, AXES[1]) *
           glm::angleAxis(p.r[2] * Engine::DEG, AXES[2]);
}

void setQuat(Engine::Part& p, const glm::dquat& q) {
    // glm is column-major: m[c][r] is row r+1, column c+1 of the matrix.
    glm::dmat3 m = glm::mat3_cast(glm::normalize(q));
    double m11 = m[0][0], m12 = m[1][0], m13 = m[2][0];
    double m22 = m[1][1], m23 = m[2][1];
    double m32 = m[1][2], m33 = m[2][2];
    double y = std::asin(std::clamp(m13, -1.0, 1.0));
    double x, z;
    if (std::abs(m13) < 1 - GIMBAL_TOLERANCE) {
        x = std::atan2(-m23, m33);
        z = std::atan2(-m12, m11);
    } else {
        x = std::atan2(m32, m22);
        z = 0;
    }
    p.r = {storedAngle(x), storedAngle(y), storedAngle(z)};
}

std::array<glm::dvec3, 3> localAxes(const Engine::Part& part) {
    glm::dmat3 m = glm::mat3_cast(partQuat(part));
    return {m[0], m[1], m[2]};
}

StartRecord startRecord(const Engine::Part& part) { return {part.id, toVec(part.p), part.s, partQuat(part)}; }

void turnParts(EditorDocument& doc, const std::vector<StartRecord>& start, const glm::dvec3& center, int axis,
               double angle, const std::function<void(const Engine::Part&)>& rebuilt) {
    glm::dquat q = glm::angleAxis(angle, AXES[size_t(axis)]);
    for (const StartRecord& s : start) {
        if (!doc.part(s.id)) continue;
        Engine::Part* part = &doc.editPart(s.id);
        glm::dvec3 p = center + q * (s.center - center);
        part->p = {Engine::round3(p.x), Engine::round3(p.y), Engine::round3(p.z)};
        part->s = s.size;
        setQuat(*part, q * s.quat);
        if (rebuilt) rebuilt(*part);
    }
}

}  // namespace Studio
