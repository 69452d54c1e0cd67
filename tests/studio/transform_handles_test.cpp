// The transform handles' arithmetic: placement and size on screen, the step
// snapping of move and scale drags, ring turns, and how orientations are
// stored.
#include "editing_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace Studio;
using EditingTest::box;
using EditingTest::Editing;

namespace {

// Checks the transform handles without a window: each test builds a small map, selects parts, and
// drives the handle functions with rays made by arithmetic instead of a mouse. Drag tests go
// through startHandleDrag, which may yield no drag, and then dragHandle, which writes the result
// into the document. acrossAxis and ontoRing make rays whose answer is known beforehand, so the
// expected numbers can be worked out by hand. The last tests cover how turns become stored angles
// and how near to an axis a ray may run.
constexpr double PI = std::numbers::pi;

Engine::Map mapOf(std::vector<Engine::Part> parts) {
    Engine::Map map;
    map.parts = std::move(parts);
    return map;
}

// A ray that crosses the axis line through `c` at right angles, `t` along it.
MouseRay acrossAxis(glm::dvec3 c, int axis, double t) {
    // The offset is at right angles to the axis, and the ray runs back along it, so it meets the
    // axis exactly at c plus t. The difference between two such rays is then the exact length of a
    // drag along the axis.
    glm::dvec3 off = AXES[size_t((axis + 1) % 3)] * 10.0 + AXES[size_t((axis + 2) % 3)] * 10.0;
    return {c + AXES[size_t(axis)] * t + off, -glm::normalize(off)};
}

// A ray straight down the ring's axis onto the point at `degrees` on it.
MouseRay ontoRing(glm::dvec3 c, int axis, double degrees) {
    // The two directions follow the axis in cyclic order, so growing degrees are a positive turn
    // about it. For the y ring, 0 degrees lies on +z and 90 on +x.
    glm::dvec3 u = AXES[size_t((axis + 1) % 3)], v = AXES[size_t((axis + 2) % 3)];
    double a = degrees * PI / 180;
    glm::dvec3 point = c + (u * std::cos(a) + v * std::sin(a)) * 3.0;
    return {point + AXES[size_t(axis)] * 10.0, -AXES[size_t(axis)]};
}

void expectSameTurn(const Engine::Part& a, const Engine::Part& b, double tolerance) {
    // Local axes are compared, not the angles, because one orientation can be written in several
    // ways: {0, 180, 0} and {180, 0, 180} are the same turn.
    auto x = localAxes(a), y = localAxes(b);
    for (size_t k = 0; k < 3; ++k)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(x[k][c], y[k][c], tolerance) << "axis " << k;
}

Engine::Part turned(Engine::Vec3 r) { return box(1, {0, 0, 0}, {1, 1, 1}, 0, r); }

}  // namespace

TEST(StepFields, ValuesAreClampedOrFallBack) {
    // Text that gives no positive finite number falls back to 1 for the step and 15 for the turn.
    // A positive number out of range goes to the nearest limit instead: 0.001 to 100 for the step,
    // 0.01 to 180 for the turn. So "0" gives 1, but "0.0001" gives 0.001.
    struct Case {
        const char* text;
        double step, turn;
    } cases[] = {{"2.5", 2.5, 2.5}, {"0", 1, 15},     {"-3", 1, 15},     {"abc", 1, 15},   {"", 1, 15},
                 {"500", 100, 180}, {"0.0001", 0.001, 0.01}, {"inf", 1, 15}, {"nan", 1, 15}, {" 7 ", 7, 7}};
    for (const Case& c : cases) {
        EXPECT_EQ(stepValue(c.text), c.step) << c.text;
        EXPECT_EQ(rotStepValue(c.text), c.turn) << c.text;
    }
}

