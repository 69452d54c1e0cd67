#include "studio/editor/viewport_editing.h"

#include <algorithm>
#include <cmath>

namespace Studio {

namespace Render = Engine::Render;

namespace {

// Slab test of a ray against an axis box, with a small margin so that hits
// on the box's own faces are kept.
bool rayHitsBox(const MouseRay& ray, const glm::dvec3& lo, const glm::dvec3& hi) {
    constexpr double MARGIN = 1e-3;
    // Starting at 0 rules out boxes wholly behind the origin, while a ray that starts inside a box
    // still hits it.
    double tmin = 0, tmax = std::numeric_limits<double>::infinity();
    for (int k = 0; k < 3; ++k) {
        double o = ray.origin[k], d = ray.direction[k];
        // A ray parallel to this pair of faces would divide by almost zero; it can hit only if its
        // origin already lies between them.
        if (std::abs(d) < 1e-15) {
            if (o < lo[k] - MARGIN || o > hi[k] + MARGIN) return false;
            continue;
        }
        // Origin 10, direction -1 and a box from 2 to 4 give t0 = 8.001 and t1 = 5.999; swapped,
        // the ray enters at 5.999 and leaves at 8.001.
        double t0 = (lo[k] - MARGIN - o) / d, t1 = (hi[k] + MARGIN - o) / d;
        if (t0 > t1) std::swap(t0, t1);
        tmin = std::max(tmin, t0);
        tmax = std::min(tmax, t1);
        if (tmin > tmax) return false;
    }
    return true;
}

}  // namespace

ViewportEditing::ViewportEditing(EditorDocument& doc, Engine::World& world, Render::PerspectiveCamera& camera,
                                 TransformHandles& handles)
    : doc_(doc), world_(world), camera_(camera), handles_(handles) {}

void ViewportEditing::setViewSize(double width, double height) {
    // At least one pixel each way, because setMouse() divides by both.
    width_ = std::max(1.0, width);
    height_ = std::max(1.0, height);
}

// In a view of 800 by 600, pixel (200, 150) becomes (-0.5, 0.5). The sign of y turns because
// pixels count downwards and view coordinates upwards.
void ViewportEditing::setMouse(double x, double y) { mouse_ = {x / width_ * 2 - 1, -(y / height_ * 2) + 1}; }

// The direction is normalized after widening to double, so a step t along it is a distance in
// world units.
MouseRay ViewportEditing::rayThrough(glm::dvec2 ndc) const {
    Render::Ray r = camera_.rayThrough(glm::vec2(ndc));
    return {glm::dvec3(r.origin), glm::normalize(glm::dvec3(r.direction))};
}

MouseRay ViewportEditing::ray() const { return rayThrough(mouse_); }

// The world's meshes the ray may hit: each part's collision box (which holds
// its mesh) is tested first, so only the few parts along the ray are tested
// face by face.
// The baseplate, the spawn marker and the parts whose boxes (for turned
// parts, the boxes around them) the ray meets, read from the world's flat
// box lists rather than from every mesh.
std::vector<Render::Object3D*> ViewportEditing::candidates(const MouseRay& ray) const {
    std::vector<Render::Object3D*> out;
    if (world_.base) out.push_back(world_.base);
    if (world_.marker) out.push_back(world_.marker);
    auto add = [&](int64_t owner, const auto& box) {
        if (owner == 0 || !rayHitsBox(ray, {box.minX, box.minY, box.minZ}, {box.maxX, box.maxY, box.maxZ})) return;
        if (auto mesh = world_.meshes.find(owner); mesh != world_.meshes.end()) out.push_back(mesh->second);
    };
    // Each owner list runs parallel to its box list: entry i names the part that box i belongs to.
    const std::vector<int64_t>& solidOwners = world_.solidOwners();
    for (size_t i = 0; i < solidOwners.size(); ++i) add(solidOwners[i], world_.solids[i]);
    const std::vector<int64_t>& turnedOwners = world_.turnedOwners();
    for (size_t i = 0; i < turnedOwners.size(); ++i) add(turnedOwners[i], world_.turned[i]);
    return out;
}

// Takes the first tagged hit, so it relies on intersectObjects() giving the nearest first. The
// baseplate ends the search with nothing, which makes press() start a marquee there.
std::optional<SelId> ViewportEditing::pickWorld() const {
    MouseRay r = ray();
    for (const Render::Hit& hit : Render::intersectObjects(r.toRender(), candidates(r), false)) {
        const Engine::MeshTag* tag = Engine::meshTag(*hit.object);
        if (!tag) continue;
        if (tag->kind == "part") return tag->id;
        if (tag->kind == "marker") return SPAWN;
        if (tag->kind == "base") return std::nullopt;
    }
    return std::nullopt;
}

// Climbs parent by parent. For a part in folder 3, which lies in folder 2 with parent 0, top
// becomes 3, then 2, and 2 is returned.
SelId ViewportEditing::topFolderOf(SelId id) const {
    int64_t parent = 0;
    if (const Engine::Part* p = doc_.part(id)) parent = p->f;
    else if (const Engine::Folder* f = doc_.folder(id)) parent = f->f;
    else return id;
    SelId top = id;
    // Folders form a tree under the Workspace; the count only guards the walk.
    for (size_t guard = 0; parent != 0 && guard <= Engine::FOLDER_LIMIT; ++guard) {
        const Engine::Folder* f = doc_.folder(parent);
        // A parent that names no folder ends the climb at the last one found.
        if (!f) break;
        top = f->id;
        parent = f->f;
    }
    return top;
}

namespace {

// The first part or baseplate face along a ray, passing over `skip`, the
// spawn marker and anything else; `upOnly` passes over faces that do not
// look up too.
template <class Candidates>
std::optional<ViewportEditing::Surface> firstSurface(const MouseRay& r, const Candidates& candidates,
                                                     const std::set<int64_t>& skip, bool upOnly) {
    for (const Render::Hit& hit : Render::intersectObjects(r.toRender(), candidates(r), false)) {
        const Engine::MeshTag* tag = Engine::meshTag(*hit.object);
        if (!tag || tag->kind == "marker") continue;
        if (tag->kind == "part" && skip.count(tag->id)) continue;
        if (tag->kind != "part" && tag->kind != "base") continue;
        const bool up = hit.faceNormal.y > 0.5f;
        if (upOnly && !up) continue;
        return ViewportEditing::Surface{glm::dvec3(hit.point), up, glm::dvec3(hit.faceNormal)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<ViewportEditing::Surface> ViewportEditing::surfaceUnderMouse(const std::set<int64_t>& skip) const {
    return firstSurface(ray(), [this](const MouseRay& r) { return candidates(r); }, skip, false);
}

std::optional<ViewportEditing::Surface> ViewportEditing::surfaceBelow(glm::dvec3 point, const std::set<int64_t>& skip) const {
    return firstSurface(MouseRay{point, {0, -1, 0}}, [this](const MouseRay& r) { return candidates(r); }, skip, true);
}

std::optional<ViewportEditing::SurfaceHit> ViewportEditing::nearestSurface(glm::dvec2 ndc) const {
    MouseRay r = rayThrough(ndc);
    for (const Render::Hit& hit : Render::intersectObjects(r.toRender(), candidates(r), false)) {
        const Engine::MeshTag* tag = Engine::meshTag(*hit.object);
        if (tag && (tag->kind == "part" || tag->kind == "base"))
            return SurfaceHit{glm::dvec3(hit.point), glm::dvec3(hit.faceNormal), double(hit.distance),
                              tag->kind == "part" ? tag->id : 0};
    }
    return std::nullopt;
}

// Gives nothing when the ray runs level or the plane lies behind it. From y = 10 with direction y
// = -0.5, height 0 is met at t = 20.
std::optional<glm::dvec3> ViewportEditing::meetBottomPlane(double height) const {
    MouseRay r = ray();
    if (std::abs(r.direction.y) < 1e-12) return std::nullopt;
    double t = (height - r.origin.y) / r.direction.y;
    if (t < 0) return std::nullopt;
    return r.origin + r.direction * t;
}

// The callbacks capture this object, so the result must not outlive it; the drags make a new one
// for each move.
LiveView ViewportEditing::live() {
    return {[this](const Engine::Part& p) { world_.updatePart(p); }, [this] { world_.moveSpawn(); },
            [this] {
                if (drawOutlines) drawOutlines();
                else if (doc_.refreshSelection) doc_.refreshSelection();
            }};
}

// --- the gesture ------------------------------------------------------------

void ViewportEditing::press(double x, double y, Modifiers mods) {
    setMouse(x, y);
    downAt_ = DownAt{x, y, mods.ctrl || mods.shift, mods.alt};
    if (auto handle = handles_.pick(ray())) {
        handleDrag_ = startHandleDrag(doc_, handle->tag, ray());
        downAt_.reset();
        return;
    }
    if (std::optional<int64_t> end = moveEndUnderMouse()) {
        const Engine::Part& part = *doc_.part(*end);
        const double level = part.p[1] + part.m->move[1];
        if (std::optional<glm::dvec3> grab = meetBottomPlane(level)) {
            doc_.beginEdit();
            endDrag_ = EndDrag{*end, part.m->move, *grab, level};
            downAt_.reset();
            return;
        }
    }
    std::optional<SelId> id = pickWorld();
    if (!id) {
        marquee_ = Marquee{x, y, x, y, false, downAt_->ctrl};
        return;
    }
    if (tool == Tool::Select || tool == Tool::Move) press_ = Press{*id, x, y};
}

void ViewportEditing::move(double x, double y) {
    if (!busy()) return;
    setMouse(x, y);
    if (handleDrag_) {
        dragHandle(*handleDrag_, doc_, ray(), step, rotStep, live());
        return;
    }
    if (endDrag_) return dragEnd();
    if (press_ && !moving_ && std::hypot(x - press_->x, y - press_->y) > DRAG_THRESHOLD) startMoving();
    if (moving_) {
        dragMoving();
        return;
    }
    if (marquee_) {
        marquee_->x1 = x;
        marquee_->y1 = y;
        marquee_->hasCurrent = true;
        if (marqueeChanged) marqueeChanged();
    }
}

std::optional<std::array<double, 4>> ViewportEditing::marqueeRect() const {
    if (!marquee_ || !marquee_->hasCurrent) return std::nullopt;
    const Marquee& m = *marquee_;
    // Width plus height is compared here and in release() alike, so a rectangle that was never big
    // enough to draw selects nothing.
    if (std::abs(m.x1 - m.x0) + std::abs(m.y1 - m.y0) < DRAG_THRESHOLD) return std::nullopt;
    return std::array<double, 4>{std::min(m.x0, m.x1), std::min(m.y0, m.y1), std::abs(m.x1 - m.x0),
                                 std::abs(m.y1 - m.y0)};
}

// Settles the selection first, because the bounds, the parts to move and the set to skip all come
// from it.
void ViewportEditing::startMoving() {
    SelId id = press_->id;
    if (id != SPAWN && downAt_ && downAt_->alt) id = topFolderOf(id);
    // Pressing a part that is already selected keeps the selection, so all of it moves together.
    if (!doc_.isSelected(id)) {
        if (downAt_ && downAt_->ctrl) {
            std::vector<SelId> ids = doc_.sel;
            ids.push_back(id);
            doc_.setSelection(ids);
        } else {
            doc_.setSelection({id});
        }
    }
    std::optional<Bounds> b = doc_.selectionBounds();
    if (!b) return;
    SurfaceDrag drag;
    for (const Engine::Part* p : doc_.selectedParts()) {
        drag.skip.insert(p->id);
        drag.parts.emplace_back(p->id, toVec(p->p));
    }
    drag.bottom = b->min.y;
    // Measured with the moving parts left out, just as dragMoving() measures its target, so the
    // selection does not jump sideways when the drag begins.
    if (auto surface = surfaceUnderMouse(drag.skip)) {
        drag.start = surface->point;
    } else if (auto onPlane = meetBottomPlane(drag.bottom)) {
        drag.start = *onPlane;
    } else {
        return;
    }
    if (doc_.isSelected(SPAWN)) drag.spawn = toVec(doc_.map().spawn);
    // Comes after the early returns, so a drag that cannot start opens no edit; endDrag() commits
    // this one.
    doc_.beginEdit();
    moving_ = std::move(drag);
}

void ViewportEditing::dragMoving() {
    SurfaceDrag& m = *moving_;
    glm::dvec3 target;
    double bottom = m.bottom;
    if (auto hit = surfaceUnderMouse(m.skip)) {
        target = hit->point;
        if (hit->up) {
            bottom = hit->point.y;
        } else if (auto foot = surfaceBelow(hit->point + hit->normal * WALL_CLEARANCE, m.skip)) {
            // A wall is no place to land: the selection comes down it to
            // what it stands on. (Most often the wall is the side of the
            // part the selection stood on, hidden behind the selection as
            // it is dragged past that part's edge.)
            bottom = foot->point.y;
        }
    } else if (auto onPlane = meetBottomPlane(m.bottom)) {
        target = *onPlane;
    } else {
        return;
    }
    double dx = snapToStep(target.x - m.start.x, step);
    double dz = snapToStep(target.z - m.start.z, step);
    double dy = Engine::round3(bottom - m.bottom);
    glm::dvec3 delta(dx, dy, dz);
    m.moved = delta;
    LiveView view = live();
    for (const auto& [id, start] : m.parts) {
        if (!doc_.part(id)) continue;
        Engine::Part* part = &doc_.editPart(id);
        glm::dvec3 p = start + delta;
        part->p = {Engine::round3(p.x), Engine::round3(p.y), Engine::round3(p.z)};
        view.part(*part);
    }
    if (m.spawn) {
        glm::dvec3 s = *m.spawn + delta;
        doc_.editSpawn() = {Engine::round3(s.x), Engine::round3(s.y), Engine::round3(s.z)};
        view.spawn();
    }
    view.selection();
}

std::optional<glm::dvec3> ViewportEditing::movedBy() const {
    if (moving_) return moving_->moved;
    if (handleDrag_ && handleDrag_->tag.kind == Tool::Move) return handleDrag_->axisVec * handleDrag_->applied;
    return std::nullopt;
}

std::string movedText(const glm::dvec3& moved) {
    std::string out;
    for (int k = 0; k < 3; ++k) {
        const double v = Engine::round3(moved[k]);
        if (k) out += " \u00B7 ";
        out += char('x' + k);
        out += ' ';
        if (v == 0) out += '0';
        else out += (v > 0 ? "+" : "\u2212") + Engine::numberToText(std::abs(v));
    }
    return out + " studs";
}

std::optional<int64_t> ViewportEditing::moveEndUnderMouse() const {
    if (tool != Tool::Move) return std::nullopt;
    const std::vector<const Engine::Part*> parts = doc_.selectedParts();
    if (parts.size() != 1 || !parts.front()->m || parts.front()->m->kind != Engine::Motion::Kind::Move) return std::nullopt;
    const Engine::Part& part = *parts.front();
    const Engine::TurnedBox rest = Engine::turnedBox(part);
    const Engine::Vec3& d = part.m->move;
    const glm::dvec3 lo(rest.minX + d[0], rest.minY + d[1], rest.minZ + d[2]), hi(rest.maxX + d[0], rest.maxY + d[1], rest.maxZ + d[2]);
    if (!rayHitsBox(ray(), lo, hi)) return std::nullopt;
    return part.id;
}

// The far end follows the mouse over its level in whole steps from where it
// was grabbed; an offset the rules would drop leaves it where it was.
void ViewportEditing::dragEnd() {
    const EndDrag& drag = *endDrag_;
    const Engine::Part* part = doc_.part(drag.id);
    if (!part || !part->m) return;
    const std::optional<glm::dvec3> at = meetBottomPlane(drag.level);
    if (!at) return;
    Engine::Motion m = *part->m;
    m.move[0] = Engine::round3(drag.start[0] + snapToStep(at->x - drag.grab.x, step));
    m.move[2] = Engine::round3(drag.start[2] + snapToStep(at->z - drag.grab.z, step));
    for (double& v : m.move)
        if (v == 0) v = 0;  // no -0
    if (m == *part->m || !Engine::motionKept(m)) return;
    doc_.editPart(drag.id).m = m;
    if (LiveView view = live(); view.selection) view.selection();
}

void ViewportEditing::endDrag() {
    downAt_.reset();
    doc_.commitEdit();  // one undo entry when anything moved
}

void ViewportEditing::release(double x, double y, bool overView, bool buildMode) {
    press_.reset();
    if (handleDrag_ || moving_ || endDrag_) {
        handleDrag_.reset();
        moving_.reset();
        endDrag_.reset();
        endDrag();
        return;
    }
    if (marquee_) {
        Marquee m = *marquee_;
        marquee_.reset();
        if (marqueeChanged) marqueeChanged();
        if (m.hasCurrent && std::abs(m.x1 - m.x0) + std::abs(m.y1 - m.y0) >= DRAG_THRESHOLD) {
            selectInMarquee(m);
            downAt_.reset();
            return;
        }
    }
    if (!buildMode || !downAt_ || !overView) {
        downAt_.reset();
        return;
    }
    DownAt down = *downAt_;
    downAt_.reset();
    if (std::hypot(x - down.x, y - down.y) >= DRAG_THRESHOLD) return;
    setMouse(x, y);
    std::optional<SelId> id = pickWorld();
    if (id && *id != SPAWN && down.alt) id = topFolderOf(*id);
    if (!id) {
        if (!down.ctrl) doc_.setSelection({});
        return;
    }
    if (down.ctrl) doc_.toggleSelect(*id);
    else doc_.setSelection({*id});
    doc_.lastClicked = *id;
}

// A part is taken when its position projects into the rectangle; its extent does not count, nor
// whether something hides it.
void ViewportEditing::selectInMarquee(const Marquee& m) {
    double left = std::min(m.x0, m.x1), right = std::max(m.x0, m.x1);
    double top = std::min(m.y0, m.y1), bottom = std::max(m.y0, m.y1);
    std::vector<SelId> picked = m.add ? doc_.sel : std::vector<SelId>{};
    for (const Engine::Part& p : doc_.map().parts) {
        glm::vec3 ndc = camera_.project(glm::vec3(float(p.p[0]), float(p.p[1]), float(p.p[2])));
        // After the perspective divide, points past the far plane and points behind the camera
        // both have z above 1; the latter would otherwise land mirrored in the view.
        if (ndc.z > 1) continue;
        // The reverse of setMouse(): (-0.5, 0.5) in a view of 800 by 600 is pixel (200, 150).
        double sx = (double(ndc.x) + 1) / 2 * width_, sy = (1 - double(ndc.y)) / 2 * height_;
        if (sx >= left && sx <= right && sy >= top && sy <= bottom) picked.push_back(p.id);
    }
    doc_.setSelection(picked);
}

}  // namespace Studio
