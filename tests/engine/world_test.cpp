#include "engine/world.h"

#include <gtest/gtest.h>

using Engine::Json;

namespace {

// A 2 x 2 grey picture stands in for the tile texture.
const char* TILE = "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAD0lEQVR4nGP4DwYMDWAAAElPCPveuh0tAAAAAElFTkSuQmCC";

Engine::Registries withTile() {
    Engine::Registries r;
    r.TEXTURES.set("tile", TILE);
    return r;
}

Engine::Part part(int64_t id, Engine::Vec3 p, Engine::Vec3 s, Engine::Vec3 r = {0, 0, 0}, std::string t = "tile") {
    Engine::Part out;
    out.id = id;
    out.p = p;
    out.s = s;
    out.r = r;
    out.t = std::move(t);
    return out;
}

class WorldTest : public ::testing::Test {
protected:
    Engine::Registries registries = withTile();
    std::shared_ptr<Engine::PartMaterials> materials = std::make_shared<Engine::PartMaterials>(registries);
    Engine::Render::Scene scene;
    Engine::World world{scene, materials, {}};
};

void expectBox(const Engine::AxisBox& b, double minX, double maxX, double minY, double maxY, double minZ, double maxZ) {
    EXPECT_NEAR(b.minX, minX, 1e-9);
    EXPECT_NEAR(b.maxX, maxX, 1e-9);
    EXPECT_NEAR(b.minY, minY, 1e-9);
    EXPECT_NEAR(b.maxY, maxY, 1e-9);
    EXPECT_NEAR(b.minZ, minZ, 1e-9);
    EXPECT_NEAR(b.maxZ, maxZ, 1e-9);
}

TEST_F(WorldTest, CollisionListsSortPartsByTheirTurns) {
    Engine::Map map;
    map.parts = {
        part(1, {0, 0, 0}, {4, 1, 2}, {0, 90, 0}),
        part(2, {10, 0.5, 0}, {4, 1, 2}, {0, 45, 0}),
        part(3, {0, 5, 0}, {2, 2, 2}, {0, 90.00005, 0}),
        part(4, {0, 9, 0}, {2, 2, 2}, {0, 90.0001, 0}),
        part(5, {20, 1, 20}, {1, 2, 3}),
    };
    world.load(map, true);

    ASSERT_EQ(world.solids.size(), 4u);
    expectBox(world.solids[0], -80, 80, -1, 0, -80, 80);  // the baseplate first
    expectBox(world.solids[1], -1, 1, -0.5, 0.5, -2, 2);   // width and depth swapped by the quarter turn
    expectBox(world.solids[3], 19.5, 20.5, 0, 2, 18.5, 21.5);
    ASSERT_EQ(world.turned.size(), 2u);
    const Engine::TurnedBox& t = world.turned[0];
    double ext = (2 + 1) * std::sqrt(0.5);  // |cos45| * 2 + |sin45| * 1
    EXPECT_NEAR(t.minX, 10 - ext, 1e-9);
    EXPECT_NEAR(t.maxZ, ext, 1e-9);
    EXPECT_NEAR(t.minY, 0, 1e-9);
    EXPECT_EQ(t.e, (Engine::Vec3{2, 0.5, 1}));
    EXPECT_NEAR(world.turned[1].c[1], 9, 1e-12);  // 0.0001 degrees off counts as turned

    // Tags carry the same boxes.
    const Engine::MeshTag* tag = Engine::meshTag(*world.meshes.at(1));
    ASSERT_TRUE(tag);
    EXPECT_EQ(tag->kind, "part");
    EXPECT_EQ(tag->id, 1);
    EXPECT_EQ(std::get<Engine::AxisBox>(tag->box), world.solids[1]);
    EXPECT_TRUE(std::holds_alternative<Engine::TurnedBox>(Engine::meshTag(*world.meshes.at(2))->box));
    const Engine::MeshTag* base = Engine::meshTag(*world.group->children().front());
    EXPECT_EQ(base->kind, "base");
    EXPECT_EQ(std::get<Engine::AxisBox>(base->box), world.solids[0]);

    // A map without parts: the baseplate alone.
    world.load(Engine::Map{}, true);
    EXPECT_EQ(world.solids.size(), 1u);
    EXPECT_TRUE(world.turned.empty());
    EXPECT_EQ(world.group->children().size(), 1u);
}

TEST_F(WorldTest, TurnedBoxUsesTheMapsOrientationOrder) {
    // R = Rx(90) Ry(90): the box's own x (Ry first turns it to -z, then Rx to +y).
    Engine::TurnedBox b = Engine::turnedBox(part(1, {0, 0, 0}, {4, 2, 2}, {90, 90, 0}));
    EXPECT_NEAR(b.u[0][0], 0, 1e-12);
    EXPECT_NEAR(b.u[0][1], 1, 1e-12);
    EXPECT_NEAR(b.u[0][2], 0, 1e-12);
    EXPECT_NEAR(b.maxY, 2, 1e-12);
    EXPECT_NEAR(b.maxX, 1, 1e-12);
}

TEST_F(WorldTest, UpdateAndRemoveKeepListsAndMeshesInStep) {
    Engine::Map map;
    map.parts = {part(1, {0, 1, 0}, {1, 1, 1}), part(2, {5, 1, 0}, {1, 1, 1}), part(3, {9, 1, 0}, {2, 2, 2}, {0, 30, 0})};
    world.load(map, true);

    world.removePart(42);  // unknown: nothing happens
    EXPECT_EQ(world.solids.size(), 3u);
    EXPECT_EQ(world.group->children().size(), 4u);

    Engine::Part moved = map.parts[0];
    moved.p = {0, 3, 0};
    Engine::Render::Mesh* mesh = world.meshes.at(1);
    EXPECT_EQ(world.updatePart(moved), mesh);  // in place: the same mesh, its box where it was
    EXPECT_EQ(mesh->position, glm::vec3(0, 3, 0));
    EXPECT_EQ(std::get<Engine::AxisBox>(Engine::meshTag(*mesh)->box).minY, 2.5);
    expectBox(world.solids[1], -0.5, 0.5, 2.5, 3.5, -0.5, 0.5);
    expectBox(world.solids[2], 4.5, 5.5, 0.5, 1.5, -0.5, 0.5);
    EXPECT_EQ(world.group->children().size(), 4u);
    Engine::Part leaning = moved;
    leaning.r = {0, 20, 0};  // now turned: from solids to turned
    world.updatePart(leaning);
    EXPECT_EQ(world.solids.size(), 2u);
    EXPECT_EQ(world.turned.size(), 2u);
    EXPECT_NE(world.meshes.at(1)->quaternion, glm::quat(1, 0, 0, 0));
    world.updatePart(moved);  // and back
    EXPECT_EQ(world.meshes.at(1)->quaternion, glm::quat(1, 0, 0, 0));
    expectBox(world.solids.back(), -0.5, 0.5, 2.5, 3.5, -0.5, 0.5);

    world.updatePart(part(7, {0, 0, 9}, {1, 1, 1}));  // not shown yet: added
    EXPECT_TRUE(world.meshes.count(7));
    EXPECT_EQ(world.solids.size(), 4u);

    world.updatePart(part(3, {9, 1, 0}, {2, 2, 2}));  // straightened: moves from turned to solids
    EXPECT_TRUE(world.turned.empty());
    EXPECT_EQ(world.solids.size(), 5u);

    world.removePart(2);
    EXPECT_FALSE(world.meshes.count(2));
    EXPECT_EQ(world.solids.size(), 4u);
    EXPECT_EQ(world.group->children().size(), 4u);  // the baseplate and parts 1, 3 and 7
    EXPECT_EQ(world.map().parts.size(), 3u);  // the caller's map is the caller's
}

// A big world is freed on another thread when the next map loads: what the
// new world shows and finds is the new map's alone, at once, with the
// materials it shares with the old one still whole.
TEST_F(WorldTest, ReloadingABigWorldLeavesNothingOfTheOld) {
    Engine::Map big;
    for (int i = 0; i < 12000; ++i)
        big.parts.push_back(part(i + 1, {double(i % 100), 1, double(i / 100)}, {1, 1, 1}, {0, double(i % 3) * 10, 0},
                                 i % 2 ? "tile" : ""));
    Engine::Map small;
    small.parts = {part(5, {3, 1, 3}, {2, 2, 2})};
    for (int round = 0; round < 3; ++round) {
        world.load(big, true);
        ASSERT_EQ(world.meshes.size(), big.parts.size());
        world.load(small, true);
        ASSERT_EQ(world.meshes.size(), 1u);
        EXPECT_EQ(world.group->children().size(), 2u);  // the baseplate and part 5
        EXPECT_EQ(world.solids.size(), 2u);
        EXPECT_TRUE(world.turned.empty());
        EXPECT_EQ(world.meshes.at(5)->position, glm::vec3(3, 1, 3));
        EXPECT_TRUE(world.meshes.at(5)->materials == materials->faceMaterials(small.parts[0].c, "tile", {2, 2, 2}));
    }
    world.load(big, true);  // and destroyed with the fixture while the last is freed
}

TEST_F(WorldTest, CachesShareTexturesAndMaterialsByRoundedRepeats) {
    auto a = materials->texture("tile", 1.2345, 1);
    ASSERT_TRUE(a);
    EXPECT_FLOAT_EQ(a->repeatCount.x, 1.235f);
    EXPECT_TRUE(a->repeat);
    EXPECT_TRUE(a->magNearest);
    EXPECT_EQ(a->anisotropy, 4);
    EXPECT_EQ(materials->texture("tile", 4, 2), materials->texture("tile", 4.0001, 2));
    EXPECT_NE(materials->texture("tile", 4, 2), materials->texture("tile", 4.001, 2));
    EXPECT_FALSE(materials->texture("nothing", 1, 1));
    EXPECT_FALSE(materials->texture("", 1, 1));

    // Face repeats: sides (d, h), caps (w, d), ends (w, h).
    auto faces = materials->faceMaterials(0xd01012, "tile", {4, 1.2, 2});
    ASSERT_EQ(faces.size(), 6u);
    EXPECT_EQ(faces[0], faces[1]);
    EXPECT_FLOAT_EQ(faces[0]->map->repeatCount.x, 2);
    EXPECT_FLOAT_EQ(faces[0]->map->repeatCount.y, 1.2f);
    EXPECT_FLOAT_EQ(faces[2]->map->repeatCount.x, 4);
    EXPECT_FLOAT_EQ(faces[2]->map->repeatCount.y, 2);
    EXPECT_FLOAT_EQ(faces[4]->map->repeatCount.y, 1.2f);
    EXPECT_TRUE(faces[0]->polygonOffset);

    // Untextured or unknown textures: one plain material on all faces.
    auto plain = materials->faceMaterials(0xd01012, "marble", {4, 1.2, 2});
    EXPECT_EQ(plain[0], plain[5]);
    EXPECT_FALSE(plain[0]->map);
    EXPECT_EQ(plain[0], materials->faceMaterials(0xd01012, "", {1, 1, 1})[3]);

    // Reloading builds no new material.
    Engine::Map map;
    map.parts = {part(1, {0, 1, 0}, {4, 1.2, 2}), part(2, {5, 1, 0}, {4, 1.2, 2})};
    world.load(map, true);
    size_t count = materials->materialCount();
    world.load(map, true);
    EXPECT_EQ(materials->materialCount(), count);
    EXPECT_EQ(world.meshes.at(1)->materials, world.meshes.at(2)->materials);
}

TEST(WorldWithoutRegistry, DrawsEverythingPlain) {
    Engine::Registries none;
    auto materials = std::make_shared<Engine::PartMaterials>(none);
    Engine::Render::Scene scene;
    Engine::World world(scene, materials, {});
    EXPECT_TRUE(Engine::textureNames(none).empty());
    Engine::Map map;
    map.parts = {part(1, {0, 1, 0}, {1, 1, 1})};
    world.load(map, true);
    const auto& base = static_cast<const Engine::Render::Mesh&>(*world.group->children().front());
    EXPECT_FALSE(base.materials[2]->map);
    EXPECT_EQ(base.materials[2]->color, Engine::Render::colorFromHex(0x3fae49));
    EXPECT_FALSE(world.meshes.at(1)->materials[0]->map);
}

TEST_F(WorldTest, LoadingLegacyAndReadyMaps) {
    auto legacy = std::get<Json>(Engine::parseJson(R"({"name":"Old","spawn":[1,2,3],"bricks":[[2,1.2,-4,4,1.2,2,"blue"]]})"));
    const Engine::Map& shown = world.load(legacy);
    EXPECT_EQ(shown.name, "Old");
    ASSERT_EQ(shown.parts.size(), 1u);
    EXPECT_EQ(shown.parts[0].c, 0x0057a8u);
    EXPECT_TRUE(world.meshes.count(shown.parts[0].id));
    EXPECT_EQ(&world.map(), &shown);

    Engine::Map mine;
    mine.parts = {part(0, {0, 0, 0}, {1, 1, 1})};  // id 0: not normalized
    const Engine::Map& kept = world.load(mine, true);
    EXPECT_EQ(&kept, &mine);  // the very record the caller holds

    const Engine::Map& copy = world.load(mine, false);
    EXPECT_NE(&copy, &mine);
    EXPECT_EQ(copy.parts[0].id, 1);  // normalized

    EXPECT_FALSE(world.marker);  // no spawn marker unless asked
    const size_t objects = scene.children().size();
    world.moveSpawn();  // and moving the spawn makes none
    EXPECT_FALSE(world.marker);
    EXPECT_EQ(scene.children().size(), objects);
}

TEST_F(WorldTest, SpawnMarkerFollowsTheMap) {
    Engine::World studio(scene, materials, {.showSpawn = true});
    Engine::Map map;
    map.spawn = {3, 0.4, -2};
    studio.load(map, true);
    ASSERT_TRUE(studio.marker);
    EXPECT_EQ(Engine::meshTag(*studio.marker)->kind, "marker");
    EXPECT_NEAR(studio.marker->position.y, 0.48f, 1e-6);
    const Engine::Render::Material& look = *studio.marker->materials[0];
    EXPECT_EQ(look.kind, Engine::Render::Material::Kind::Unlit);
    EXPECT_TRUE(look.transparent);
    EXPECT_FLOAT_EQ(look.opacity, 0.7f);
    EXPECT_FALSE(studio.marker->castShadow);
    map.spawn = {5, 1, 5};
    studio.moveSpawn();
    EXPECT_FLOAT_EQ(studio.marker->position.x, 5);
    EXPECT_NEAR(studio.marker->position.y, 1.08f, 1e-6);
    studio.clear();
    EXPECT_FALSE(studio.marker);
    EXPECT_EQ(studio.map().spawn, map.spawn);  // clear keeps the map
}

TEST(RendererBundle, SunFollowsItsAimPoint) {
    Engine::RendererBundle view = Engine::createRenderer();
    view.followSun({10, 0, -5});
    EXPECT_EQ(view.sun->position, glm::vec3(40, 60, 15));
    EXPECT_EQ(view.sun->target, glm::vec3(10, 0, -5));
    view.setSize(1600, 800);
    EXPECT_FLOAT_EQ(view.camera->aspect, 2);
    EXPECT_TRUE(view.scene->fog.enabled);
    EXPECT_FLOAT_EQ(view.scene->fog.near, 110);
    EXPECT_FLOAT_EQ(view.scene->fog.far, 300);
}

TEST(Round3, HalvesGoUp) {
    const std::pair<double, double> cases[] = {{1.2345, 1.235}, {4.0001, 4}, {-1.2345, -1.234}, {0.0005, 0.001}, {2.5e-4, 0}};
    for (const auto& [in, out] : cases) EXPECT_DOUBLE_EQ(Engine::round3(in), out) << in;
}

}  // namespace