TEST(Handles, ShowOnlyForTheToolAndKeepTheirSizeOnScreen) {
    Editing e(mapOf({box(1, {0, 0.6, 0}, {4, 1.2, 2})}));
    e.doc.setSelection({1});
    e.updateHandles(Tool::Select);
    EXPECT_FALSE(e.handles.shown());

    // 20 studs from the centre: 0.9; 2 studs: the least, 0.15.
    for (auto [distance, scale] : {std::pair{20.0, 0.9}, std::pair{2.0, 0.15}}) {
        e.look({0, 0.6f, float(distance)}, 0, 0);
        e.updateHandles(Tool::Move);
        ASSERT_TRUE(e.handles.shown());
        // Index 0 is the x+ arrow and index 3 the y- one, so the arrows go axis by axis, plus
        // before minus. At scale 0.9 this one starts at 2 + 0.27 = 2.27.
        EXPECT_NEAR(e.handles.handleScale(), scale, 1e-6);
        // The x+ arrow starts 0.3 s outside the box's +x face.
        EXPECT_NEAR(e.handles.handles()[0]->position.x, 2 + 0.3 * scale, 1e-5);
        EXPECT_NEAR(e.handles.handles()[3]->position.y, 0.6 - 0.6 - 0.3 * scale, 1e-5);  // y- under the bottom
    }
    for (Tool tool : {Tool::Move, Tool::Scale, Tool::Rotate}) {
        e.updateHandles(tool);
        int shown = 0;
        // Counts the visible handles of all three tools together, so handles left over from the
        // tool before would show up as too many.
        for (auto* h : e.handles.handles()) shown += h->visible;
        EXPECT_EQ(shown, tool == Tool::Rotate ? 3 : 6);
    }

    // The spawn alone: only the move arrows.
    e.doc.setSelection({SPAWN});
    for (Tool tool : {Tool::Move, Tool::Scale, Tool::Rotate}) {
        e.updateHandles(tool);
        EXPECT_EQ(e.handles.shown(), tool == Tool::Move);
    }
    // Not in test mode.
    e.handles.update(e.doc, Tool::Move, false, {0, 0, 20});
    EXPECT_FALSE(e.handles.shown());
}

TEST(Handles, ScaleDotsFollowASinglePartsOwnSides) {
    Editing e(mapOf({box(1, {0, 0.6, 0}, {4, 1.2, 2}, 0, {0, 45, 0}), box(2, {10, 0.5, 0}, {1, 1, 1})}));
    e.look({0, 0.6f, 20}, 0, 0);
    e.doc.setSelection({1});
    e.updateHandles(Tool::Scale);
    double s = e.handles.handleScale();
    double h = std::sqrt(0.5);
    glm::vec3 xPlus = e.handles.handles()[6]->position;  // the x+ dot
    // Turned 45 degrees about y, the part's own x axis points along (h, 0, -h). The dot sits 0.6 s
    // beyond the face, which is 2 from the centre, so both offsets are h times 2 + 0.6 s.
    EXPECT_NEAR(xPlus.x, h * (2 + 0.6 * s), 1e-5);
    EXPECT_NEAR(xPlus.z, -h * (2 + 0.6 * s), 1e-5);
    EXPECT_NEAR(xPlus.y, 0.6, 1e-5);

    // Two parts: the world axes around both.
    e.doc.setSelection({1, 2});
    e.updateHandles(Tool::Scale);
    auto b = *e.doc.selectionBounds();
    // The scale must be read again: the handles now sit around two parts, at another distance from
    // the camera.
    s = e.handles.handleScale();
    xPlus = e.handles.handles()[6]->position;
    EXPECT_NEAR(xPlus.x, b.max.x + 0.6 * s, 1e-5);
    EXPECT_NEAR(xPlus.z, b.center().z, 1e-5);
}

