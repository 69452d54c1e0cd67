// The world: a map drawn on the 160 x 160 baseplate, and at the same time the
// two collision lists the character reads. Straight parts (and parts turned
// only by quarter turns) become axis boxes in `solids`, after the baseplate's;
// parts turned by other angles become turned boxes in `turned`.
//
// Every mesh in `group` carries a MeshTag: "base" (the baseplate), "part"
// (with the part's id and its box) or "marker" (the spawn marker).
#pragma once

#include "engine/map.h"
#include "engine/registries.h"
#include "engine/render/camera.h"
#include "engine/render/lights.h"
#include "engine/render/object3d.h"

#include <future>
#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

namespace Engine {

// The view's fog: clear nearer than FOG_NEAR studs, all sky at FOG_FAR.
inline constexpr double FOG_NEAR = 110, FOG_FAR = 300;

struct AxisBox {
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;
    bool operator==(const AxisBox&) const = default;
};

struct TurnedBox {
    Vec3 c{0, 0, 0};                        // centre
    Vec3 e{0, 0, 0};                        // half sizes
    std::array<Vec3, 3> u{};                // the part's own x, y, z directions (unit)
    double minX = 0, maxX = 0, minY = 0, maxY = 0, minZ = 0, maxZ = 0;  // enclosing axis box
    bool operator==(const TurnedBox&) const = default;
};

// A part with a motion as the character meets it: its box at rest, its
// motion, and the axis box it sweeps through over a whole period or turn
// (engine/motion.h says where it is at a clock).
struct MovingBox {
    int64_t id = 0;
    TurnedBox rest;
    Motion motion;
    AxisBox reach;
    bool operator==(const MovingBox&) const = default;
};

// The orientation matrix R = Rx(a) Ry(b) Rz(c) of angles in degrees, as
// columns: the box's own x, y and z directions in world coordinates.
std::array<Vec3, 3> orientationColumns(const Vec3& degrees);
TurnedBox turnedBox(const Part& part);
// Sets the enclosing axis box of a turned box from its centre, sizes and axes.
void enclose(TurnedBox& box);

struct MeshTag {
    std::string kind;   // "base", "part" or "marker"
    int64_t id = 0;     // parts
    std::variant<std::monostate, AxisBox, TurnedBox> box;
};
const MeshTag* meshTag(const Render::Object3D& object);

// Rounds to 3 decimals with halves toward +infinity (JavaScript's
// Math.round(x * 1000) / 1000).
double round3(double x);
// The same to 2 decimals (Math.round(x * 100) / 100).
double round2(double x);
// JavaScript's Math.round: the nearest whole number, halves toward +infinity.
double roundHalfUp(double x);

// The colour that marks a part's kind ("kill" red, "checkpoint" blue,
// "finish" gold), in the 3D view and the Explorer.
uint32_t kindColor(std::string_view kind);

// The engine-wide caches of decoded images, tiled textures and part
// materials, and the one unit cube. Never emptied.
class PartMaterials {
public:
    explicit PartMaterials(const Registries& registries);

    std::shared_ptr<const Render::Image> image(const std::string& name);
    // Repeats are rounded to 3 decimals for the key. No image: no texture.
    std::shared_ptr<Render::Texture> texture(const std::string& name, double rx, double ry);
    std::shared_ptr<Render::Material> material(uint32_t color, const std::string& texture, double rx, double ry);
    // The six face materials (+x, -x, +y, -y, +z, -z) of a part.
    std::vector<std::shared_ptr<Render::Material>> faceMaterials(uint32_t color, const std::string& texture,
                                                                 const Vec3& size);
    const std::shared_ptr<Render::Geometry>& unitCube() const { return unitCube_; }
    // The outline a part with a kind wears: box edges in the kind's colour.
    const std::shared_ptr<Render::Geometry>& kindEdges() const { return kindEdges_; }
    std::shared_ptr<Render::Material> kindLook(const std::string& kind);

    size_t textureCount() const { return textures_.size(); }
    size_t materialCount() const { return materials_.size(); }

private:
    const Registries& registries_;
    std::shared_ptr<Render::Geometry> unitCube_;
    std::shared_ptr<Render::Geometry> kindEdges_;
    std::unordered_map<std::string, std::shared_ptr<Render::Material>> kindLooks_;
    std::unordered_map<std::string, std::shared_ptr<const Render::Image>> images_;
    std::map<std::tuple<std::string, double, double>, std::shared_ptr<Render::Texture>> textures_;
    std::map<std::tuple<uint32_t, std::string, double, double>, std::shared_ptr<Render::Material>> materials_;
    // One batch key for each colour and picture: parts of any size draw
    // together, each with its own repeats.
    std::map<std::pair<uint32_t, std::string>, std::unique_ptr<char>> batches_;
};

// The view bundle: scene with sky and fog, camera, hemisphere light and the
// shadow-casting sun. The drawing itself is the GL renderer's, made where a
// GL context exists.
struct RendererBundle {
    std::unique_ptr<Render::Scene> scene;
    std::unique_ptr<Render::PerspectiveCamera> camera;
    Render::HemisphereLight* hemisphere = nullptr;  // in the scene
    Render::DirectionalLight* sun = nullptr;        // in the scene

