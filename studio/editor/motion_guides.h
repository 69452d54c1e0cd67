// The motion guides: in build mode, every part with a motion shows where it
// goes. A move draws a thin line from the part's centre to its far end and
// a faint outline of the part there; a spin draws a circular arrow over the
// part in the sense it turns. They are lines in the overlay, rebuilt only
// when a moving part changes, and never part of the map.
#pragma once

#include "engine/map.h"
#include "engine/render/object3d.h"

#include <vector>

namespace Studio {

class MotionGuides {
public:
    explicit MotionGuides(Engine::Render::Scene& overlay);

    void update(const Engine::Map& map, bool show);
    bool shown() const { return lines_->visible; }
    const Engine::Render::Lines& lines() const { return *lines_; }
    // The parts the guides were drawn for (those with a motion, map order).
    const std::vector<Engine::Part>& drawnFor() const { return drawnFor_; }

private:
    void build();

    Engine::Render::Lines* lines_;
    std::vector<Engine::Part> drawnFor_;
};

// The points of a spin's arrow over a part (centre, turned box's half
// extents on x and z, top height): an arc of ARROW_DEGREES in the sense of
// the spin, then the two strokes of its head. For the overlay and its tests.
inline constexpr double ARROW_DEGREES = 300;
std::vector<glm::dvec3> spinArrow(const Engine::Part& part);

}  // namespace Studio
