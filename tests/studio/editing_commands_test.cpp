// The editing commands on a document and world without widgets.
#include "editing_fixture.h"
#include "engine/game_file.h"
#include "studio/editor/editing_commands.h"

#include "engine/camera_pose.h"

#include <gtest/gtest.h>

using namespace Studio;
using EditingTest::box;
using EditingTest::Editing;

namespace {

struct Commands : Editing {
    FlyCamera fly;
    EditingCommands commands{doc, editing, fly, "tile"};
    std::vector<std::string> toasts;

    explicit Commands(Engine::Map map) : Editing(std::move(map)) {
        doc.toast = [this](const std::string& t) { toasts.push_back(t); };
        aim(fly);
        // After every change: no record in a folder that does not exist, and
        // the world, brought up to date part by part, shows what a fresh
        // load of the map would.
        auto load = doc.refreshViews;
        doc.refreshViews = [this, load](const MapChanged& changed) {
            load(changed);
            for (const Engine::Part& p : doc.map().parts) broken += p.f != 0 && !doc.folder(p.f);
            for (const Engine::Folder& f : doc.map().folders) broken += f.f != 0 && !doc.folder(f.f);
            checkWorld();
        };
    }
    ~Commands() { EXPECT_EQ(broken, 0) << "a command left a record in a folder that does not exist"; }
    int broken = 0;

