// Left-button editing in the 3D view: picking what is under the mouse,
// clicks that select (Ctrl or Shift toggle, Alt takes the outermost folder),
// the marquee over empty space, parts dragged onto whatever surface is under
// the mouse, and the handle drags of the transform tools. The view widget
// turns Qt's events into press / move / release calls in view pixels; all
// the arithmetic is here, driven by tests without widgets.
//
// A drag changes the map in place and rebuilds only the meshes it moves; the
// release records the map from the drag's start as one undo entry (none when
// the map ends as it began). Commands run during a drag (undo, delete) leave
// it working on the ids it started with; ids that no longer exist are passed
// over.
//
// With the Move tool and one part with a move selected, the faint outline
// at the move's far end is a handle too: dragged over the level of the far
// end, in whole steps, it sets the move's offset (within the map's rules).
#pragma once

#include "studio/editor/transform_handles.h"

#include "engine/world.h"

#include <optional>
#include <set>
#include <string>

namespace Studio {

inline constexpr double DRAG_THRESHOLD = 6;  // pixels
// How far off a wall the look down it starts: past the wall's own edge.
inline constexpr double WALL_CLEARANCE = 1e-3;  // studs

struct Modifiers {
    bool ctrl = false;  // Ctrl (not Meta)
    bool shift = false;
    bool alt = false;
};

// A move's offset as the label beside the pointer says it, per axis in
// studs: "x +2 · y 0 · z −1.2 studs".
std::string movedText(const glm::dvec3& moved);

class ViewportEditing {
public:
    ViewportEditing(EditorDocument& doc, Engine::World& world, Engine::Render::PerspectiveCamera& camera,
                    TransformHandles& handles);

    Tool tool = Tool::Select;
    double step = STEP_DEFAULT;
    double rotStep = TURN_DEFAULT;

    void setViewSize(double width, double height);
    // `setMouse`: a point in view pixels to normalized view coordinates.
    void setMouse(double x, double y);
    glm::dvec2 mouse() const { return mouse_; }
    MouseRay ray() const;

    // The nearest part ({id}) or the spawn marker (SPAWN) under the mouse;
    // the baseplate hides what lies behind it.
    std::optional<SelId> pickWorld() const;
    // The folder holding the record whose parent is the Workspace; the id
    // itself when it lies in the Workspace or names nothing.
    SelId topFolderOf(SelId id) const;
    struct Surface {
        glm::dvec3 point{0.0};
        bool up = false;  // the face looks up (normal y above 0.5)
        glm::dvec3 normal{0, 1, 0};
    };
    std::optional<Surface> surfaceUnderMouse(const std::set<int64_t>& skip) const;
    // The first face looking up straight below `point`, passing over `skip`
    // and the spawn marker: what a selection over a wall comes down to.
    std::optional<Surface> surfaceBelow(glm::dvec3 point, const std::set<int64_t>& skip) const;
    // The nearest part or baseplate face along the ray through a point in
    // normalized view coordinates (the spawn marker is passed over).
    struct SurfaceHit {
        glm::dvec3 point{0.0}, normal{0.0};
        double distance = 0;
        int64_t part = 0;  // the part hit; 0 for the baseplate
    };
    std::optional<SurfaceHit> nearestSurface(glm::dvec2 ndc) const;

    // The left button in the view (build mode only: the caller checks).
    void press(double x, double y, Modifiers mods);
    void move(double x, double y);
    // `overView`: the release happened over the 3D view; `buildMode` as now.
    void release(double x, double y, bool overView, bool buildMode);

    // Whether a gesture is in progress (mouse moves matter).
    bool busy() const { return handleDrag_ || moving_ || marquee_ || press_ || endDrag_; }
    bool dragging() const { return handleDrag_ || moving_ || endDrag_; }
    // The part whose move's far end is under the mouse, as a handle (none
    // but with the Move tool and one such part selected).
    std::optional<int64_t> moveEndUnderMouse() const;
    // How far a move drag (a surface drag, or a Move arrow's) has taken what
    // it moves from where it began; none for other gestures.
    std::optional<glm::dvec3> movedBy() const;

    struct Marquee {
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        bool hasCurrent = false;
        bool add = false;
    };
    const std::optional<Marquee>& marquee() const { return marquee_; }
    // The rectangle to draw (left, top, width, height), when big enough.
    std::optional<std::array<double, 4>> marqueeRect() const;

    // Told when the marquee's rectangle changes or goes.
    std::function<void()> marqueeChanged;
    // Redraws the selection outlines as a drag moves parts (the explorer and
    // properties wait for the release). Empty: the document's selection hook.
    std::function<void()> drawOutlines;

private:
    struct DownAt {
        double x = 0, y = 0;
        bool ctrl = false;  // Ctrl or Shift
        bool alt = false;
    };
    struct Press {
        SelId id = 0;
        double x = 0, y = 0;
    };
    struct SurfaceDrag {
        std::set<int64_t> skip;
        double bottom = 0;
        glm::dvec3 start{0.0};
        std::vector<std::pair<int64_t, glm::dvec3>> parts;
        std::optional<glm::dvec3> spawn;
        glm::dvec3 moved{0.0};  // the last offset applied
    };

    struct EndDrag {
        int64_t id = 0;
        Engine::Vec3 start{0, 0, 0};  // the offset as the drag began
        glm::dvec3 grab{0.0};         // where the ray met the far end's level
        double level = 0;
    };

    std::vector<Engine::Render::Object3D*> candidates(const MouseRay& ray) const;
    void dragEnd();
    MouseRay rayThrough(glm::dvec2 ndc) const;
    std::optional<glm::dvec3> meetBottomPlane(double height) const;
    void startMoving();
    void dragMoving();
    void endDrag();
    void selectInMarquee(const Marquee& m);
    LiveView live();

    EditorDocument& doc_;
    Engine::World& world_;
    Engine::Render::PerspectiveCamera& camera_;
    TransformHandles& handles_;
    double width_ = 1, height_ = 1;
    glm::dvec2 mouse_{2, 2};
    std::optional<DownAt> downAt_;
    std::optional<Press> press_;
    std::optional<SurfaceDrag> moving_;
    std::optional<Marquee> marquee_;
    std::optional<HandleDrag> handleDrag_;
    std::optional<EndDrag> endDrag_;
};

}  // namespace Studio
