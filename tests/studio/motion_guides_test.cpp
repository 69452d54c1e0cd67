// The motion guides in build mode (a move's line and far outline, a spin's
// arrow in its sense) and the far end dragged as a handle with the Move
// tool, through a real camera without widgets.
#include "editing_fixture.h"
#include "engine/motion.h"
#include "studio/editor/motion_guides.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace Studio;
using EditingTest::box;
using EditingTest::Editing;

namespace {

Engine::Part moving(Engine::Part part, Engine::Motion motion) {
    part.m = motion;
    return part;
}

const Engine::Motion LIFT{.kind = Engine::Motion::Kind::Move, .move = {0, 0, 8}, .period = 4};

Engine::Map twoMovers(double spin) {
    Engine::Map map;
    map.parts = {moving(box(1, {0, 0.5, 0}, {4, 1, 4}), LIFT), box(2, {-10, 0.5, 0}, {2, 1, 2}),
                 moving(box(3, {10, 0.5, 0}, {6, 1, 1}, 0, {0, 30, 0}), {.kind = Engine::Motion::Kind::Spin, .spin = spin})};
    return map;
}

}  // namespace

TEST(MotionGuides, AMovesPathAndOutlineAndASpinsArrow) {
    for (double spin : {45.0, -45.0}) {
        Editing e(twoMovers(spin));
        MotionGuides guides(e.overlay);
        guides.update(e.world.movers(), true);
        ASSERT_TRUE(guides.shown());
        ASSERT_EQ(guides.drawnFor().size(), 2u);
        const auto& points = guides.lines().geometry->positions;
        // The move: its line, then its box's twelve edges at the far end.
        ASSERT_EQ(points.size(), 2 + 24 + 2 * (40 + 2));
        EXPECT_EQ(points[0], glm::vec3(0, 0.5, 0));
        EXPECT_EQ(points[1], glm::vec3(0, 0.5, 8));
        for (size_t i = 2; i < 26; ++i) {
            EXPECT_EQ(std::abs(points[i].x), 2.0f) << i;
            EXPECT_TRUE(points[i].y == 0 || points[i].y == 1) << i;
            EXPECT_TRUE(points[i].z == 6 || points[i].z == 10) << i;
        }
        // The spin: an arc round the part over its top, going its way.
        const std::vector<glm::dvec3> arrow = spinArrow(Engine::movingBox(e.part(3)));
        const Engine::TurnedBox turned = Engine::turnedBox(e.part(3));
        const double top = turned.maxY + 0.4;
        for (const glm::dvec3& p : std::vector(arrow.begin(), arrow.end() - 3)) {
            EXPECT_EQ(p.y, top);
            EXPECT_GT(std::hypot(p.x - 10, p.z), std::max(turned.maxX - 10, turned.maxZ));
        }
        // The part turns (x, 0) toward (0, -x) at a positive speed: so
        // does the arrow from its start.
        EXPECT_LT(arrow[1].z * (spin > 0 ? 1 : -1), 0);
        EXPECT_EQ(arrow[arrow.size() - 2], arrow[arrow.size() - 4]);  // the head's strokes meet at the tip
        // Moved parts are drawn again; others change nothing.
        const auto drawn = guides.lines().geometry;
        e.doc.change([&] { e.doc.editPart(2).p = {-12, 0.5, 0}; });
        guides.update(e.world.movers(), true);
        EXPECT_EQ(guides.lines().geometry, drawn);
        e.doc.change([&] { e.doc.editPart(1).m->move = {3, 0, 0}; });
        guides.update(e.world.movers(), false);
        EXPECT_NE(guides.lines().geometry, drawn);
        // The line goes to the new far end, and none to the old one.
        const auto& now = guides.lines().geometry->positions;
        EXPECT_EQ(std::count(now.begin(), now.end(), glm::vec3(3, 0.5, 0)), 1);
        EXPECT_EQ(std::count(now.begin(), now.end(), glm::vec3(0, 0.5, 8)), 0);
        EXPECT_FALSE(guides.shown());  // not in a test
    }
}

// The far end dragged with the Move tool: whole steps over its level, one
// undo entry, the rules kept; with another tool it is no handle.
TEST(MotionGuides, TheFarEndIsAHandle) {
    Editing e(twoMovers(45));
    e.lookAt({0, 30, 4}, {0, 0, 4.001f});  // from above
    e.doc.setSelection({1});
    e.updateHandles(Tool::Select);
    const glm::dvec2 end = e.pixel({1.5, 1, 9.5});  // on the far end's top, off the handles
    e.editing.setMouse(end.x, end.y);
    EXPECT_FALSE(e.editing.moveEndUnderMouse());
    e.updateHandles(Tool::Move);
    e.editing.setMouse(end.x, end.y);
    ASSERT_EQ(e.editing.moveEndUnderMouse(), std::optional<int64_t>(1));
    struct Case {
        glm::dvec3 to;  // where the pointer goes, on the far end's level
        double step;
        Engine::Vec3 move;
    } cases[] = {
        {{1.5 + 3.4, 0.5, 9.5 - 2.2}, 1, {3, 0, 6}},
        {{1.5 + 3.4, 0.5, 9.5 - 2.2}, 0.2, {3.4, 0, 5.8}},
        {{1.5 - 200, 0.5, 9.5}, 1, {0, 0, 8}},  // past the reach a move may have: left where it was
    };
    for (const Case& c : cases) {
        e.editing.step = c.step;
        const size_t entries = e.doc.undoStack.size();
        e.editing.press(end.x, end.y, {});
        ASSERT_TRUE(e.editing.dragging());
        const glm::dvec2 to = e.pixel(c.to);
        e.editing.move(to.x, to.y);
        e.editing.release(to.x, to.y, true, true);
        EXPECT_EQ(e.part(1).m->move, c.move);
        EXPECT_EQ(e.part(1).p, (Engine::Vec3{0, 0.5, 0}));  // the part itself stays
        EXPECT_EQ(e.doc.undoStack.size(), entries + (c.move == LIFT.move ? 0 : 1));
        e.doc.reset(twoMovers(45));
        e.doc.setSelection({1});
    }
}
