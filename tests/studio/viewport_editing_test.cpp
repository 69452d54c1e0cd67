// Picking, clicks, the marquee and surface drags through a real camera and
// world, without widgets: presses, moves and releases in view pixels.
#include "editing_fixture.h"

#include <gtest/gtest.h>

using namespace Studio;
using EditingTest::box;
using EditingTest::Editing;

namespace {

Engine::Map parkMap() {
    Engine::Map map;
    map.folders = {{20, "Outer", 0}, {21, "Inner", 20}};
    map.parts = {
        box(1, {0, 0.6, 0}, {2, 1.2, 2}),                // on the plate, 1.2 high
        box(2, {8, 1.2, 0}, {4, 2.4, 4}),                // its top at 2.4
        box(3, {-8, 0.5, 4}, {1, 1, 1}, 21),             // two folders deep
        box(4, {40, 0.5, -40}, {0.05, 0.05, 0.05}),      // smaller than a pixel from afar
    };
    map.spawn = {-4, 0, -6};
    return map;
}

struct Gesture {
    Editing& e;
    void click(glm::dvec2 at, Modifiers mods = {}) {
        e.editing.press(at.x, at.y, mods);
        e.editing.release(at.x, at.y, true, true);
    }
    // A surface drag counts from where the mouse is when it starts, 6 px
    // from the press: the mouse goes 7 px toward the end first.
    void drag(glm::dvec2 from, glm::dvec2 to, Modifiers mods = {}) {
        e.editing.press(from.x, from.y, mods);
        glm::dvec2 first = from + glm::normalize(to - from) * 7.0;
        e.editing.move(first.x, first.y);
        e.editing.move(to.x, to.y);
        e.editing.release(to.x, to.y, true, true);
    }
};

}  // namespace

TEST(ViewClicks, SelectToggleAndClear) {
    Editing e(parkMap());
    Gesture g{e};
    glm::dvec2 one = e.pixel({0, 1.2, 0}), two = e.pixel({8, 2.4, 0}), plate = e.pixel({-30, 0, 30});
    g.click(one);
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{1}));
    EXPECT_EQ(e.doc.lastClicked, 1);
    g.click(two, {.ctrl = true});
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{1, 2}));
    g.click(one, {.shift = true});  // Shift toggles too
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{2}));
    g.click(plate, {.ctrl = true});  // with Ctrl the plate changes nothing
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{2}));
    g.click(plate);
    EXPECT_TRUE(e.doc.sel.empty());
    g.click(e.pixel({-4, 0.15, -6}), {.alt = true});  // the spawn marker; Alt means nothing there
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{SPAWN}));
}

TEST(ViewClicks, AltTakesTheOutermostFolder) {
    Editing e(parkMap());
    Gesture g{e};
    g.click(e.pixel({-8, 1, 4}), {.alt = true});
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{20}));
    g.click(e.pixel({0, 1.2, 0}), {.alt = true});  // in the Workspace: the part itself
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{1}));
    g.click(e.pixel({-8, 1, 4}));
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{3}));
    EXPECT_EQ(e.editing.topFolderOf(21), 20);
    EXPECT_EQ(e.editing.topFolderOf(999), 999);
}

TEST(ViewClicks, TheBaseplateHidesWhatIsBehindIt) {
    Editing e(parkMap());
    e.lookAt({0.5f, -10, 0.5f}, {0, 0.6f, 0});  // from under the plate, up at part 1
    glm::dvec2 at = e.pixel({0, 0.6, 0});
    e.editing.setMouse(at.x, at.y);
    EXPECT_EQ(e.editing.pickWorld(), std::nullopt);
    Gesture{e}.click(at);
    EXPECT_TRUE(e.doc.sel.empty());
    e.lookAt({0.5f, 10, 0.5f}, {0, 0.6f, 0});  // from above it is there
    at = e.pixel({0, 0.6, 0});
    e.editing.setMouse(at.x, at.y);
    EXPECT_EQ(e.editing.pickWorld(), SelId(1));
}