    // Places the sun at p + (30, 60, 20), aimed at p.
    void followSun(const glm::vec3& p);
    // Sets the camera's aspect from a view size in pixels.
    void setSize(int width, int height);
};

RendererBundle createRenderer();

class World {
public:
    struct Options {
        bool showSpawn = false;
    };

    World(Render::Scene& scene, std::shared_ptr<PartMaterials> materials, Options options);
    ~World();

    Render::Scene& scene;
    Render::Group* group;     // the baseplate, one mesh per part and the marker
    bool showSpawn;
    std::vector<AxisBox> solids;
    std::vector<TurnedBox> turned;
    std::unordered_map<int64_t, Render::Mesh*> meshes;
    Render::Mesh* base = nullptr;
    Render::Mesh* marker = nullptr;
    // The part that owns each entry of `solids` and `turned` (0: the baseplate).
    const std::vector<int64_t>& solidOwners() const { return solidIds_; }
    const std::vector<int64_t>& turnedOwners() const { return turnedIds_; }

    // Shows a map. A ready map is used as it is and kept by reference (the
    // caller keeps it alive); any other value is normalized into the world's
    // own copy. Returns the map in use.
    const Map& load(const Map& map, bool ready);
    const Map& load(const Json& value);
    const Map& map() const { return map_ ? *map_ : ownMap_; }
    // The same load of a ready map in steps, so that a big map does not hold
    // up its caller: `startLoad` shows the baseplate, each `loadSome` up to
    // `count` more parts in map order, and the spawn marker with the last.
    // True once everything is shown. The map must not change meanwhile.
    void startLoad(const Map& map);
    bool loadSome(size_t count);
    size_t partsShown() const { return next_; }

    void clear();
    Render::Mesh* addPart(const Part& part);
    void removePart(int64_t id);
    // Removes many parts in one pass over the world's lists.
    void removeParts(const std::vector<int64_t>& ids);
    Render::Mesh* updatePart(const Part& part);
    void moveSpawn();
    // False once parts were added, removed or changed after the load: the
    // lists then hold the same boxes, perhaps in another order than a fresh
    // load of the same map would give.
    bool asLoaded() const { return asLoaded_; }
    void resetCoins() {}
    void updateCoins() {}

    // Draws the parts with a motion where they are at the world clock
    // `seconds` (engine/motion.h): each moves its own mesh, and nothing else
    // is touched. Their collision boxes stay those of the parts at rest.
    void showMotionAt(double seconds);
    // The parts with a motion, in the order they were added.
    std::vector<int64_t> movingParts() const;
    // The same parts as they collide, in the same order. Their entries in
    // `solids` and `turned` stay at rest, for the editor's picking: the
    // character skips those (movingOwned) and meets these at its clock.
    const std::vector<MovingBox>& movers() const { return movers_; }
    bool movingOwned(int64_t id) const { return movingIds_.count(id) > 0; }

    PartMaterials& materials() { return *materials_; }
    // Counts changes to `solids` and `turned`, so that readers can tell when
    // to rebuild what they derive from them.
    uint64_t version() const { return version_; }

private:
    void build();
    void startBuild();
    std::variant<AxisBox, TurnedBox> shapeMesh(Render::Mesh& mesh, const Part& part);

    std::shared_ptr<PartMaterials> materials_;
    const Map* map_ = nullptr;  // the caller's ready map, else nullptr
    Map ownMap_;
    std::vector<int64_t> solidIds_;   // owner of each solids entry (0: the baseplate)
    std::vector<int64_t> turnedIds_;
    struct BoxAt {
        bool turned;
        size_t index;
    };
    std::unordered_map<int64_t, BoxAt> boxAt_;  // each part's collision box
    // The parts with a motion: as they collide, and side by side how each
    // is drawn (its mesh and its own turn).
    struct MovingLook {
        Render::Mesh* mesh;
        Vec3 r;
    };
    std::vector<MovingBox> movers_;
    std::vector<MovingLook> moverLooks_;
    std::unordered_set<int64_t> movingIds_;
    void addMoving(const Part& part, Render::Mesh* mesh);
    // Forgets the moving parts whose ids `gone` names.
    template <typename Gone>
    void dropMoving(Gone gone);
    uint64_t version_ = 0;
    bool asLoaded_ = true;
    bool building_ = false;
    size_t next_ = 0;      // parts of the map shown so far
    bool loaded_ = true;   // false while a load in steps goes on
    // The parts of a big world cleared last, being destroyed on another
    // thread (waited for before the next such clear and on destruction).
    std::future<void> disposal_;
};

}  // namespace Engine
