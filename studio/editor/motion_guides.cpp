#include "studio/editor/motion_guides.h"

#include "engine/motion.h"
#include "engine/portable_math.h"
#include "engine/world.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Studio {

namespace {

constexpr int ARC_STEPS = 40;
constexpr double ARROW_LIFT = 0.4;   // studs over the part's top
constexpr double ARROW_MARGIN = 0.6; // studs past the part's reach
constexpr double HEAD = 0.8;         // the head's strokes, studs long

glm::vec3 point(const glm::dvec3& v) { return glm::vec3(v); }

}  // namespace

std::vector<glm::dvec3> spinArrow(const Engine::MovingBox& spinner) {
    const Engine::TurnedBox& box = spinner.rest;
    const double hx = (box.maxX - box.minX) / 2, hz = (box.maxZ - box.minZ) / 2;
    const double radius = std::sqrt(hx * hx + hz * hz) + ARROW_MARGIN;
    const double y = box.maxY + ARROW_LIFT;
    const double sense = spinner.motion.spin < 0 ? -1 : 1;
    // The same turn as the part's: (r, 0) goes to (r cos t, -r sin t).
    auto at = [&](double degrees, double r) {
        const auto [s, c] = Engine::sinCosDegrees(degrees);
        return glm::dvec3(box.c[0] + r * c, y, box.c[2] - r * s);
    };
    std::vector<glm::dvec3> out;
    for (int k = 0; k <= ARC_STEPS; ++k) out.push_back(at(sense * ARROW_DEGREES * k / ARC_STEPS, radius));
    // The head: two strokes back from the tip, outside and inside the arc.
    const glm::dvec3 tip = out.back();
    const double back = sense * (ARROW_DEGREES - HEAD / radius * 180 / std::numbers::pi);
    out.push_back(at(back, radius + HEAD / 2));
    out.push_back(tip);
    out.push_back(at(back, radius - HEAD / 2));
    return out;
}

MotionGuides::MotionGuides(Engine::Render::Scene& overlay) {
    auto look = std::make_shared<Engine::Render::Material>();
    look->kind = Engine::Render::Material::Kind::Line;
    look->color = Engine::Render::colorFromHex(0xffffff);
    look->opacity = 0.7f;
    look->transparent = true;
    auto empty = std::make_shared<Engine::Render::Geometry>();
    empty->mode = Engine::Render::Geometry::Mode::Lines;
    lines_ = static_cast<Engine::Render::Lines*>(overlay.add(std::make_unique<Engine::Render::Lines>(empty, look)));
    lines_->visible = false;
}

void MotionGuides::update(const std::vector<Engine::MovingBox>& movers, bool show) {
    if (drawnFor_ != movers) {
        drawnFor_ = movers;
        build();
    }
    lines_->visible = show && !drawnFor_.empty();
}

void MotionGuides::build() {
    auto geometry = std::make_shared<Engine::Render::Geometry>();
    geometry->mode = Engine::Render::Geometry::Mode::Lines;
    auto& at = geometry->positions;
    auto& lines = geometry->indices;
    auto segment = [&](const glm::dvec3& a, const glm::dvec3& b) {
        lines.push_back(uint32_t(at.size()));
        at.push_back(point(a));
        lines.push_back(uint32_t(at.size()));
        at.push_back(point(b));
    };
    for (const Engine::MovingBox& part : drawnFor_) {
        const Engine::TurnedBox& rest = part.rest;
        const glm::dvec3 centre(rest.c[0], rest.c[1], rest.c[2]);
        if (part.motion.kind == Engine::Motion::Kind::Move) {
            const Engine::Vec3& d = part.motion.move;
            const glm::dvec3 end = centre + glm::dvec3(d[0], d[1], d[2]);
            segment(centre, end);
            // The part's own box at the far end: its twelve edges.
            glm::dvec3 axis[3];
            for (int i = 0; i < 3; ++i) axis[i] = glm::dvec3(rest.u[i][0], rest.u[i][1], rest.u[i][2]) * rest.e[i];
            auto corner = [&](int i) {
                return end + axis[0] * double(i & 1 ? 1 : -1) + axis[1] * double(i & 2 ? 1 : -1) + axis[2] * double(i & 4 ? 1 : -1);
            };
            for (int i = 0; i < 8; ++i)
                for (int bit : {1, 2, 4})
                    if (!(i & bit)) segment(corner(i), corner(i | bit));
        } else {
            const std::vector<glm::dvec3> arrow = spinArrow(part);
            const size_t arc = arrow.size() - 3;
            for (size_t k = 0; k + 1 < arc; ++k) segment(arrow[k], arrow[k + 1]);
            segment(arrow[arc], arrow[arc + 1]);
            segment(arrow[arc + 1], arrow[arc + 2]);
        }
    }
    geometry->normals.assign(at.size(), glm::vec3(0, 1, 0));
    geometry->uvs.assign(at.size(), glm::vec2(0));
    geometry->computeBounds();
    lines_->geometry = std::move(geometry);
}

}  // namespace Studio
