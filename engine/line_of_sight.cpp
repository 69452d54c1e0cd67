#include "engine/line_of_sight.h"

#include <algorithm>
#include <limits>

namespace Engine {

namespace {

// Where the segment o + t d (t in 0..1) enters the box of half sizes `e`
// about the origin; 1 when it misses or starts inside.
double entry(const glm::dvec3& o, const glm::dvec3& d, const glm::dvec3& e) {
    double near = 0, far = 1;
    for (int k = 0; k < 3; ++k) {
        if (std::abs(d[k]) < 1e-12) {
            if (o[k] < -e[k] || o[k] > e[k]) return 1;
            continue;
        }
        double t0 = (-e[k] - o[k]) / d[k], t1 = (e[k] - o[k]) / d[k];
        if (t0 > t1) std::swap(t0, t1);
        near = std::max(near, t0);
        far = std::min(far, t1);
        if (near > far) return 1;
    }
    return near > 0 ? near : 1;  // a start inside does not count
}

}  // namespace

double clearFraction(const World& world, const glm::dvec3& from, const glm::dvec3& to) {
    const glm::dvec3 d = to - from;
    double clear = 1;
    for (const AxisBox& b : world.solids) {
        const glm::dvec3 c((b.minX + b.maxX) / 2, (b.minY + b.maxY) / 2, (b.minZ + b.maxZ) / 2);
        const glm::dvec3 e((b.maxX - b.minX) / 2, (b.maxY - b.minY) / 2, (b.maxZ - b.minZ) / 2);
        clear = std::min(clear, entry(from - c, d, e));
    }
    for (const TurnedBox& b : world.turned) {
        // In the part's own frame it is a straight box.
        const glm::dvec3 c(b.c[0], b.c[1], b.c[2]);
        glm::dvec3 o, dl;
        for (int k = 0; k < 3; ++k) {
            const glm::dvec3 u(b.u[size_t(k)][0], b.u[size_t(k)][1], b.u[size_t(k)][2]);
            o[k] = glm::dot(from - c, u);
            dl[k] = glm::dot(d, u);
        }
        clear = std::min(clear, entry(o, dl, glm::dvec3(b.e[0], b.e[1], b.e[2])));
    }
    return clear;
}

}  // namespace Engine
