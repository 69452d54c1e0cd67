#include "studio/editor/transform_handles.h"

#include "engine/world.h"

#include <glm/gtx/quaternion.hpp>

#include <cmath>
#include <numbers>

namespace Studio {

namespace Render = Engine::Render;

namespace {

// As the squared sine of the angle between ray and line, this is about 0.57 degrees.
constexpr double PARALLEL = 1e-4;        // axisParam's limit on 1 - (u . d)^2
constexpr double SCALE_PER_STUD = 0.045; // handle scale per stud of camera distance
// Multiplied by the handle scale, so gaps and rings grow with camera distance as the handles do.
constexpr double ARROW_GAP = 0.3, DOT_GAP = 0.6, RING_RADIUS = 3.2;

// For the Step field, "250" gives 100, while "0", "-3" or an empty text gives the default of 1.
double fieldValue(const QString& text, double fallback, double lo, double hi) {
    bool ok = false;
    double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0) return fallback;
    return std::clamp(v, lo, hi);
}

std::shared_ptr<Render::Material> handleLook(uint32_t color, bool shown) {
    auto m = Render::unlitMaterial(Render::colorFromHex(color));
    // Without the depth test the handles show through the parts in front of them.
    m->depthTest = false;
    m->depthWrite = false;
    m->visible = shown;
    return m;
}

Render::Mesh* addMesh(Render::Object3D& parent, std::shared_ptr<Render::Geometry> shape,
                      std::shared_ptr<Render::Material> look, float y = 0) {
    auto mesh = std::make_unique<Render::Mesh>(std::move(shape), std::vector<std::shared_ptr<Render::Material>>{std::move(look)});
    mesh->position.y = y;
    return static_cast<Render::Mesh*>(parent.add(std::move(mesh)));
}

// The pointer form of any_cast gives null for an empty tag or another type instead of throwing.
const HandleTag* handleTag(const Render::Object3D& o) { return std::any_cast<HandleTag>(&o.tag); }

// None when the ray runs along the plane or the plane lies behind the ray's origin.
std::optional<glm::dvec3> meetPlane(const MouseRay& ray, const glm::dvec3& normal, const glm::dvec3& through) {
    double den = glm::dot(normal, ray.direction);
    if (std::abs(den) < 1e-12) return std::nullopt;
    double t = glm::dot(normal, through - ray.origin) / den;
    if (t < 0) return std::nullopt;
    return ray.origin + ray.direction * t;
}

}  // namespace

double stepValue(const QString& text) { return fieldValue(text, STEP_DEFAULT, STEP_MIN, STEP_MAX); }
double rotStepValue(const QString& text) { return fieldValue(text, TURN_DEFAULT, TURN_MIN, TURN_MAX); }

ScaleFrame scaleFrame(EditorDocument& doc, const Bounds& box) {
    std::vector<const Engine::Part*> parts = doc.selectedParts();
    if (parts.size() == 1 && !doc.isSelected(SPAWN)) {
        const Engine::Part& p = *parts[0];
        return {toVec(p.p), localAxes(p), toVec(p.s) / 2.0};
    }
    return {box.center(), AXES, box.size() / 2.0};
}

// Setting both derivatives of the squared distance between the two lines to zero gives this
// quotient; it holds for unit vectors only. For the x axis through 0 and a ray from (3, 0, 10)
// along -z, b is 0, dd is -3 and den is 1, so the result is 3.
std::optional<double> axisParam(const MouseRay& ray, const glm::dvec3& origin, const glm::dvec3& u) {
    glm::dvec3 w = origin - ray.origin;
    double b = glm::dot(u, ray.direction), dd = glm::dot(u, w), e = glm::dot(ray.direction, w);
    double den = 1 - b * b;
    if (den < PARALLEL) return std::nullopt;
    return (b * e - dd) / den;
}

// --- the handles ------------------------------------------------------------