    void checkWorld() {
        Engine::RendererBundle freshView = Engine::createRenderer();
        Engine::World fresh(*freshView.scene, std::make_shared<Engine::PartMaterials>(registries), {.showSpawn = true});
        fresh.load(doc.map(), true);
        ASSERT_EQ(world.meshes.size(), fresh.meshes.size());
        for (const auto& [id, want] : fresh.meshes) {
            ASSERT_TRUE(world.meshes.count(id)) << "no mesh for part " << id;
            const Engine::Render::Mesh& got = *world.meshes.at(id);
            EXPECT_EQ(got.position, want->position) << id;
            EXPECT_EQ(got.scale, want->scale) << id;
            EXPECT_EQ(got.quaternion, want->quaternion) << id;
            ASSERT_EQ(got.materials.size(), want->materials.size()) << id;
            for (size_t k = 0; k < got.materials.size(); ++k) {
                EXPECT_EQ(got.materials[k]->color, want->materials[k]->color) << id;
                EXPECT_EQ(bool(got.materials[k]->map), bool(want->materials[k]->map)) << id;
            }
            EXPECT_EQ(got.children().size(), want->children().size()) << "kind outline of " << id;
        }
        auto sorted = [](std::vector<Engine::AxisBox> boxes) {
            auto key = [](const Engine::AxisBox& b) { return std::tuple(b.minX, b.maxX, b.minY, b.maxY, b.minZ, b.maxZ); };
            std::sort(boxes.begin(), boxes.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
            return boxes;
        };
        EXPECT_EQ(sorted(world.solids), sorted(fresh.solids));
        EXPECT_EQ(world.turned.size(), fresh.turned.size());
        if (world.marker) {
            EXPECT_EQ(world.marker->position, fresh.marker->position);
        }
    }
    void aim(const FlyCamera& pose) {
        fly = pose;
        Engine::applyPose(view, fly.pose());
    }
    const Engine::Folder& folder(int64_t id) { return *doc.folder(id); }
};

// Workspace: part 1; folder 10 holding parts 2 and 3 and the empty folder 11.
Engine::Map tree() {
    Engine::Map map;
    map.folders = {{10, "Box", 0}, {11, "Empty", 10}};
    map.parts = {box(1, {0, 0.6, 0}, {4, 1.2, 2}), box(2, {10, 0.6, 0}, {2, 1.2, 2}, 10),
                 box(3, {10, 2.4, 0}, {2, 2.4, 2}, 10)};
    return map;
}

FlyCamera looking(glm::dvec3 pos, double yaw, double pitch) {
    FlyCamera fly;
    fly.pos = pos;
    fly.yaw = yaw;
    fly.pitch = pitch;
    return fly;
}

}  // namespace

TEST(InsertPart, LandsWhereTheViewsCentreLooks) {
    Commands c(tree());
    c.editing.step = 1;
    c.aim(looking({30.3, 40, -29.6}, 0, -1.5));  // down at the plate
    c.commands.insertPart();
    const Engine::Part& onPlate = c.doc.map().parts.back();
    EXPECT_EQ(onPlate.id, 12);
    EXPECT_EQ(onPlate.p[1], 0.6) << "on the plate exactly: no tail that moves carry along";
    EXPECT_EQ(onPlate.p[0], std::round(onPlate.p[0]));
    EXPECT_EQ(onPlate.p[2], std::round(onPlate.p[2]));
    EXPECT_NEAR(onPlate.p[0], 30.3, 0.6);
    EXPECT_EQ(onPlate.s, (Engine::Vec3{4, 1.2, 2}));
    EXPECT_EQ(onPlate.t, "tile");
    EXPECT_EQ(onPlate.c, Engine::DEFAULT_COLOR);
    EXPECT_EQ(c.doc.sel, (std::vector<SelId>{12}));
    EXPECT_EQ(c.doc.undoStack.size(), 1u);

    // The sky: 20 studs ahead, its height on the step too.
    c.doc.setSelection({});
    c.aim(looking({0, 0.7, 100}, 0, 0.2));
    c.commands.insertPart();
    glm::dvec3 ahead = c.fly.pos + c.fly.lookDir() * 20.0;
    EXPECT_EQ(c.doc.map().parts.back().p[1], snapToStep(ahead.y, 1));
    // Off the plate looking down and away: 20 ahead is below 0.6, so 0.6.
    c.doc.setSelection({});
    c.aim(looking({0, 1, 100}, std::numbers::pi, -0.1));
    c.commands.insertPart();
    EXPECT_EQ(c.doc.map().parts.back().p[1], 0.6);

    // The +x side of part 1 (x 2): the new part's centre 2 studs out, its
    // bottom level with part 1's.
    c.doc.setSelection({});
    c.editing.step = 0.001;
    c.aim(looking({5, 0.7, 0.5}, std::numbers::pi / 2, 0));  // along -x at the side
    c.commands.insertPart();
    const Engine::Part& beside = c.doc.map().parts.back();
    EXPECT_EQ(beside.p[0], 4);
    EXPECT_EQ(beside.p[1], 0.6);
}

// With a part selected, a new part goes against it: on its top, then beside
// it where the top is taken, then on top of what covers it; never into a
// part, and always at clean heights.
TEST(InsertPart, AgainstTheSelectedPart) {
    Commands c(tree());
    const Engine::Vec3 expected[] = {{0, 1.8, 0}, {4, 0.6, 0}, {-4, 0.6, 0}, {0, 0.6, 2}, {0, 0.6, -2}, {0, 3, 0}};
    for (const Engine::Vec3& at : expected) {
        c.doc.setSelection({1});
        c.commands.insertPart();
        const Engine::Part made = c.doc.map().parts.back();
        EXPECT_EQ(made.p, at);
        const Bounds mine = EditorDocument::partBox(made);
        for (const Engine::Part& other : c.doc.map().parts) {
            if (other.id == made.id) continue;
            const Bounds o = EditorDocument::partBox(other);
            const bool overlap = mine.min.x < o.max.x - 1e-9 && mine.max.x > o.min.x + 1e-9 && mine.min.y < o.max.y - 1e-9 &&
                                 mine.max.y > o.min.y + 1e-9 && mine.min.z < o.max.z - 1e-9 && mine.max.z > o.min.z + 1e-9;
            EXPECT_FALSE(overlap) << "part " << made.id << " into " << other.id;
        }
    }
    // A staircase by the Part button alone: each new step on the last.
    Commands stairs(tree());
    stairs.doc.setSelection({3});  // part 3: its top at 3.6
    stairs.commands.insertPart();
    EXPECT_EQ(stairs.doc.map().parts.back().p[1], 4.2);
    stairs.commands.insertPart();  // the new one is selected: on it
    EXPECT_EQ(stairs.doc.map().parts.back().p[1], 5.4);
}

// Against anchors unlike the new part: larger, raised above the plate,
// taller, turned out of the way on its top and sides one by one (down to a
// z side); the last part chosen is the anchor; a sunk anchor never puts the
// new part below the plate, and a covered one never sends it to a roof
// elsewhere.
TEST(InsertPart, AgainstAnchorsOfEveryShape) {
    // Anchor 1: 6 x 2 x 4 with its bottom at 4, its centre at (10, 5, 10).
    const Engine::Part anchor = box(1, {10, 5, 10}, {6, 2, 4});
    const Engine::Part onTop = box(2, {10, 6.6, 10}, {4, 1.2, 2}), plusX = box(3, {15, 4.6, 10}, {4, 1.2, 2}),
                       minusX = box(4, {5, 4.6, 10}, {4, 1.2, 2}), plusZ = box(5, {10, 4.6, 13}, {4, 1.2, 2});
    struct Case {
        const char* what;
        std::vector<Engine::Part> parts;
        std::vector<SelId> selected;
        Engine::Vec3 expected;
    } cases[] = {
        {"on its top", {anchor}, {1}, {10, 6.6, 10}},
        {"beside it, bottoms level", {anchor, onTop}, {1}, {15, 4.6, 10}},
        {"the other x side", {anchor, onTop, plusX}, {1}, {5, 4.6, 10}},
        {"the +z side", {anchor, onTop, plusX, minusX}, {1}, {10, 4.6, 13}},
        {"the -z side", {anchor, onTop, plusX, minusX, plusZ}, {1}, {10, 4.6, 7}},
        {"the last chosen of two", {anchor, box(9, {-20, 0.6, 0}, {4, 1.2, 2})}, {9, 1}, {10, 6.6, 10}},
        {"the last chosen of two, the other way", {anchor, box(9, {-20, 0.6, 0}, {4, 1.2, 2})}, {1, 9}, {-20, 1.8, 0}},
        // Sunk into the plate, its top taken: beside it the new part would
        // reach below the plate, so it goes on what covers the top.
        {"sunk, its top taken", {box(1, {0, 0.2, 0}, {4, 1.2, 2}), box(2, {0, 1.4, 0}, {4, 1.2, 2})}, {1}, {0, 2.6, 0}},
        // Covered all round, a roof high up right above it and others off
        // to the side: on the cover, in the room under the roof.
        {"covered, under a roof",
         {anchor, onTop, plusX, minusX, plusZ, box(6, {10, 4.6, 7}, {4, 1.2, 2}), box(7, {10, 40, 10}, {8, 1, 8}),
          box(8, {60, 9, 10}, {8, 6, 8}), box(9, {10, 9, 60}, {8, 6, 8})},
         {1},
         {10, 7.8, 10}},
    };
    for (const Case& k : cases) {
        Engine::Map map;
        map.parts = k.parts;
        Commands c(map);
        c.doc.setSelection(k.selected);
        c.commands.insertPart();
        const Engine::Part made = c.doc.map().parts.back();
        EXPECT_EQ(made.p, k.expected) << k.what;
        EXPECT_GE(made.p[1] - 0.6, -1e-9) << k.what;
    }
}

TEST(InsertPart, GoesIntoTheSelectedFolderOrThePartsFolder) {
    struct Case {
        std::vector<SelId> selected;
        int64_t folder;
    } cases[] = {{{10}, 10}, {{2}, 10}, {{1}, 0}, {{2, 3}, 0}, {{SPAWN, 11}, 11}, {{}, 0}};
    for (const Case& k : cases) {
        Commands c(tree());
        c.doc.setSelection(k.selected);
        EXPECT_EQ(c.commands.insertTarget(), k.folder);
        c.commands.insertPart();
        EXPECT_EQ(c.doc.map().parts.back().f, k.folder);
        c.commands.newFolder();  // the new part is selected now: into its folder
        EXPECT_EQ(c.doc.map().folders.back().f, k.folder);
    }
    Commands c(tree());
    c.commands.insertPart(11);
    EXPECT_EQ(c.doc.map().parts.back().f, 11);
    c.commands.newFolder(0);
    EXPECT_EQ(c.doc.map().folders.back().f, 0);
    EXPECT_EQ(c.doc.sel, (std::vector<SelId>{c.doc.map().folders.back().id}));
}

TEST(DeleteSelected, TakesEverythingInsideButNeverTheSpawn) {
    Commands c(tree());
    c.doc.setSelection({SPAWN});
    c.commands.deleteSelected();
    EXPECT_TRUE(c.doc.undoStack.empty());
    c.doc.setSelection({10, SPAWN});
    c.commands.deleteSelected();
    EXPECT_EQ(c.doc.map().parts.size(), 1u);
    EXPECT_TRUE(c.doc.map().folders.empty());
    EXPECT_TRUE(c.doc.sel.empty());
    EXPECT_EQ(c.doc.undoStack.size(), 1u);
}

TEST(CopyPaste, AFolderLandsOneGroupHeightUpWithItsTreeRebuilt) {
    Commands c(tree());
    c.doc.setSelection({10});
    c.commands.copy();
    EXPECT_EQ(c.toasts.back(), "Copied 2 parts");
    c.commands.paste();
    // Copies 12 (folder), 13 (empty folder), 14 and 15 (parts), in order.
    ASSERT_EQ(c.doc.map().folders.size(), 4u);
    EXPECT_EQ(c.folder(12).f, 0);
    EXPECT_EQ(c.folder(13).f, 12);
    EXPECT_EQ(c.part(14).f, 12);
    EXPECT_EQ(c.part(14).p[1], 0.6 + 3.6);  // the group is 3.6 high (0 to 3.6)
    EXPECT_EQ(c.part(15).p[1], 2.4 + 3.6);
    EXPECT_EQ(c.doc.sel, (std::vector<SelId>{12}));
    EXPECT_EQ(c.doc.undoStack.size(), 1u);

    // Into a folder row's folder.
    c.commands.paste(11);
    EXPECT_EQ(c.folder(16).f, 11);

    // Copying only an empty folder counts 0 parts.
    c.doc.setSelection({13});
    c.commands.copy();
    EXPECT_EQ(c.toasts.back(), "Copied 0 parts");
}

TEST(CopyPaste, APartGoesBackIntoItsFolderWhileItExists) {
    Commands c(tree());
    c.doc.setSelection({2});
    c.commands.copy();
    EXPECT_EQ(c.toasts.back(), "Copied 1 part");
    c.commands.paste();
    EXPECT_EQ(c.part(12).f, 10);
    EXPECT_EQ(c.part(12).p[1], 1.8);
    c.doc.setSelection({10});
    c.commands.deleteSelected();
    c.commands.paste();
    EXPECT_EQ(c.doc.map().parts.back().f, 0) << "its folder is gone: the Workspace";
}

TEST(Duplicate, LeavesTheClipboardAsItWas) {
    Commands c(tree());
    c.doc.setSelection({});
    c.commands.duplicate();
    EXPECT_TRUE(c.doc.undoStack.empty());
    c.doc.setSelection({1});
    c.commands.copy();
    c.doc.setSelection({3});
    c.commands.duplicate();
    EXPECT_EQ(c.doc.map().parts.back().s, (Engine::Vec3{2, 2.4, 2}));
    EXPECT_EQ(c.doc.map().parts.back().p[1], 4.8);
    c.commands.paste();
    EXPECT_EQ(c.doc.map().parts.back().s, (Engine::Vec3{4, 1.2, 2})) << "the first copy is pasted";
}

TEST(Group, TheNewFolderStaysReachable) {
    struct Case {
        std::vector<SelId> selected;
        int64_t parent;
    } cases[] = {
        {{2, 1}, 10},   // two folders: where the first was
        {{1, 2}, 0},
        {{2, 10}, 0},   // part 2 lies in selected folder 10, which moves in: 10's parent
        {{11, 10}, 0},
    };
    for (const Case& k : cases) {
        Commands c(tree());
        c.doc.setSelection(k.selected);
        c.commands.group();
        const Engine::Folder& made = c.doc.map().folders.back();
        EXPECT_EQ(made.f, k.parent);
        EXPECT_EQ(c.doc.sel, (std::vector<SelId>{made.id}));
        for (SelId id : k.selected) EXPECT_EQ(c.doc.isFolder(id) ? c.folder(id).f : c.part(id).f, made.id);
        // Every folder still reaches the Workspace.
        for (const Engine::Folder& f : c.doc.map().folders) {
            int64_t up = f.f;
            for (int steps = 0; up != 0 && steps < 10; ++steps) up = c.folder(up).f;
            EXPECT_EQ(up, 0) << "folder " << f.id << " is in a loop";
        }
    }
}

TEST(Ungroup, MovesTheContentsUpAndSelectsThem) {
    Commands c(tree());
    c.doc.setSelection({10});
    c.commands.ungroup();
    EXPECT_FALSE(c.doc.folder(10));
    EXPECT_EQ(c.folder(11).f, 0);
    EXPECT_EQ(c.part(2).f, 0);
    EXPECT_EQ(c.doc.sel, (std::vector<SelId>{11, 2, 3}));
    // Both levels in one command: what moved out of the inner one and was
    // ungrouped later is gone from the selection.
    Commands d(tree());
    d.doc.setSelection({10, 11});
    d.commands.ungroup();
    EXPECT_TRUE(d.doc.map().folders.empty());
    EXPECT_EQ(d.doc.sel, (std::vector<SelId>{2, 3}));
    EXPECT_EQ(d.doc.undoStack.size(), 1u);
}

TEST(MoveInto, RefusesLoopsAndOpensTheTarget) {
    Commands c(tree());
    c.commands.moveInto({10}, 11);
    EXPECT_EQ(c.toasts.back(), "A folder can't go inside itself");
    EXPECT_TRUE(c.doc.undoStack.empty());
    c.doc.collapsed.insert(11);
    c.commands.moveInto({1, 99}, 11);
    EXPECT_EQ(c.part(1).f, 11);
    EXPECT_FALSE(c.doc.collapsed.count(11));
    c.commands.moveInto({1}, 11);  // already there: no entry
    EXPECT_EQ(c.doc.undoStack.size(), 1u);
}

TEST(RotateSelection, QuarterTurnsAboutTheSelectionsCentre) {
    Commands c(tree());
    c.doc.setSelection({1});
    c.commands.rotateSelection(1, 1);
    EXPECT_EQ(c.part(1).p, (Engine::Vec3{0, 0.6, 0}));
    EXPECT_EQ(c.part(1).r, (Engine::Vec3{0, 90, 0}));
    // Two parts side by side along x end side by side along z.
    Engine::Map map;
    map.parts = {box(1, {-2, 0.6, 0}, {4, 1.2, 2}), box(2, {2, 0.6, 0}, {4, 1.2, 2})};
    Commands d(map);
    d.doc.setSelection({1, 2, SPAWN});
    d.commands.rotateSelection(1, 1);
    EXPECT_EQ(d.part(1).p, (Engine::Vec3{0, 0.6, 2}));
    EXPECT_EQ(d.part(2).p, (Engine::Vec3{0, 0.6, -2}));
    EXPECT_EQ(d.doc.map().spawn, (Engine::Vec3{0, 0, 0}));
    EXPECT_EQ(d.doc.undoStack.size(), 1u);
    d.doc.setSelection({SPAWN});
    d.commands.rotateSelection(0, 1);
    EXPECT_EQ(d.doc.undoStack.size(), 1u) << "the spawn alone is never turned";
}

TEST(FolderLimit, CommandsThatWouldPassItChangeNothing) {
    Engine::Map map = tree();
    for (int64_t i = 0; map.folders.size() < Engine::FOLDER_LIMIT; ++i) map.folders.push_back({100 + i, "F", 0});
    Commands c(map);
    c.doc.setSelection({1});
    c.commands.group();
    c.commands.newFolder();
    c.doc.setSelection({10});
    c.commands.duplicate();
    EXPECT_EQ(c.doc.map().folders.size(), Engine::FOLDER_LIMIT);
    EXPECT_TRUE(c.doc.undoStack.empty());
    EXPECT_EQ(c.toasts.back(), "A game can have at most 1000 folders");
}

// Targets named when a command was chosen may be gone when it runs (a menu
// left open across a Delete): the Workspace takes what they would have.
TEST(Targets, AFolderThatIsGoneIsNoTarget) {
    Commands c(tree());
    c.doc.setSelection({1});
    c.commands.copy();
    c.commands.insertPart(99);
    EXPECT_EQ(c.doc.map().parts.back().f, 0);
    c.commands.newFolder(1);  // a part's id is no folder either
    EXPECT_EQ(c.doc.map().folders.back().f, 0);
    c.commands.paste(99);
    EXPECT_EQ(c.doc.map().parts.back().f, 0);
    const size_t entries = c.doc.undoStack.size();
    c.commands.moveInto({1}, 99);
    EXPECT_EQ(c.doc.undoStack.size(), entries);
    c.commands.newFolder(11);  // one that exists is used
    EXPECT_EQ(c.doc.map().folders.back().f, 11);
}

// A part's motion goes wherever the part goes: copied and pasted,
// duplicated, grouped, undone and done again, and into a game file and out.
TEST(Motions, TravelWithTheirParts) {
    Engine::Map map = tree();
    map.parts[0].m = Engine::Motion{.kind = Engine::Motion::Kind::Move, .move = {1.5, 0, -3}, .period = 2.5};
    map.parts[1].m = Engine::Motion{.kind = Engine::Motion::Kind::Spin, .spin = -120};
    Commands c(map);
    const int64_t first = c.doc.map().parts[0].id, second = c.doc.map().parts[1].id;
    const std::optional<Engine::Motion> move = c.part(first).m, spin = c.part(second).m;
    c.doc.setSelection({first, second});
    c.commands.copy();
    c.commands.paste();
    const size_t n = c.doc.map().parts.size();
    EXPECT_EQ(c.doc.map().parts[n - 2].m, move);
    EXPECT_EQ(c.doc.map().parts[n - 1].m, spin);
    c.doc.setSelection({second});
    c.commands.duplicate();
    EXPECT_EQ(c.doc.map().parts.back().m, spin);
    c.doc.setSelection({first, second});
    c.commands.group();
    EXPECT_EQ(c.part(first).m, move);
    EXPECT_EQ(c.part(second).m, spin);
    c.doc.change([&] { c.doc.editPart(first).m.reset(); });
    EXPECT_FALSE(c.part(first).m);
    c.doc.undo();
    EXPECT_EQ(c.part(first).m, move);
    c.doc.redo();
    EXPECT_FALSE(c.part(first).m);
    const std::optional<Engine::GameFile> file = Engine::readGameFile(Engine::fileText("Moves", c.doc.map()));
    ASSERT_TRUE(file);
    EXPECT_EQ(file->map.parts, c.doc.map().parts);
    EXPECT_EQ(file->map.parts[n - 1].m, spin);
}