// A stored part too large for floats to place is drawn within a million
// studs, so the view shows what its shadow shows; it collides as stored.
TEST_F(WorldTest, HugePartsAreDrawnWithinReach) {
    Engine::Map map;
    map.parts = {part(1, {8, 0.6, 6}, {4, 1e23, 2}), part(2, {1e23, 0.6, -1e23}, {4, 1.2, 2})};
    world.load(map, true);
    const Engine::Render::Mesh& tall = *world.meshes.at(1);
    EXPECT_EQ(tall.scale, glm::vec3(4, 1e6f, 2));
    EXPECT_EQ(tall.position, glm::vec3(8, 0.6f, 6));
    EXPECT_EQ(world.meshes.at(2)->position, glm::vec3(1e6f, 0.6f, -1e6f));
    ASSERT_EQ(world.solids.size(), 3u);
    EXPECT_EQ(world.solids[1].maxY, 0.6 + 5e22);
}

// Parts with a motion are drawn where they are at the world clock, each by
// its own mesh; their collision boxes stay at rest, and an edit or a removal
// keeps the list of them right.
TEST_F(WorldTest, MovingPartsAreDrawnAtTheClock) {
    Engine::Map map;
    map.parts = {part(1, {0, 1, 0}, {4, 1, 2}), part(2, {10, 1, 0}, {4, 1, 2}), part(3, {-10, 1, 0}, {4, 1, 2}, {0, 90, 0})};
    map.parts[0].m = Engine::Motion{.kind = Engine::Motion::Kind::Move, .move = {0, 3, -6}, .period = 2};
    map.parts[2].m = Engine::Motion{.kind = Engine::Motion::Kind::Spin, .spin = 90};
    world.load(map, true);
    EXPECT_EQ(world.movingParts(), (std::vector<int64_t>{1, 3}));
    const std::vector<Engine::AxisBox> atRest = world.solids;

    world.showMotionAt(1.0);  // half the move's period: at its far end; the spinner a quarter on
    EXPECT_EQ(world.meshes.at(1)->position, glm::vec3(0, 4, -6));
    EXPECT_EQ(world.meshes.at(2)->position, glm::vec3(10, 1, 0));
    // The spinner's own x (turned a quarter about y at rest, to -z) is
    // turned a quarter more about the world's y: to -x.
    const glm::vec3 ownX = glm::normalize(glm::vec3(world.meshes.at(3)->matrixWorld()[0]));
    EXPECT_NEAR(ownX.x, -1, 1e-6);
    EXPECT_NEAR(ownX.z, 0, 1e-6);
    EXPECT_EQ(world.meshes.at(3)->position, glm::vec3(-10, 1, 0));
    EXPECT_EQ(world.solids, atRest);

    world.showMotionAt(0.5);  // a quarter period: half way out
    EXPECT_EQ(world.meshes.at(1)->position, glm::vec3(0, 2.5, -3));

    // Still now: back at rest, and no longer moved; gone: no longer listed.
    Engine::Part still = map.parts[0];
    still.m.reset();
    world.updatePart(still);
    world.showMotionAt(1.0);
    EXPECT_EQ(world.meshes.at(1)->position, glm::vec3(0, 1, 0));
    EXPECT_EQ(world.movingParts(), (std::vector<int64_t>{3}));
    world.removePart(3);
    EXPECT_TRUE(world.movingParts().empty());
    world.showMotionAt(2.0);  // touches no removed mesh (the sanitizer build would say)
}
