#include "studio/editor/reach_guide.h"

#include "studio/editor/document.h"

#include "engine/motion.h"

#include <cmath>
#include <numbers>

namespace Studio {

namespace {

constexpr int ARC_STEPS = 12;  // segments of each rounded corner
constexpr float LIFT = 0.03f;  // above the surface it lies on

}  // namespace

ReachGuide::ReachGuide(Engine::Render::Scene& overlay, Engine::JumpModel model) : model_(model) {
    auto look = std::make_shared<Engine::Render::Material>();
    look->kind = Engine::Render::Material::Kind::Line;
    look->color = Engine::Render::colorFromHex(0xfff0a0);
    look->opacity = 0.6f;
    look->transparent = true;
    auto empty = std::make_shared<Engine::Render::Geometry>();
    empty->mode = Engine::Render::Geometry::Mode::Lines;
    lines_ = static_cast<Engine::Render::Lines*>(overlay.add(std::make_unique<Engine::Render::Lines>(empty, look)));
    lines_->visible = false;
}

bool ReachGuide::shown() const { return lines_->visible; }

void ReachGuide::update(EditorDocument& doc, bool show) {
    const Engine::Part* part = nullptr;
    // Goes from the last id chosen backwards and stops at the first that resolves to a part. With
    // show false the loop never runs, so part stays null and the rings are hidden.
    for (auto it = doc.sel.rbegin(); show && it != doc.sel.rend() && !part; ++it) part = doc.part(*it);
    lines_->visible = part != nullptr;
    // drawnFor_ is kept while hidden, so showing the same unchanged part again reuses its
    // geometry.
    if (!part || (drawnFor_ && *drawnFor_ == *part)) return;
    build(*part);
    drawnFor_ = *part;
}

// Rounded rectangles about the top's outline: the outline pushed out by the
// reach on every side, its corners quarter circles.
void ReachGuide::build(const Engine::Part& part) {
    Bounds top = EditorDocument::partBox(part);
    if (part.m) {
        // A moving part is stood on wherever it goes: the rings go round
        // all of it, from its highest top, so each target is measured from
        // the place the part comes nearest to it.
        const Engine::AxisBox reach = Engine::movingBox(part).reach;
        top.min = {reach.minX, reach.minY, reach.minZ};
        top.max = {reach.maxX, reach.maxY, reach.maxZ};
    }
    const Engine::JumpReach& reach = Engine::jumpReach(model_);
    rings_.clear();
    for (double height = 0; height <= reach.rise + 1e-9; height += Engine::LAYER)
        rings_.push_back({height, Engine::jumpGap(model_, height)});
    if (rings_.empty() || rings_.back().first < reach.rise - 0.3) rings_.push_back({reach.rise, Engine::jumpGap(model_, reach.rise)});

    auto geometry = std::make_shared<Engine::Render::Geometry>();
    geometry->mode = Engine::Render::Geometry::Mode::Lines;
    for (const auto& [height, gap] : rings_) {
        if (gap < 0) continue;
        const float y = float(top.max.y + height) + LIFT;
        const uint32_t first = uint32_t(geometry->positions.size());
        const double corners[4][3] = {{top.max.x, top.max.z, 0}, {top.min.x, top.max.z, 0.5}, {top.min.x, top.min.z, 1},
                                      {top.max.x, top.min.z, 1.5}};
        for (const auto& c : corners)
            for (int k = 0; k <= ARC_STEPS; ++k) {
                const double a = (c[2] + 0.5 * k / ARC_STEPS) * std::numbers::pi;
                geometry->positions.push_back({float(c[0] + gap * std::cos(a)), y, float(c[1] + gap * std::sin(a))});
            }
        const uint32_t count = uint32_t(geometry->positions.size()) - first;
        for (uint32_t i = 0; i < count; ++i) geometry->indices.insert(geometry->indices.end(), {first + i, first + (i + 1) % count});
    }
    geometry->normals.assign(geometry->positions.size(), glm::vec3(0, 1, 0));
    geometry->uvs.assign(geometry->positions.size(), glm::vec2(0));
    geometry->computeBounds();
    lines_->geometry = std::move(geometry);
}

}  // namespace Studio
