#include "engine/motion.h"

#include "engine/run.h"

#include <cmath>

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

}  // namespace Engine
