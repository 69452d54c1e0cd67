#include "engine/motion.h"

#include "engine/portable_math.h"
#include "engine/run.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Engine {

double worldSeconds(int64_t steps) { return double(steps) / RUN_RATE; }

double moveEasing(double u) {
    const double x = u <= 0.5 ? 2 * u : 2 - 2 * u;
    return x * x * (3 - 2 * x);
}

Vec3 motionOffset(const Motion& motion, double seconds) {
    if (motion.kind != Motion::Kind::Move) return {0, 0, 0};
    const double u = std::fmod(seconds, motion.period) / motion.period;
    const double e = moveEasing(u);
    return {motion.move[0] * e, motion.move[1] * e, motion.move[2] * e};
}

double spinDegrees(const Motion& motion, double seconds) {
    if (motion.kind != Motion::Kind::Spin) return 0;
    double turned = std::fmod(motion.spin * seconds, 360.0);
    if (turned < 0) turned += 360;
    return turned >= 360 ? 0 : turned;  // a tiny negative rounds up to 360
}

Vec3 centreAt(const Part& part, double seconds) {
    if (!part.m) return part.p;
    const Vec3 d = motionOffset(*part.m, seconds);
    return {part.p[0] + d[0], part.p[1] + d[1], part.p[2] + d[2]};
}

double WorldClock::seconds() const { return worldSeconds(steps) + summed; }

void WorldClock::advance(double dt) {
    if (dt == RUN_STEP) ++steps;
    else summed += dt;
}

WorldClock clockAt(double seconds) {
    const double steps = seconds * RUN_RATE;
    if (std::abs(steps) < 0x1p52 && steps == std::floor(steps) && worldSeconds(int64_t(steps)) == seconds)
        return {int64_t(steps), 0};
    return {0, seconds};
}

namespace {

// A turn by (sin, cos) about the vertical axis: the same sense as the
// renderer's turn about +y.
Vec3 turnAboutY(const Vec3& v, double s, double c) { return {c * v[0] + s * v[2], v[1], -s * v[0] + c * v[2]}; }

}  // namespace

MovingBox movingBox(const Part& part) {
    MovingBox out;
    out.id = part.id;
    out.rest = turnedBox(part);
    out.motion = part.m.value_or(Motion{});
    const TurnedBox& b = out.rest;
    if (out.motion.kind == Motion::Kind::Move) {
        const Vec3& d = out.motion.move;
        out.reach = {std::min(b.minX, b.minX + d[0]), std::max(b.maxX, b.maxX + d[0]),
                     std::min(b.minY, b.minY + d[1]), std::max(b.maxY, b.maxY + d[1]),
                     std::min(b.minZ, b.minZ + d[2]), std::max(b.maxZ, b.maxZ + d[2])};
    } else {
        // Every turn of the box stays within the circle round its axis
        // through the corners of its enclosing box, and a little more for
        // the rounding.
        const double hx = (b.maxX - b.minX) / 2, hz = (b.maxZ - b.minZ) / 2;
        const double radius = std::sqrt(hx * hx + hz * hz) * (1 + 1e-9) + 1e-9;
        out.reach = {b.c[0] - radius, b.c[0] + radius, b.minY, b.maxY, b.c[2] - radius, b.c[2] + radius};
    }
    return out;
}

TurnedBox boxAt(const MovingBox& mover, double seconds) {
    TurnedBox box = mover.rest;
    if (mover.motion.kind == Motion::Kind::Move) {
        const Vec3 d = motionOffset(mover.motion, seconds);
        for (int k = 0; k < 3; ++k) box.c[k] += d[k];
        box.minX += d[0], box.maxX += d[0];
        box.minY += d[1], box.maxY += d[1];
        box.minZ += d[2], box.maxZ += d[2];
        return box;
    }
    const auto [s, c] = sinCosDegrees(spinDegrees(mover.motion, seconds));
    for (Vec3& axis : box.u) axis = turnAboutY(axis, s, c);
    enclose(box);
    return box;
}

SpinStep spinBetween(const Motion& motion, double from, double to) {
    if (motion.kind != Motion::Kind::Spin) return {};
    double degrees = spinDegrees(motion, to) - spinDegrees(motion, from);
    if (degrees > 180) degrees -= 360;
    else if (degrees < -180) degrees += 360;
    const auto [s, c] = sinCosDegrees(degrees);
    return {s, c, degrees * (std::numbers::pi / 180)};
}

}  // namespace Engine