TEST(SurfaceDrag, FivePixelsClickSevenPixelsDrag) {
    // Exactly 6 px is neither: no drag starts (more than 6 does) and the
    // release is no click (less than 6 is).
    struct Case {
        double distance;
        bool drags;
        std::vector<SelId> sel;
    } cases[] = {{5, false, {2, 1}}, {6, false, {2}}, {7, true, {2, 1}}};
    for (const Case& c : cases) {
        Editing e(parkMap());
        e.doc.setSelection({2});
        glm::dvec2 at = e.pixel({0, 1.2, 0});
        e.editing.press(at.x, at.y, {.ctrl = true});
        e.editing.move(at.x, at.y + c.distance);
        EXPECT_EQ(e.editing.dragging(), c.drags) << c.distance;
        e.editing.release(at.x, at.y + c.distance, true, true);
        // The drag added part 1 at its start; the click toggled it in.
        EXPECT_EQ(e.doc.sel, c.sel) << c.distance;
        EXPECT_TRUE(e.doc.undoStack.empty()) << "nothing moved yet";
    }
}

// Steps count from where the part was, not from the world's grid.
TEST(SurfaceDrag, StepsCountFromTheDragStart) {
    Engine::Map map = parkMap();
    map.parts.push_back(box(5, {-12.3, 0.6, 10.7}, {1, 1.2, 1}));
    Editing e(map);
    Gesture g{e};
    g.drag(e.pixel({-12.3, 1.2, 10.7}), e.pixel({-3.2, 0, 15.9}));
    const Engine::Part& moved = e.part(5);
    EXPECT_NE(moved.p[0], -12.3);
    EXPECT_NEAR(moved.p[0] + 12.3, std::round(moved.p[0] + 12.3), 1e-9) << moved.p[0];
    EXPECT_NEAR(moved.p[2] - 10.7, std::round(moved.p[2] - 10.7), 1e-9) << moved.p[2];
    EXPECT_EQ(moved.p[1], 0.6);
}

TEST(SurfaceDrag, LandsOnATopInWholeSteps) {
    Editing e(parkMap());
    Gesture g{e};
    g.drag(e.pixel({0, 1.2, 0}), e.pixel({8.3, 2.4, 0.2}));
    const Engine::Part& moved = e.part(1);
    EXPECT_EQ(moved.p[1], 3.0) << "its bottom on the top at 2.4";
    EXPECT_EQ(moved.p[0], std::round(moved.p[0]));
    EXPECT_EQ(moved.p[2], std::round(moved.p[2]));
    EXPECT_GE(moved.p[0], 7);
    ASSERT_EQ(e.doc.undoStack.size(), 1u);
    ASSERT_EQ(e.doc.undoStack[0].parts.changed.size(), 1u) << "the entry holds the moved part alone";
    EXPECT_EQ(e.doc.undoStack[0].parts.changed[0].first.p, (Engine::Vec3{0, 0.6, 0}));
    // The world shows it where it went.
    EXPECT_EQ(e.world.meshes.at(1)->position.y, 3.0f);
}

// A part standing on another, dragged toward the camera and past the other's
// edge: over the lower part's top it stays on that top; once the pointer's
// ray meets the lower part's side (hidden behind the dragged part) it comes
// down that wall to the plate, rather than hanging at its old height; on
// the plate it stands on the plate. The end positions, exactly.
TEST(SurfaceDrag, PastTheEdgeOfWhatItStoodOnItComesDown) {
    struct Case {
        double along;  // studs toward the camera, as the pointer sees it on the part's top
        const char* under;
        Engine::Vec3 end;
    } cases[] = {
        {2.0, "the lower top", {0, 1.8, 1}},
        {3.0, "the lower part's side", {0, 0.6, 2}},
        {3.5, "the lower part's side", {0, 0.6, 2}},
        {5.5, "the plate", {-1, 0.6, 3}},
    };
    for (const Case& c : cases) {
        Engine::Map map;
        map.parts = {box(10, {0, 0.6, 0}, {4, 1.2, 2}), box(11, {0, 1.8, 0}, {4, 1.2, 2})};
        Editing e(map);
        Gesture{e}.drag(e.pixel({0, 2.4, 0}), e.pixel({0, 2.4, c.along}));
        EXPECT_EQ(e.part(11).p, c.end) << c.under;
        EXPECT_EQ(e.part(10).p, (Engine::Vec3{0, 0.6, 0}));
    }
}