TransformHandles::TransformHandles(Render::Scene& overlay) {
    gizmo_ = overlay.add(std::make_unique<Render::Group>());
    gizmo_->name = "gizmo";
    gizmo_->visible = false;

    auto shaft = Render::cylinderGeometry(0.06f, 0.06f, 1.4f, 8);
    auto tip = Render::coneGeometry(0.22f, 0.55f, 14);
    auto arrowGrab = Render::cylinderGeometry(0.3f, 0.3f, 2.0f, 6);
    auto dot = Render::sphereGeometry(0.32f, 16, 12);
    // Radius 1, so the scale update sets on a ring is its radius in studs.
    auto ring = Render::torusGeometry(1.0f, 0.035f, 8, 64, float(2 * std::numbers::pi));
    auto ringGrab = Render::torusGeometry(1.0f, 0.12f, 6, 48, float(2 * std::numbers::pi));
    std::array<std::shared_ptr<Render::Material>, 3> looks, grabs;
    for (size_t a = 0; a < 3; ++a) {
        looks[a] = handleLook(AXIS_COLORS[a], true);
        grabs[a] = handleLook(AXIS_COLORS[a], false);
    }

    for (int axis = 0; axis < 3; ++axis)
        for (int dir : {1, -1}) {
            auto arrow = std::make_unique<Render::Group>();
            // The tag sits on the group, not on its meshes, so pick climbs from the mesh hit to
            // its parents.
            arrow->tag = HandleTag{Tool::Move, axis, dir};
            // Shaft from 0 to 1.4, tip from 1.375 to 1.925, grab from 0 to 2.
            addMesh(*arrow, shaft, looks[size_t(axis)], 0.7f);
            addMesh(*arrow, tip, looks[size_t(axis)], 1.65f);
            addMesh(*arrow, arrowGrab, grabs[size_t(axis)], 1.0f);
            // The arrow is built along +y and turned onto its axis; glm::rotation also covers the
            // exact opposite, -y.
            arrow->quaternion = glm::rotation(glm::vec3(0, 1, 0), glm::vec3(AXES[size_t(axis)]) * float(dir));
            handles_.push_back(gizmo_->add(std::move(arrow)));
        }
    for (int axis = 0; axis < 3; ++axis)
        for (int dir : {1, -1}) {
            Render::Mesh* mesh = addMesh(*gizmo_, dot, looks[size_t(axis)]);
            mesh->tag = HandleTag{Tool::Scale, axis, dir};
            handles_.push_back(mesh);
        }
    for (int axis = 0; axis < 3; ++axis) {
        auto group = std::make_unique<Render::Group>();
        group->tag = HandleTag{Tool::Rotate, axis, 1};
        addMesh(*group, ring, looks[size_t(axis)]);
        addMesh(*group, ringGrab, grabs[size_t(axis)]);
        // The rings are made around z; turn them to lie across their axis.
        if (axis == 0) group->quaternion = glm::angleAxis(float(std::numbers::pi / 2), glm::vec3(0, 1, 0));
        if (axis == 1) group->quaternion = glm::angleAxis(float(std::numbers::pi / 2), glm::vec3(1, 0, 0));
        handles_.push_back(gizmo_->add(std::move(group)));
    }
}

