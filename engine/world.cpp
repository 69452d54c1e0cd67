#include "engine/world.h"

#include "engine/motion.h"

#include "engine/aside.h"
#include "engine/portable_math.h"
#include "engine/render/texture.h"

#include <algorithm>
#include <cmath>
#include <system_error>
#include <unordered_set>
#include <utility>
#include <variant>

namespace Engine {

namespace {

constexpr uint32_t BASEPLATE_COLOR = 0x3fae49;
constexpr uint32_t MARKER_COLOR = 0x00c853;
constexpr double DRAW_LIMIT = 1e6;  // studs: how far out a part is drawn
constexpr size_t DISPOSE_APART = 5000;  // parts: a world this big is freed on another thread

// Within 1e-6 of 0, 1 or -1.
bool isQuarterComponent(double v) {
    // The tolerance is needed because the cosine of 90 degrees comes out as a tiny number and not
    // as 0.
    return std::abs(v) <= 1e-6 || std::abs(v - 1) <= 1e-6 || std::abs(v + 1) <= 1e-6;
}

// Takes no account of the part's rotation; shapeMesh replaces the result for turned parts.
AxisBox straightBox(const Part& p) {
    return {p.p[0] - p.s[0] / 2, p.p[0] + p.s[0] / 2, p.p[1] - p.s[1] / 2,
            p.p[1] + p.s[1] / 2, p.p[2] - p.s[2] / 2, p.p[2] + p.s[2] / 2};
}

// x rounded to 1/scale, halves toward +infinity.
double roundTo(double x, double scale) {
    double scaled = x * scale;
    double r = std::floor(scaled);
    // Looks at the remainder instead of adding 0.5 first, since that sum can itself round up for
    // values just below a half. With scale 1, -2.5 has floor -3 and remainder 0.5, so it gives -2.
    if (scaled - r >= 0.5) r += 1;
    return r / scale;
}
}  // namespace

double round3(double x) { return roundTo(x, 1000); }
double round2(double x) { return roundTo(x, 100); }

double roundHalfUp(double x) { return std::floor(x + 0.5); }

std::array<Vec3, 3> orientationColumns(const Vec3& degrees) {
    // The engine's own sine and cosine: turned parts collide alike on every
    // build.
    const auto [sa, ca] = sinCosDegrees(degrees[0]);
    const auto [sb, cb] = sinCosDegrees(degrees[1]);
    const auto [sc, cc] = sinCosDegrees(degrees[2]);
    // R = Rx(a) Ry(b) Rz(c), column by column.
    return {{
        {cb * cc, ca * sc + sa * sb * cc, sa * sc - ca * sb * cc},
        {-cb * sc, ca * cc - sa * sb * sc, sa * cc + ca * sb * sc},
        {sb, -sa * cb, ca * cb},
    }};
}

void enclose(TurnedBox& box) {
    double ext[3];
    for (int k = 0; k < 3; ++k)
        ext[k] = std::abs(box.u[0][k]) * box.e[0] + std::abs(box.u[1][k]) * box.e[1] + std::abs(box.u[2][k]) * box.e[2];
    box.minX = box.c[0] - ext[0];
    box.maxX = box.c[0] + ext[0];
    box.minY = box.c[1] - ext[1];
    box.maxY = box.c[1] + ext[1];
    box.minZ = box.c[2] - ext[2];
    box.maxZ = box.c[2] + ext[2];
}

TurnedBox turnedBox(const Part& part) {
    TurnedBox box;
    box.c = part.p;
    box.e = {part.s[0] / 2, part.s[1] / 2, part.s[2] / 2};
    box.u = orientationColumns(part.r);
    enclose(box);
    return box;
}

// The pointer form of any_cast gives null, not an exception, when the tag is empty or holds
// another type, so callers must check the result.
const MeshTag* meshTag(const Render::Object3D& object) { return std::any_cast<MeshTag>(&object.tag); }

// --- caches -----------------------------------------------------------------

PartMaterials::PartMaterials(const Registries& registries)
    : registries_(registries), unitCube_(Render::boxGeometry(1, 1, 1)), kindEdges_(Render::boxEdgesGeometry()) {}

uint32_t kindColor(std::string_view kind) {
    if (kind == "kill") return 0xff2a1a;
    if (kind == "checkpoint") return 0x1e90ff;
    // Any kind other than the two above gets this colour, which matches how kindOf in run.cpp
    // reads kinds.
    return 0xffd700;  // finish
}

std::shared_ptr<Render::Material> PartMaterials::kindLook(const std::string& kind) {
    // A reference into the cache, so the material made below is stored for the next part of this
    // kind.
    auto& look = kindLooks_[kind];
    if (!look) {
        look = std::make_shared<Render::Material>();
        look->kind = Render::Material::Kind::Line;
        look->color = Render::colorFromHex(kindColor(kind));
    }
    return look;
}

std::shared_ptr<const Render::Image> PartMaterials::image(const std::string& name) {
    if (name.empty()) return nullptr;
    auto it = images_.find(name);
    if (it != images_.end()) return it->second;
    const Json* data = registries_.TEXTURES.find(name);
    // An unknown name is not cached, so it is looked up again next time. Data that does not decode
    // is cached as null below, so the decoding is tried only once.
    if (!data || !data->isString()) return nullptr;
    std::shared_ptr<const Render::Image> image;
    if (auto decoded = Render::decodeDataUri(data->asString()))
        image = std::make_shared<const Render::Image>(std::move(*decoded));
    images_.emplace(name, image);
    return image;
}

std::shared_ptr<Render::Texture> PartMaterials::texture(const std::string& name, double rx, double ry) {
    // Repeats are rounded to thousandths so that nearly equal sizes share one texture. The repeat
    // count is then taken from the key, not from the arguments, so the shared texture does not
    // depend on which size asked first.
    auto key = std::make_tuple(name, round3(rx), round3(ry));
    if (auto it = textures_.find(key); it != textures_.end()) return it->second;
    std::shared_ptr<const Render::Image> picture = image(name);
    if (!picture) return nullptr;
    auto texture = std::make_shared<Render::Texture>();
    texture->image = picture;
    texture->repeat = true;
    texture->repeatCount = {float(std::get<1>(key)), float(std::get<2>(key))};
    texture->magNearest = true;
    texture->anisotropy = 4;
    textures_.emplace(key, texture);
    return texture;
}

std::shared_ptr<Render::Material> PartMaterials::material(uint32_t color, const std::string& textureName, double rx,
                                                          double ry) {
    auto key = std::make_tuple(color, textureName, round3(rx), round3(ry));
    if (auto it = materials_.find(key); it != materials_.end()) return it->second;
    std::shared_ptr<Render::Texture> map = textureName.empty() ? nullptr : texture(textureName, rx, ry);
    auto material = Render::lambertMaterial(Render::colorFromHex(color), map);
    // A positive offset pushes the faces slightly back in depth, so lines drawn at the same depth
    // stay visible.
    material->polygonOffset = true;
    material->polygonOffsetFactor = 1;
    material->polygonOffsetUnits = 1;
    // Materials that differ only in their repeats get the same batch mark, because the repeats are
    // left out of this key. The char's content means nothing: its address is the mark, and the
    // heap allocation keeps that address fixed while the cache grows.
    auto& batch = batches_[{color, textureName}];
    if (!batch) batch = std::make_unique<char>();
    material->batch = batch.get();
    materials_.emplace(key, material);
    return material;
}

std::vector<std::shared_ptr<Render::Material>> PartMaterials::faceMaterials(uint32_t color, const std::string& t,
                                                                            const Vec3& s) {
    // A name without a usable picture falls back to the plain colour on all six faces.
    if (t.empty() || !image(t)) return std::vector<std::shared_ptr<Render::Material>>(6, material(color, "", 0, 0));
    // The repeats are the face's own two sizes, so the picture repeats once per stud. A 4 x 1 x 2
    // part gets 2 x 1 on the x faces, 4 x 2 on top and bottom, and 4 x 1 on the z faces.
    auto sides = material(color, t, s[2], s[1]);
    auto caps = material(color, t, s[0], s[2]);
    auto ends = material(color, t, s[0], s[1]);
    return {sides, sides, caps, caps, ends, ends};
}

// --- renderer bundle --------------------------------------------------------

void RendererBundle::followSun(const glm::vec3& p) {
    // Position and target move together, so the light keeps its direction while the area it
    // shadows follows the point.
    sun->position = p + glm::vec3(30, 60, 20);
    sun->target = p;
}

void RendererBundle::setSize(int width, int height) {
    // A height of 0 would divide by zero, so the aspect falls back to 1.
    camera->aspect = height > 0 ? float(width) / float(height) : 1.0f;
    camera->updateProjectionMatrix();
}

RendererBundle createRenderer() {
    RendererBundle bundle;
    bundle.scene = std::make_unique<Render::Scene>();
    bundle.scene->background = Render::colorFromHex(0x8fd3ff);
    bundle.scene->hasBackground = true;
    // The fog has the background's colour, so distant parts fade into the sky.
    bundle.scene->fog = {true, Render::colorFromHex(0x8fd3ff), float(FOG_NEAR), float(FOG_FAR)};
    bundle.camera = std::make_unique<Render::PerspectiveCamera>(60.0f, 1.0f, 0.1f, 700.0f);

    auto hemisphere = std::make_unique<Render::HemisphereLight>();
    hemisphere->skyColor = Render::colorFromHex(0xffffff);
    hemisphere->groundColor = Render::colorFromHex(0x7a9a5a);
    hemisphere->intensity = 0.7f;
    // The scene owns the light; the bundle keeps a plain pointer to it, good only while the scene
    // holds the light. The sun below works the same way.
    bundle.hemisphere = static_cast<Render::HemisphereLight*>(bundle.scene->add(std::move(hemisphere)));

    auto sun = std::make_unique<Render::DirectionalLight>();
    sun->color = Render::colorFromHex(0xffffff);
    sun->intensity = 0.85f;
    sun->castShadow = true;
    sun->shadowMapSize = 2048;
    sun->shadow = {-50, 50, 50, -50, 1, 170};
    bundle.sun = static_cast<Render::DirectionalLight*>(bundle.scene->add(std::move(sun)));
    bundle.followSun(glm::vec3(0.0f));
    return bundle;
}

// --- world ------------------------------------------------------------------

World::World(Render::Scene& scene, std::shared_ptr<PartMaterials> materials, Options options)
    : scene(scene), showSpawn(options.showSpawn), materials_(std::move(materials)) {
    // Everything this world draws hangs under one group, which the destructor takes out of the
    // scene again, so the scene must outlive the world.
    group = scene.add(std::make_unique<Render::Group>());
}

World::~World() { scene.remove(group); }

const Map& World::load(const Map& map, bool ready) {
    clear();
    if (ready) {
        // Only a pointer is kept: the caller's map must outlive its use here and must already be
        // normalized. Otherwise the world makes a normalized copy of its own.
        map_ = &map;
    } else {
        ownMap_ = normalizeMap(mapToJson(map));
        map_ = nullptr;
    }
    build();
    return this->map();
}

const Map& World::load(const Json& value) {
    clear();
    ownMap_ = normalizeMap(value);
    map_ = nullptr;
    build();
    return map();
}

void World::build() {
    startBuild();
    loadSome(map().parts.size());
}

// Returns with only the baseplate in place. The caller goes on with loadSome until it gives true,
// and must keep the map alive, since its parts are read then.
void World::startLoad(const Map& map) {
    clear();
    map_ = &map;
    startBuild();
}

// The baseplate; the parts follow through loadSome.
void World::startBuild() {
    // The baseplate is built like a part: [160, 1, 160] centred half a stud down.
    Part base;
    base.p = {0, -0.5, 0};
    base.s = {BASE_SIZE, 1, BASE_SIZE};
    base.c = BASEPLATE_COLOR;
    base.t = "tile";
    auto mesh = std::make_unique<Render::Mesh>(materials_->unitCube(), materials_->faceMaterials(base.c, base.t, base.s));
    mesh->position = {float(base.p[0]), float(base.p[1]), float(base.p[2])};
    mesh->scale = {float(base.s[0]), float(base.s[1]), float(base.s[2])};
    mesh->receiveShadow = true;
    mesh->castShadow = true;
    AxisBox box = straightBox(base);
    mesh->tag = MeshTag{"base", 0, box};
    ++version_;
    this->base = static_cast<Render::Mesh*>(group->add(std::move(mesh)));
    this->base->updateMatrixWorld();
    solids.push_back(box);
    // Id 0 marks the baseplate. It has no entry in meshes or boxAt_, which is why the code that
    // renumbers boxes skips owner 0.
    solidIds_.push_back(0);

    const Map& current = map();
    meshes.reserve(current.parts.size());
    boxAt_.reserve(current.parts.size());
    solids.reserve(current.parts.size() + 1);
    solidIds_.reserve(current.parts.size() + 1);
    next_ = 0;
    loaded_ = false;
}

bool World::loadSome(size_t count) {
    if (loaded_) return true;
    const Map& current = map();
    // Compares what is left instead of adding first, so a huge count cannot overflow. With 10
    // parts, 8 of them done and a count of 5, the 2 left are not more than 5 and the end is 10.
    const size_t end = current.parts.size() - next_ > count ? next_ + count : current.parts.size();
    // Tells addPart that these parts come from the map, so that they do not count as edits and
    // clear asLoaded_.
    building_ = true;
    for (; next_ < end; ++next_) addPart(current.parts[next_]);
    building_ = false;
    if (next_ < current.parts.size()) return false;
    loaded_ = true;
    asLoaded_ = true;
    if (showSpawn) {
        auto shape = Render::cylinderGeometry(1.6f, 1.6f, 0.15f, 32);
        auto look = Render::unlitMaterial(Render::colorFromHex(MARKER_COLOR), 0.7f);
        auto markerMesh = std::make_unique<Render::Mesh>(shape, std::vector<std::shared_ptr<Render::Material>>{look});
        markerMesh->tag = MeshTag{"marker", 0, {}};
        marker = static_cast<Render::Mesh*>(group->add(std::move(markerMesh)));
        moveSpawn();
    }
    return true;
}

void World::clear() {
    // The marker's own shape and material go with its mesh; part materials
    // and the unit cube stay in the caches. Freeing a big world's meshes and
    // indexes takes tens of milliseconds, so that is done on another thread:
    // nothing else holds them, and what they share with the new world (the
    // materials, the unit cube) is shared through atomic counts.
    struct Old {
        std::vector<std::unique_ptr<Render::Object3D>> objects;
        std::unordered_map<int64_t, Render::Mesh*> meshes;
        std::unordered_map<int64_t, BoxAt> boxAt;
    };
    Old old{group->takeChildren(), std::exchange(meshes, {}), std::exchange(boxAt_, {})};
    if (old.objects.size() >= DISPOSE_APART) {
        if (disposal_.valid()) disposal_.wait();
        // No thread to be had: here, then.
        disposal_ = startAside([old = std::move(old)]() mutable { Old gone = std::move(old); });
    }
    ++version_;
    movers_.clear();
    moverLooks_.clear();
    movingIds_.clear();
    solids.clear();
    turned.clear();
    solidIds_.clear();
    turnedIds_.clear();
    base = nullptr;
    marker = nullptr;
    next_ = 0;
    loaded_ = true;
}

// Places the part's mesh and tag and gives its collision box: an axis box
// for straight parts and quarter turns, else a turned box.
std::variant<AxisBox, TurnedBox> World::shapeMesh(Render::Mesh& mesh, const Part& part) {
    mesh.materials = materials_->faceMaterials(part.c, part.t, part.s);
    // Drawn within a million studs: a stored map may say 1e23, and a box that
    // far out is lost to float precision when the view's perspective clips
    // it while the sun's orthographic shadow pass still draws it (a shadow
    // with no part). Collision keeps the stored numbers.
    auto drawable = [](double v) { return float(std::clamp(v, -DRAW_LIMIT, DRAW_LIMIT)); };
    mesh.position = {drawable(part.p[0]), drawable(part.p[1]), drawable(part.p[2])};
    mesh.scale = {drawable(part.s[0]), drawable(part.s[1]), drawable(part.s[2])};
    // updatePart reuses meshes, so a rotation from before must be reset for a part that is now
    // straight.
    mesh.quaternion = glm::quat(1, 0, 0, 0);
    // A part with a kind wears an outline of the kind's colour, in the
    // editor and in play, over its own colour.
    mesh.clearChildren();
    if (!part.k.empty()) {
        auto outline = std::make_unique<Render::Lines>(materials_->kindEdges(), materials_->kindLook(part.k));
        // Relative to the mesh, which carries the part's size, so the outline stands 2 percent
        // larger than the part.
        outline->scale = glm::vec3(1.02f);
        mesh.add(std::move(outline));
    }
    std::variant<AxisBox, TurnedBox> shape = straightBox(part);
    if (isTurned(part)) {
        mesh.setRotationXYZ(glm::vec3(float(part.r[0] * DEG), float(part.r[1] * DEG), float(part.r[2] * DEG)));
        TurnedBox box = turnedBox(part);
        // If all nine axis components are near 0, 1 or -1, the bounds around the turned box are
        // the box itself, and the simpler axis box can stand for it.
        bool quarterTurns = true;
        for (const Vec3& axis : box.u)
            for (double v : axis) quarterTurns = quarterTurns && isQuarterComponent(v);
        if (quarterTurns) shape = AxisBox{box.minX, box.maxX, box.minY, box.maxY, box.minZ, box.maxZ};
        else shape = box;
    }
    MeshTag tag{"part", part.id, {}};
    std::visit([&](const auto& box) { tag.box = box; }, shape);
    mesh.tag = std::move(tag);
    mesh.updateMatrixWorld();
    return shape;
}

void World::addMoving(const Part& part, Render::Mesh* mesh) {
    movers_.push_back(movingBox(part));
    moverLooks_.push_back({mesh, part.r});
    movingIds_.insert(part.id);
}

template <typename Gone>
void World::dropMoving(Gone gone) {
    size_t kept = 0;
    for (size_t k = 0; k < movers_.size(); ++k) {
        if (gone(movers_[k].id)) {
            movingIds_.erase(movers_[k].id);
            continue;
        }
        movers_[kept] = movers_[k];
        moverLooks_[kept++] = moverLooks_[k];
    }
    movers_.resize(kept);
    moverLooks_.resize(kept);
}

Render::Mesh* World::addPart(const Part& part) {
    ++version_;
    if (!building_) asLoaded_ = false;
    auto mesh = std::make_unique<Render::Mesh>(materials_->unitCube(), std::vector<std::shared_ptr<Render::Material>>{});
    mesh->castShadow = true;
    mesh->receiveShadow = true;
    auto* added = static_cast<Render::Mesh*>(group->add(std::move(mesh)));
    auto shape = shapeMesh(*added, part);
    if (auto* box = std::get_if<AxisBox>(&shape)) {
        boxAt_[part.id] = {false, solids.size()};
        solids.push_back(*box);
        solidIds_.push_back(part.id);
    } else {
        boxAt_[part.id] = {true, turned.size()};
        turned.push_back(std::get<TurnedBox>(shape));
        turnedIds_.push_back(part.id);
    }
    meshes[part.id] = added;
    if (part.m) addMoving(part, added);
    return added;
}

void World::removePart(int64_t id) { removeParts({id}); }

void World::removeParts(const std::vector<int64_t>& ids) {
    std::unordered_set<const Render::Object3D*> doomed;
    std::unordered_set<int64_t> gone;
    for (int64_t id : ids) {
        auto it = meshes.find(id);
        if (it == meshes.end()) continue;
        doomed.insert(it->second);
        gone.insert(id);
        meshes.erase(it);
        boxAt_.erase(id);
    }
    if (gone.empty()) return;
    ++version_;
    asLoaded_ = false;
    dropMoving([&](int64_t id) { return gone.count(id) > 0; });
    group->removeChildren(doomed);
    // The boxes left keep their order; those after a removed one move up.
    auto drop = [&](auto& boxes, std::vector<int64_t>& owners, bool turnedList) {
        size_t kept = 0;
        for (size_t i = 0; i < owners.size(); ++i) {
            if (gone.count(owners[i])) continue;
            if (kept != i) {
                boxes[kept] = boxes[i];
                owners[kept] = owners[i];
                if (owners[kept] != 0) boxAt_[owners[kept]] = {turnedList, kept};
            }
            ++kept;
        }
        boxes.resize(kept);
        owners.resize(kept);
    };
    drop(solids, solidIds_, false);
    drop(turned, turnedIds_, true);
}

// In place: the mesh keeps its place among the world's children, and a box
// that stays in its collision list keeps its place there, so a drag of a few
// parts costs little in a large map.
Render::Mesh* World::updatePart(const Part& part) {
    auto it = meshes.find(part.id);
    if (it == meshes.end()) return addPart(part);
    ++version_;
    asLoaded_ = false;
    Render::Mesh* mesh = it->second;
    auto shape = shapeMesh(*mesh, part);
    dropMoving([&](int64_t id) { return id == part.id; });
    if (part.m) addMoving(part, mesh);
    BoxAt& at = boxAt_.at(part.id);
    auto* box = std::get_if<AxisBox>(&shape);
    if (!at.turned && box) {
        solids[at.index] = *box;
        return mesh;
    }
    if (at.turned && !box) {
        turned[at.index] = std::get<TurnedBox>(shape);
        return mesh;
    }
    // The part moved between the lists: out of one (the boxes after it move
    // up), onto the end of the other.
    auto takeOut = [&](auto& boxes, std::vector<int64_t>& owners, bool turnedList) {
        boxes.erase(boxes.begin() + long(at.index));
        owners.erase(owners.begin() + long(at.index));
        for (size_t i = at.index; i < owners.size(); ++i)
            if (owners[i] != 0) boxAt_[owners[i]] = {turnedList, i};
    };
    if (at.turned) takeOut(turned, turnedIds_, true);
    else takeOut(solids, solidIds_, false);
    if (box) {
        boxAt_[part.id] = {false, solids.size()};
        solids.push_back(*box);
        solidIds_.push_back(part.id);
    } else {
        boxAt_[part.id] = {true, turned.size()};
        turned.push_back(std::get<TurnedBox>(shape));
        turnedIds_.push_back(part.id);
    }
    return mesh;
}

void World::showMotionAt(double seconds) {
    auto drawable = [](double v) { return float(std::clamp(v, -DRAW_LIMIT, DRAW_LIMIT)); };
    for (size_t k = 0; k < movers_.size(); ++k) {
        const Motion& motion = movers_[k].motion;
        const Vec3& p = movers_[k].rest.c;  // the part's own centre
        const auto& [mesh, r] = moverLooks_[k];
        const Vec3 d = motionOffset(motion, seconds);
        mesh->position = {drawable(p[0] + d[0]), drawable(p[1] + d[1]), drawable(p[2] + d[2])};
        mesh->setRotationXYZ(glm::vec3(float(r[0] * DEG), float(r[1] * DEG), float(r[2] * DEG)));
        if (motion.kind == Motion::Kind::Spin)
            mesh->quaternion = glm::angleAxis(float(spinDegrees(motion, seconds) * DEG), glm::vec3(0, 1, 0)) * mesh->quaternion;
        mesh->updateMatrixWorld();
    }
}

std::vector<int64_t> World::movingParts() const {
    std::vector<int64_t> ids;
    for (const MovingBox& m : movers_) ids.push_back(m.id);
    return ids;
}

void World::moveSpawn() {
    // There is no marker when showSpawn is off or before the last part has been loaded.
    if (!marker) return;
    const Vec3& s = map().spawn;
    // Raised by slightly more than half the marker's thickness of 0.15, which keeps its underside
    // just clear of a floor at spawn height.
    marker->position = {float(s[0]), float(s[1] + 0.08), float(s[2])};
    marker->updateMatrixWorld();
}

}  // namespace Engine