TEST(SurfaceDrag, ACtrlPressAddsThePartAndMovesTheWholeSelection) {
    Editing e(parkMap());
    e.doc.setSelection({2});
    glm::dvec2 from = e.pixel({0, 1.2, 0});
    Gesture{e}.drag(from, e.pixel({-10, 0, 10}), {.ctrl = true});
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{2, 1}));
    EXPECT_NE(e.part(1).p[0], 0);
    EXPECT_EQ(e.part(2).p[0] - 8, e.part(1).p[0]) << "both by the same whole steps";
    EXPECT_EQ(e.doc.undoStack.size(), 1u);
}

TEST(SurfaceDrag, BackToTheStartLeavesNoUndoEntry) {
    Editing e(parkMap());
    glm::dvec2 from = e.pixel({0, 1.2, 0});
    e.editing.press(from.x, from.y, {});
    e.editing.move(from.x + 7, from.y);  // the drag starts here
    e.editing.move(from.x + 60, from.y);
    EXPECT_NE(e.part(1).p[0], 0);
    e.editing.move(from.x + 7, from.y);
    e.editing.release(from.x + 7, from.y, true, true);
    EXPECT_EQ(e.part(1).p, (Engine::Vec3{0, 0.6, 0}));
    EXPECT_TRUE(e.doc.undoStack.empty());
}

TEST(SurfaceDrag, PartsDeletedDuringTheDragArePassedOver) {
    Editing e(parkMap());
    e.doc.setSelection({1, 2});
    glm::dvec2 from = e.pixel({0, 1.2, 0});
    e.editing.press(from.x, from.y, {});
    e.editing.move(from.x + 40, from.y);  // the drag starts here
    e.editing.move(from.x + 60, from.y);
    ASSERT_NE(e.part(1).p[0], 0);
    const Engine::Map atStart = parkMap();
    e.doc.change([&] { e.doc.removeRecords({1}); });  // part 1 goes
    e.editing.move(from.x + 80, from.y);
    e.editing.release(from.x + 80, from.y, true, true);
    EXPECT_FALSE(e.doc.part(1));
    EXPECT_NE(e.part(2).p[0], 8);
    // The drag so far, the deletion, the rest of the drag: undone one by one
    // back to the start.
    ASSERT_EQ(e.doc.undoStack.size(), 3u);
    for (int i = 0; i < 3; ++i) e.doc.undo();
    EXPECT_EQ(e.doc.map(), atStart);
}

TEST(Marquee, SelectsCentresInsideEdgesIncluded) {
    Editing e(parkMap());
    // A part right behind part 1 as the camera sees it, and one behind the camera.
    glm::dvec3 eye(e.view.camera->position), one(0, 0.6, 0);
    e.doc.change([&] {
        e.doc.addPart(box(5, {Engine::round3(one.x + (one.x - eye.x) * 0.3), 0.6,
                              Engine::round3(one.z + (one.z - eye.z) * 0.3)}, {1, 1, 1}));
        glm::dvec3 behind = eye - (one - eye) * 0.5;
        e.doc.addPart(box(6, {behind.x, behind.y, behind.z}, {1, 1, 1}));
    });
    e.doc.setSelection({20, SPAWN});
    glm::dvec2 c = e.pixel(one);
    glm::dvec2 hidden = e.pixel(glm::dvec3(e.part(5).p[0], 0.6, e.part(5).p[2]));
    glm::dvec2 lo = glm::min(c, hidden) - 20.0, hi = glm::max(c, hidden) + 20.0;
    Gesture{e}.drag(lo, hi);
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{1, 5})) << "hidden centres count; folders, the spawn and what is behind "
                                                        "the camera never do";
    // Edges included: a rectangle whose left edge runs through a centre.
    glm::dvec2 tiny = e.pixel({40, 0.5, -40});
    Gesture{e}.drag(tiny - glm::dvec2(0, 10), tiny + glm::dvec2(30, 20), {.shift = true});
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{1, 5, 4})) << "Shift adds";
    Gesture{e}.drag(tiny - glm::dvec2(0.001, 10), tiny + glm::dvec2(-30, 20));
    EXPECT_TRUE(e.doc.sel.empty()) << "just left of it";
    EXPECT_EQ(e.doc.undoStack.size(), 1u) << "only the insert above changed the map";
}

