// Boxes that cannot show in a picture: outside the view, past its far plane,
// or wholly behind nearer solid boxes. Found on the CPU before drawing, so
// the GPU never rasterizes them; the picture stays exactly the same, because
// a box counts as hidden only when every sample it could cover lies, by a
// margin, behind a surface that is drawn there.
//
// The screen is cut into tiles holding a depth nothing drawn in them lies
// behind: the farthest depth of the solid boxes that together cover the whole
// tile, each within cells (about a pixel) wholly inside its outline. Boxes
// are taken nearest first; one is hidden when every tile its outline touches
// holds a nearer depth, and a box that shows adds the cells it covers for the
// boxes after it.
#pragma once

#include <glm/glm.hpp>

#include <cstdint>
#include <span>
#include <vector>

namespace Engine::Render {

struct OcclusionBox {
    glm::mat4 model{1.0f};            // local to world
    glm::vec3 min{0.0f}, max{0.0f};   // local bounds
    bool solid = false;     // fills its bounds with opaque, depth-writing faces: hides what is behind it
    bool cullable = false;  // drawn with the depth test: may be skipped when hidden
    // The polygon offset its faces are drawn with (glPolygonOffset), which
    // moves their depth by factor times their slope plus units times the
    // smallest step of the depth buffer.
    float offsetFactor = 0.0f, offsetUnits = 0.0f;
};

struct OcclusionView {
    glm::mat4 view{1.0f}, projection{1.0f};  // a perspective or orthographic projection
    int width = 1, height = 1;               // the drawing buffer in pixels
    int depthBits = 24;                      // of the depth buffer (0: none, so only the view's bounds hide)
};

// One flag per box: 1 when it is certainly hidden. Boxes that are not
// cullable, or that reach the camera's near plane, are never hidden.
std::vector<uint8_t> findHiddenBoxes(std::span<const OcclusionBox> boxes, const OcclusionView& view);

}  // namespace Engine::Render
