// The motion guides: in build mode, every part with a motion shows where it
// goes. A move draws a thin line from the part's centre to its far end and
// a faint outline of the part there; a spin draws a circular arrow over the
// part in the sense it turns. They are lines in the overlay, rebuilt only
// when a moving part changes, and never part of the map. They follow the
// world's moving parts (World::movers), which follow every edit.
#pragma once

#include "engine/render/object3d.h"
#include "engine/world.h"

#include <vector>

namespace Studio {

class MotionGuides {
public:
    explicit MotionGuides(Engine::Render::Scene& overlay);

    void update(const std::vector<Engine::MovingBox>& movers, bool show);
    bool shown() const { return lines_->visible; }
    const Engine::Render::Lines& lines() const { return *lines_; }
    // The moving parts the guides were drawn for.
    const std::vector<Engine::MovingBox>& drawnFor() const { return drawnFor_; }

private:
    void build();

    Engine::Render::Lines* lines_;
    std::vector<Engine::MovingBox> drawnFor_;
};

// The points of a spin's arrow over a spinning part, round the corners of
// its box at rest: an arc of ARROW_DEGREES in the sense of the spin, then
// the two strokes of its head. For the overlay and its tests.
inline constexpr double ARROW_DEGREES = 300;
std::vector<glm::dvec3> spinArrow(const Engine::MovingBox& spinner);

}  // namespace Studio