TEST(Marquee, SixPixelsOrItIsAClick) {
    Editing e(parkMap());
    glm::dvec2 tiny = e.pixel({40, 0.5, -40});
    e.doc.setSelection({1});
    Gesture{e}.drag(tiny - 2.0, tiny + 2.0);  // 4 x 4: 8 px
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{4}));
    e.doc.setSelection({1});
    Gesture{e}.drag(tiny - 1.0, tiny + glm::dvec2(1, 2));  // 2 x 3: a click on the plate
    EXPECT_TRUE(e.doc.sel.empty());
    // While drawn, the rectangle shows only past 6 px.
    glm::dvec2 at = tiny + 10.0;
    e.editing.press(at.x, at.y, {});
    e.editing.move(at.x + 2, at.y + 3);
    EXPECT_FALSE(e.editing.marqueeRect());
    e.editing.move(at.x - 4, at.y + 3);
    auto rect = e.editing.marqueeRect();
    ASSERT_TRUE(rect);
    EXPECT_EQ(*rect, (std::array<double, 4>{at.x - 4, at.y, 4, 3}));
    e.editing.release(at.x - 4, at.y + 3, true, true);
    EXPECT_FALSE(e.editing.marquee());
}

TEST(HandleGesture, OneUndoEntryPerDragNoneWhenBackAtTheStart) {
    Editing e(parkMap());
    e.doc.setSelection({1});
    e.look({0, 10, 20}, 0, -0.45f);
    e.updateHandles(Tool::Move);
    double s = e.handles.handleScale();
    glm::dvec3 tip(1 + 0.3 * s + 1.65 * s, 0.6, 0);  // the x+ arrow's cone
    glm::dvec2 at = e.pixel(tip);
    e.editing.press(at.x, at.y, {});
    ASSERT_TRUE(e.editing.dragging());
    glm::dvec2 further = e.pixel(tip + glm::dvec3(2, 0, 0));
    e.editing.move(further.x, further.y);
    EXPECT_EQ(e.part(1).p[0], 2);
    e.editing.move(at.x, at.y);
    e.editing.release(at.x, at.y, true, true);
    EXPECT_TRUE(e.doc.undoStack.empty());
    EXPECT_EQ(e.doc.sel, (std::vector<SelId>{1})) << "a handle press selects nothing";

    e.editing.press(at.x, at.y, {});
    e.editing.move(further.x, further.y);
    e.editing.release(further.x, further.y, false, true);  // released outside the view: still the end
    EXPECT_EQ(e.doc.undoStack.size(), 1u);
    EXPECT_EQ(e.part(1).p[0], 2);
    EXPECT_FALSE(e.editing.busy());
}

// The label a move drag shows: per axis, signed, at the map's 3 decimals
// (a sum's last bits and a negative zero never show).
TEST(MoveLabel, SaysEachAxisSignedInStuds) {
    struct Case {
        glm::dvec3 moved;
        const char* text;
    } cases[] = {
        {{2, 0, -1.2}, "x +2 \u00B7 y 0 \u00B7 z \u22121.2 studs"},
        {{0.1 + 0.2, -0.0004, 1e-9}, "x +0.3 \u00B7 y 0 \u00B7 z 0 studs"},
        {{-0.0, 12.345, -160}, "x 0 \u00B7 y +12.345 \u00B7 z \u2212160 studs"},
    };
    for (const Case& c : cases) EXPECT_EQ(movedText(c.moved), c.text);
}
