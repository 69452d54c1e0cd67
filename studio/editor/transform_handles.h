// The transform handles: 6 arrows (move), 6 dots (scale) and 3 rings
// (rotate) in their own overlay scene, drawn over the world at a size that
// stays the same on screen, and the arithmetic of dragging them. Moves and
// resizes go in whole steps counted from where the drag began, turns in whole
// Turn steps. A drag changes the parts in place and tells the view which
// meshes to rebuild; the caller records one undo entry when it ends.
#pragma once

#include "studio/editor/document.h"
#include "studio/editor/orientation.h"

#include "engine/world.h"

#include "engine/render/object3d.h"
#include "engine/render/raycast.h"

#include <QString>

#include <array>
#include <optional>

namespace Studio {

enum class Tool { Select, Move, Scale, Rotate };

inline constexpr std::array<uint32_t, 3> AXIS_COLORS{0xe03131, 0x2f9e44, 0x1c7ed6};

inline constexpr double STEP_DEFAULT = 1, STEP_MIN = 0.001, STEP_MAX = 100;
inline constexpr double TURN_DEFAULT = 15, TURN_MIN = 0.01, TURN_MAX = 180;
// The steps a click beside the Step field sets: a plate's height, a stud, a
// brick's height, a brick's width.
inline constexpr std::array<double, 4> STEP_PRESETS{0.2, 1, 1.2, 4};

// A distance in whole steps (halves up), rounded to 3 decimals: how moves,
// resizes and inserts snap.
inline double snapToStep(double value, double step) { return Engine::round3(Engine::roundHalfUp(value / step) * step); }

// The Step and Turn fields' values: a finite number above 0 clamped into
// range, anything else the default.
double stepValue(const QString& fieldText);
double rotStepValue(const QString& fieldText);

// The mouse ray in double precision.
struct MouseRay {
    glm::dvec3 origin{0.0};
    glm::dvec3 direction{0, 0, -1};  // unit length
    Engine::Render::Ray toRender() const { return {glm::vec3(origin), glm::vec3(direction)}; }
};

struct HandleTag {
    Tool kind = Tool::Move;
    int axis = 0;
    int dir = 1;
};

// What a handle does, for the status bar while the pointer is over it:
// "Rotate ring: drag to turn about y, in steps of 15°".
QString handleText(const HandleTag& tag, double step, double rotStep);
// The same for a moving part's far end with the Move tool: "Far end: drag to
// set where the part moves to, in steps of 1 stud".
QString moveEndText(double step);

struct ScaleFrame {
    glm::dvec3 center{0.0};
    std::array<glm::dvec3, 3> axes = AXES;
    glm::dvec3 half{0.0};
};
// A single part (without the spawn) is resized along its own sides; anything
// else along the world axes of the selection box.
ScaleFrame scaleFrame(EditorDocument& doc, const Bounds& box);

// Where along the line through `origin` with unit direction `u` the ray
// comes closest; none when the ray runs nearly parallel to the line.
std::optional<double> axisParam(const MouseRay& ray, const glm::dvec3& origin, const glm::dvec3& u);

class TransformHandles {
public:
    // Builds the handles into `overlay` (once; each frame only moves them).
    explicit TransformHandles(Engine::Render::Scene& overlay);

    static constexpr double MIN_SCALE = 0.15;

    // `updateGizmo`: shows, places and sizes the handles of `tool` around the
    // selection, seen from `eye`.
    void update(EditorDocument& doc, Tool tool, bool buildMode, const glm::dvec3& eye);
    bool shown() const { return gizmo_->visible; }
    double handleScale() const { return scale_; }
    // The 15 handles in group order: arrows x+ x- y+ y- z+ z-, dots, rings.
    const std::vector<Engine::Render::Object3D*>& handles() const { return handles_; }

    struct Pick {
        HandleTag tag;
        glm::dvec3 point{0.0};
    };
    // `pickHandle`: the visible handle nearest along the ray, grab shapes
    // included; parts never hide a handle.
    std::optional<Pick> pick(const MouseRay& ray) const;

private:
    Engine::Render::Group* gizmo_;
    std::vector<Engine::Render::Object3D*> handles_;
    double scale_ = 0;
};

// What a drag rebuilds as it goes: each changed part's mesh, the spawn
// marker, the selection outlines. Any may be empty.
struct LiveView {
    std::function<void(const Engine::Part&)> part;
    std::function<void()> spawn;
    std::function<void()> selection;
};

struct HandleDrag {
    HandleTag tag;
    std::vector<StartRecord> parts;
    std::optional<glm::dvec3> spawn;
    glm::dvec3 center{0.0}, axisVec{1, 0, 0};
    double applied = 0;
    double t0 = 0;  // move and scale
    // rotate: the plane through `center` at right angles to the axis
    glm::dvec3 u{0.0}, v{0.0};
    double a0 = 0, total = 0;
};

// Starts a drag of the handle; none when the ray cannot be resolved (it runs
// along the handle's axis, or misses the rotate plane) or nothing is selected.
std::optional<HandleDrag> startHandleDrag(EditorDocument& doc, const HandleTag& tag, const MouseRay& ray);
// The mouse's angle about the drag's axis in the rotate plane.
std::optional<double> ringAngle(const HandleDrag& drag, const MouseRay& ray);
// `dragHandle`: applies the ray to the drag; true when parts were changed.
// Parts deleted since the drag began are passed over.
bool dragHandle(HandleDrag& drag, EditorDocument& doc, const MouseRay& ray, double step, double rotStep,
                const LiveView& live);

}  // namespace Studio