TEST(HandleDrag, MovesInWholeStepsFromTheDragStart) {
    // The drag's length is rounded to the nearest whole step: 0.9 with step 0.25 is 3.6 steps, so
    // 4 steps or 1 stud; 2.4 with step 5 is 0.48 of a step, so nothing moves.
    struct Case {
        double step, along, moved;
    } cases[] = {{1, 2.6, 3}, {1, 0.4, 0}, {1, -1.6, -2}, {0.25, 0.9, 1}, {0.001, 0.1234, 0.123}, {5, 2.4, 0}};
    for (const Case& c : cases) {
        Editing e(mapOf({box(1, {0.3, 0.6, 0}, {4, 1.2, 2}), box(2, {5, 0.5, 5}, {1, 1, 1})}));
        e.doc.setSelection({1, 2});
        glm::dvec3 centre = e.doc.selectionBounds()->center();
        // The press is 0.2 off the centre, and the later ray adds the same 0.2, so only the way
        // from the press may count.
        auto drag = startHandleDrag(e.doc, {Tool::Move, 0, 1}, acrossAxis(centre, 0, 0.2));
        ASSERT_TRUE(drag);
        bool changed = dragHandle(*drag, e.doc, acrossAxis(centre, 0, 0.2 + c.along), c.step, 15, {});
        EXPECT_EQ(changed, c.moved != 0) << c.along;
        // The shift is snapped, not the position: a part at 0.3 moved by 3 lands on 3.3 and keeps
        // its offset from the grid, and so its distance to the other part.
        EXPECT_DOUBLE_EQ(e.part(1).p[0], Engine::round3(0.3 + c.moved)) << c.step << " " << c.along;
        EXPECT_DOUBLE_EQ(e.part(2).p[0], 5 + c.moved);
        EXPECT_EQ(e.part(1).p[1], 0.6);
    }
}

// The move arrows move the spawn too, alone or with parts, by whole steps.
TEST(HandleDrag, MoveArrowsMoveTheSpawn) {
    Engine::Map map = mapOf({box(1, {0.3, 0.6, 0}, {4, 1.2, 2})});
    map.spawn = {2.5, 0, -1};
    Editing e(map);
    e.doc.setSelection({SPAWN});
    glm::dvec3 centre = e.doc.selectionBounds()->center();
    auto drag = startHandleDrag(e.doc, {Tool::Move, 2, 1}, acrossAxis(centre, 2, 0));
    ASSERT_TRUE(drag);
    EXPECT_TRUE(dragHandle(*drag, e.doc, acrossAxis(centre, 2, 3.4), 1, 15, {}));
    EXPECT_EQ(e.doc.map().spawn, (Engine::Vec3{2.5, 0, 2}));
    e.doc.setSelection({SPAWN, 1});
    // The spawn has moved and a part has joined the selection, so the centre for the new rays is
    // taken afresh.
    centre = e.doc.selectionBounds()->center();
    drag = startHandleDrag(e.doc, {Tool::Move, 1, 1}, acrossAxis(centre, 1, 0));
    ASSERT_TRUE(drag);
    EXPECT_TRUE(dragHandle(*drag, e.doc, acrossAxis(centre, 1, 2.2), 1, 15, {}));
    EXPECT_EQ(e.doc.map().spawn, (Engine::Vec3{2.5, 2, 2}));
    EXPECT_EQ(e.part(1).p, (Engine::Vec3{0.3, 2.6, 0}));
}

TEST(HandleDrag, ScaleKeepsTheOppositeFace) {
    // The size changes by the snapped way and the centre by half of it, which holds the far face
    // still. +y by 2 makes 1.2 into 3.2 and lifts the centre from 0.6 to 1.6. For a minus dot, a
    // negative way along the axis is outward, so -2 on -x grows 4 to 6. The least size is 0.2, or
    // the step where that is smaller.
    struct Case {
        int axis, dir;
        double step, along;
        Engine::Vec3 size, centre;
    } cases[] = {
        {1, 1, 1, 2, {4, 3.2, 2}, {0, 1.6, 0}},       // +y dot up by 2: the bottom stays at 0
        {1, 1, 1, -3, {4, 0.2, 2}, {0, 0.1, 0}},      // down by 3: the least size, 0.2
        {1, 1, 0.05, -3, {4, 0.05, 2}, {0, 0.025, 0}}, // with step 0.05 the least is 0.05
        {0, -1, 1, -2, {6, 1.2, 2}, {-1, 0.6, 0}},    // -x dot outward: the +x face stays at 2
        {0, -1, 1, 1, {3, 1.2, 2}, {0.5, 0.6, 0}},    // -x dot inward
    };
    for (const Case& c : cases) {
        Editing e(mapOf({box(1, {0, 0.6, 0}, {4, 1.2, 2})}));
        e.doc.setSelection({1});
        auto drag = startHandleDrag(e.doc, {Tool::Scale, c.axis, c.dir}, acrossAxis({0, 0.6, 0}, c.axis, 0));
        ASSERT_TRUE(drag);
        dragHandle(*drag, e.doc, acrossAxis({0, 0.6, 0}, c.axis, c.along), c.step, 15, {});
        EXPECT_EQ(e.part(1).s, c.size) << c.axis << " " << c.along;
        EXPECT_EQ(e.part(1).p, c.centre) << c.axis << " " << c.along;
    }
}