void TransformHandles::update(EditorDocument& doc, Tool tool, bool buildMode, const glm::dvec3& eye) {
    std::optional<Bounds> b;
    // Left empty for the Select tool and outside build mode, which hides the whole gizmo below.
    if (buildMode && tool != Tool::Select) b = doc.selectionBounds();
    // The spawn alone has a position to move but is neither resized nor turned here, so it gets
    // arrows only.
    bool onlySpawn = doc.sel.size() == 1 && doc.sel[0] == SPAWN;
    gizmo_->visible = b && (!onlySpawn || tool == Tool::Move);
    if (!gizmo_->visible) return;

    glm::dvec3 c = b->center(), half = b->size() / 2.0;
    // At 40 studs the scale is 1.8; closer than about 3.3 studs MIN_SCALE takes over.
    double s = std::max(MIN_SCALE, SCALE_PER_STUD * glm::distance(eye, c));
    scale_ = s;
    ScaleFrame frame = scaleFrame(doc, *b);
    for (Render::Object3D* handle : handles_) {
        const HandleTag& tag = *handleTag(*handle);
        handle->visible = tag.kind == tool;
        glm::dvec3 at = c;
        double size = s;
        size_t axis = size_t(tag.axis);
        switch (tag.kind) {
        // With a half size of 2 and a scale of 1.8, the arrow starts 2.54 from the centre.
        case Tool::Move: at = c + AXES[axis] * double(tag.dir) * (half[tag.axis] + ARROW_GAP * s); break;
        case Tool::Scale:
            // Uses the scale frame, so the dots of a single turned part sit off its own sides, not
            // off the world box.
            at = frame.center + frame.axes[axis] * double(tag.dir) * (frame.half[tag.axis] + DOT_GAP * s);
            break;
        case Tool::Rotate: size = RING_RADIUS * s; break;
        case Tool::Select: break;
        }
        handle->position = glm::vec3(at);
        handle->scale = glm::vec3(float(size));
    }
    // Refreshed at once, so that world matrices read before the next draw match the new placement.
    gizmo_->updateMatrixWorld();
}

std::optional<TransformHandles::Pick> TransformHandles::pick(const MouseRay& ray) const {
    if (!gizmo_->visible) return std::nullopt;
    std::vector<Render::Object3D*> shown;
    for (Render::Object3D* h : handles_)
        if (h->visible) shown.push_back(h);
    // Takes the first hit, in the order returned, that has a tag on itself or on a parent.
    for (const Render::Hit& hit : Render::intersectObjects(ray.toRender(), shown, true))
        for (const Render::Object3D* o = hit.object; o; o = o->parent())
            if (const HandleTag* tag = handleTag(*o)) return Pick{*tag, glm::dvec3(hit.point)};
    return std::nullopt;
}

QString handleText(const HandleTag& tag, double step, double rotStep) {
    const QString axis(QChar('x' + tag.axis));
    const QString steps = QString::fromStdString(Engine::numberToText(step)) + (step == 1 ? " stud" : " studs");
    switch (tag.kind) {
    case Tool::Move: return "Move arrow: drag to move along " + axis + ", in steps of " + steps;
    case Tool::Scale: return "Resize dot: drag to resize along " + axis + ", in steps of " + steps;
    case Tool::Rotate:
        return "Rotate ring: drag to turn about " + axis + ", in steps of " +
               QString::fromStdString(Engine::numberToText(rotStep)) + QString::fromUtf8("\u00B0");
    case Tool::Select: break;
    }
    return {};
}

QString moveEndText(double step) {
    return "Far end: drag to set where the part moves to, in steps of " + QString::fromStdString(Engine::numberToText(step)) +
           (step == 1 ? " stud" : " studs");
}

// --- dragging ---------------------------------------------------------------

std::optional<double> ringAngle(const HandleDrag& drag, const MouseRay& ray) {
    auto point = meetPlane(ray, AXES[size_t(drag.tag.axis)], drag.center);
    if (!point) return std::nullopt;
    glm::dvec3 rel = *point - drag.center;
    // Measured from u towards v, so u is angle 0 and v a quarter turn.
    return std::atan2(glm::dot(rel, drag.v), glm::dot(rel, drag.u));
}