TEST(HandleDrag, ScaleWithSeveralPartsGrowsEachOnItsOwn) {
    Editing e(mapOf({box(1, {0, 0.5, 0}, {2, 1, 1}), box(2, {10, 0.5, 0}, {4, 1, 1})}));
    e.doc.setSelection({1, 2});
    glm::dvec3 c = e.doc.selectionBounds()->center();
    auto drag = startHandleDrag(e.doc, {Tool::Scale, 0, 1}, acrossAxis(c, 0, 0));
    ASSERT_TRUE(drag);
    // 1.2 snaps to 1, and each part gets that whole stud itself. Their -x faces stay at -1 and 8,
    // so the selection is not stretched as one body, which would move the second part further off.
    dragHandle(*drag, e.doc, acrossAxis(c, 0, 1.2), 1, 15, {});
    EXPECT_EQ(e.part(1).s[0], 3);
    EXPECT_EQ(e.part(1).p[0], 0.5);
    EXPECT_EQ(e.part(2).s[0], 5);
    EXPECT_EQ(e.part(2).p[0], 10.5);
}

TEST(HandleDrag, RingsTurnInWholeTurnSteps) {
    // Two parts either side of the centre, turned about y.
    Editing e(mapOf({box(1, {2, 0.5, 0}, {1, 1, 2}), box(2, {-2, 0.5, 0}, {1, 1, 2})}));
    e.doc.setSelection({1, 2});
    glm::dvec3 c{0, 0.5, 0};
    auto drag = startHandleDrag(e.doc, {Tool::Rotate, 1, 1}, ontoRing(c, 1, 0));
    ASSERT_TRUE(drag);
    // 50 degrees with Turn 15: 45.
    dragHandle(*drag, e.doc, ontoRing(c, 1, 50), 1, 15, {});
    EXPECT_EQ(e.part(1).r, (Engine::Vec3{0, 45, 0}));
    // Part 1 swings about the shared centre as well as turning: 2 studs out at 45 degrees is 2 *
    // 0.7071 = 1.414 on x and, for a positive turn about y, -1.414 on z, rounded to three places.
    EXPECT_EQ(e.part(1).p, (Engine::Vec3{1.414, 0.5, -1.414}));
    EXPECT_EQ(e.part(1).s, (Engine::Vec3{1, 1, 2}));

    // On round to one and a half turns: 540 degrees, stored as a half turn.
    for (double a = 60; a <= 540; a += 30) dragHandle(*drag, e.doc, ontoRing(c, 1, a), 1, 15, {});
    // The ray at 540 degrees is the same as the one at 180, so the total can only come from adding
    // up the moves. That is why the loop goes round in small moves rather than jumping to the end.
    EXPECT_NEAR(drag->total, 3 * PI, 1e-9);
    EXPECT_EQ(e.part(1).p, (Engine::Vec3{-2, 0.5, 0}));
    expectSameTurn(e.part(1), turned({0, 180, 0}), 1e-9);
    for (double angle : e.part(1).r) EXPECT_LE(std::abs(angle), 180);
}

TEST(Orientation, QuarterTurnsAreStoredPlainly) {
    struct Case {
        int axis;
        Engine::Vec3 once;
    } cases[] = {{0, {90, 0, 0}}, {1, {0, 90, 0}}, {2, {0, 0, 90}}};
    for (const Case& c : cases) {
        Editing e(mapOf({box(1, {0, 0.5, 0}, {1, 1, 1})}));
        for (int turn = 1; turn <= 4; ++turn) {
            // Each turn starts from the part as last stored, so an error in storing would add up
            // over the four. The pivot is the part's own centre, so its position must not change.
            turnParts(e.doc, {startRecord(e.part(1))}, {0, 0.5, 0}, c.axis, PI / 2);
            if (turn == 1) {
                EXPECT_EQ(e.part(1).r, c.once);
            }
        }
        EXPECT_EQ(e.part(1).r, (Engine::Vec3{0, 0, 0})) << c.axis;
        // -0 equals 0 in the comparison above, so the sign bit has to be looked at separately.
        for (double angle : e.part(1).r) EXPECT_FALSE(std::signbit(angle)) << "-0 stored";
        EXPECT_EQ(e.part(1).p, (Engine::Vec3{0, 0.5, 0}));
    }
}