std::optional<HandleDrag> startHandleDrag(EditorDocument& doc, const HandleTag& tag, const MouseRay& ray) {
    std::optional<Bounds> b = doc.selectionBounds();
    if (!b) return std::nullopt;
    HandleDrag drag;
    drag.tag = tag;
    drag.center = b->center();
    drag.axisVec = AXES[size_t(tag.axis)];
    if (tag.kind == Tool::Scale) {
        ScaleFrame f = scaleFrame(doc, *b);
        // Both values must be replaced before axisParam below, as t0 is measured along this axis
        // from this centre.
        drag.axisVec = f.axes[size_t(tag.axis)];
        drag.center = f.center;
    }
    if (tag.kind == Tool::Rotate) {
        // The next two axes in cyclic order make u x v equal the axis, so angles grow in the
        // right-handed sense: for y, u is z and v is x.
        drag.u = AXES[size_t((tag.axis + 1) % 3)];
        drag.v = AXES[size_t((tag.axis + 2) % 3)];
        auto a0 = ringAngle(drag, ray);
        if (!a0) return std::nullopt;
        drag.a0 = *a0;
    } else {
        auto t0 = axisParam(ray, drag.center, drag.axisVec);
        if (!t0) return std::nullopt;
        drag.t0 = *t0;
    }
    // Comes after every early return, so a drag that cannot start opens no edit.
    doc.beginEdit();
    for (const Engine::Part* p : doc.selectedParts()) drag.parts.push_back(startRecord(*p));
    if (doc.isSelected(SPAWN)) drag.spawn = toVec(doc.map().spawn);
    return drag;
}

bool dragHandle(HandleDrag& drag, EditorDocument& doc, const MouseRay& ray, double step, double rotStep,
                const LiveView& live) {
    const size_t axis = size_t(drag.tag.axis);
    if (drag.tag.kind == Tool::Rotate) {
        auto a = ringAngle(drag, ray);
        if (!a) return false;
        double delta = *a - drag.a0;
        // Wraps the change into -180..180 degrees: going from 179 to -179 counts as +2, not -358.
        // total can therefore grow past a full turn.
        delta = std::atan2(std::sin(delta), std::cos(delta));
        // Stored even when the snapped angle stays the same, because total adds up the change from
        // ray to ray.
        drag.a0 = *a;
        drag.total += delta;
        double stepRad = rotStep * std::numbers::pi / 180;
        // With a Turn step of 15, a total of 22 degrees gives 15 and 23 gives 30.
        double angle = Engine::roundHalfUp(drag.total / stepRad) * stepRad;
        if (angle == drag.applied) return false;
        drag.applied = angle;
        // The angle is the whole turn since the start, matching the recorded parts it is applied
        // to.
        turnParts(doc, drag.parts, drag.center, drag.tag.axis, angle, live.part);
        if (live.selection) live.selection();
        return true;
    }

    auto t = axisParam(ray, drag.center, drag.axisVec);
    if (!t) return false;
    double delta = snapToStep(*t - drag.t0, step);
    if (delta == drag.applied) return false;
    drag.applied = delta;
    const double dir = drag.tag.dir;
    // The smallest side is one step but at most 0.2: a step of 1 allows 0.2, a step of 0.05 allows
    // 0.05.
    const double smallest = std::min(step, 0.2);
    for (const StartRecord& s : drag.parts) {
        if (!doc.part(s.id)) continue;
        Engine::Part* part = &doc.editPart(s.id);
        if (drag.tag.kind == Tool::Move) {
            part->p[axis] = Engine::round3(s.center[int(axis)] + delta);
        } else {
            // dir makes pulling outwards grow the part on either side. With size 4, dir -1 and
            // delta -2, the size becomes 6 and the centre shifts by -1, so the opposite face stays
            // in place apart from rounding.
            double size = Engine::round3(std::max(smallest, s.size[axis] + delta * dir));
            // Worked out from the clamped size, not from delta, so the centre stops moving once
            // the smallest size is reached.
            double shift = dir * (size - s.size[axis]) / 2;
            part->s[axis] = size;
            glm::dvec3 c = s.center + drag.axisVec * shift;
            part->p = {Engine::round3(c.x), Engine::round3(c.y), Engine::round3(c.z)};
        }
        if (live.part) live.part(*part);
    }
    if (drag.tag.kind == Tool::Move && drag.spawn) {
        doc.editSpawn()[axis] = Engine::round3((*drag.spawn)[int(axis)] + delta);
        if (live.spawn) live.spawn();
    }
    // Called once after all parts and the spawn are set, so the outlines are drawn from the
    // finished state.
    if (live.selection) live.selection();
    return true;
}

}  // namespace Studio