TEST(Orientation, SetQuatReadsBackWhatPartQuatMakes) {
    // The lists take in both ends of each range and values just beside them, where the way back
    // from a quaternion to angles is most delicate.
    std::vector<double> sides = {-180, -135, -90, -45, -0.5, 0, 30, 90, 120, 179.999, 180};
    std::vector<double> ups = {-90, -89.999, -60, -15, 0, 0.001, 45, 89.5, 90};
    for (double x : sides)
        for (double y : ups)
            for (double z : sides) {
                Engine::Part in = turned({x, y, z}), out = in;
                setQuat(out, partQuat(in));
                SCOPED_TRACE(testing::Message() << x << " " << y << " " << z << " -> " << out.r[0] << " " << out.r[1] << " " << out.r[2]);
                expectSameTurn(in, out, 2e-5);
                // Stored angles go round a second time and must come back the same, so reading and
                // writing a part again and again does not make it drift.
                Engine::Part again = out;
                setQuat(again, partQuat(out));
                // Stable once stored (180 and -180 are one angle).
                auto same = [](double a) { return a == -180 ? 180 : a; };
                for (size_t k = 0; k < 3; ++k) EXPECT_EQ(same(again.r[k]), same(out.r[k]));
                // With y at 90 or -90, x and z turn about the same line and only their combined
                // turn can be recovered. It is stored in x, with z at 0, so the input angles need
                // not come back.
                if (std::abs(y) == 90) {
                    EXPECT_EQ(out.r[1], y);
                    EXPECT_EQ(out.r[2], 0) << "gimbal: the turn goes into x";
                } else if (std::abs(x) < 180 && std::abs(z) < 180) {
                    // Away from those cases, with x and z strictly inside 180, the angles come
                    // back exactly. At 180 the sign may change, so there only the orientation is
                    // compared.
                    EXPECT_EQ(out.r, in.r) << x << " " << y << " " << z;
                }
                EXPECT_LE(std::abs(out.r[0]), 180);
                EXPECT_LE(std::abs(out.r[1]), 90);
                EXPECT_LE(std::abs(out.r[2]), 180);
            }
}

TEST(AxisParam, ClosestPointAndNearlyParallelRays) {
    EXPECT_NEAR(*axisParam({{3, 5, 0}, {0, -1, 0}}, {0, 0, 0}, {1, 0, 0}), 3, 1e-12);
    // The result is measured from the axis point given, not from the world origin: the ray passes
    // at x = 3 and the point is at x = 1, so 2. This ray misses the axis line, and the closest
    // point still counts.
    EXPECT_NEAR(*axisParam({{3, 5, 2}, glm::normalize(glm::dvec3(0, -1, -1))}, {1, 0, 0}, {1, 0, 0}), 2, 1e-12);
    // 1 - (u.d)^2 below 1e-4: none.
    EXPECT_FALSE(axisParam({{0, 1, 0}, glm::normalize(glm::dvec3(1, 0.005, 0))}, {0, 0, 0}, {1, 0, 0}));
    // A slope of 0.02 gives about 4e-4, above the limit; the 0.005 before it gives about 2.5e-5,
    // below it.
    EXPECT_TRUE(axisParam({{0, 1, 0}, glm::normalize(glm::dvec3(1, 0.02, 0))}, {0, 0, 0}, {1, 0, 0}));
    // A press along the axis starts no drag.
    Editing e(mapOf({box(1, {0, 0.5, 0}, {1, 1, 1})}));
    e.doc.setSelection({1});
    EXPECT_FALSE(startHandleDrag(e.doc, {Tool::Move, 0, 1}, {{-10, 0.5, 0}, {1, 0, 0}}));
    // A ray running in the rotate plane misses it.
    EXPECT_FALSE(startHandleDrag(e.doc, {Tool::Rotate, 1, 1}, {{-10, 0.5, 0}, {1, 0, 0}}));
}
