// The reach guide's rings over a selected part: one at every brick layer up
// to the highest top a jump reaches, each the top's outline pushed out on
// every side by that height's reach, its corners quarter circles about the
// top's corners. A moving part's rings go round all the ground it covers.
#include "editing_fixture.h"
#include "studio/editor/reach_guide.h"

#include <gtest/gtest.h>

#include <cmath>

using EditingTest::box;
using EditingTest::Editing;

namespace {

constexpr float LIFT = 0.03f;

Engine::Part moving(Engine::Part part, Engine::Motion motion) {
    part.m = motion;
    return part;
}

}  // namespace

TEST(ReachGuide, RingsOnEverySideAtEveryLayer) {
    const Engine::JumpModel model;
    const Engine::JumpReach& reach = Engine::jumpReach(model);
    struct Case {
        Engine::Part part;
        double minX, maxX, minZ, maxZ, top;
    } cases[] = {
        {box(1, {0, 0.6, 0}, {2, 1.2, 2}), -1, 1, -1, 1, 1.2},
        {box(2, {10, 5, -5}, {6, 2, 4}), 7, 13, -7, -3, 6},  // raised, longer in x than in z
        // Moving parts: round everywhere they go, from their highest top.
        {moving(box(3, {0, 0.5, 0}, {2, 1, 2}), {.kind = Engine::Motion::Kind::Move, .move = {6, 2, 0}, .period = 3}), -1, 7,
         -1, 1, 3},
        {moving(box(4, {0, 0.5, 0}, {4, 1, 2}), {.kind = Engine::Motion::Kind::Spin, .spin = 30}), -std::sqrt(5.0),
         std::sqrt(5.0), -std::sqrt(5.0), std::sqrt(5.0), 1},
    };
    for (const Case& c : cases) {
        Editing e(Engine::Map{});
        e.doc.reset([&] {
            Engine::Map map;
            map.parts = {c.part};
            return map;
        }());
        e.doc.setSelection({c.part.id});
        Studio::ReachGuide guide(e.overlay, model);
        guide.update(e.doc, true);
        ASSERT_TRUE(guide.shown());
        // Every layer from level up to the rise.
        std::vector<double> heights;
        for (double h = 0; h <= reach.rise + 1e-9; h += Engine::LAYER) heights.push_back(h);
        ASSERT_EQ(guide.rings().size(), heights.size() + (reach.rise - heights.back() > 0.3 ? 1 : 0));
        const auto& points = guide.lines().geometry->positions;
        for (size_t i = 0; i < guide.rings().size(); ++i) {
            const auto [height, gap] = guide.rings()[i];
            if (i < heights.size()) {
                EXPECT_NEAR(height, heights[i], 1e-9);
            }
            EXPECT_EQ(gap, Engine::jumpGap(model, height));
            const float y = float(c.top + height) + LIFT;
            float minX = 1e9f, maxX = -1e9f, minZ = 1e9f, maxZ = -1e9f;
            size_t count = 0, onArcs = 0;
            for (const glm::vec3& v : points) {
                if (std::abs(v.y - y) > 1e-4f) continue;
                ++count;
                minX = std::min(minX, v.x), maxX = std::max(maxX, v.x), minZ = std::min(minZ, v.z), maxZ = std::max(maxZ, v.z);
                // Each point is the reach away from the nearest corner, or
                // level with an edge at the reach.
                const double cx = std::clamp(double(v.x), c.minX, c.maxX), cz = std::clamp(double(v.z), c.minZ, c.maxZ);
                EXPECT_NEAR(std::hypot(v.x - cx, v.z - cz), gap, 1e-3) << "height " << height << " at " << v.x << ", " << v.z;
                if (v.x != cx && v.z != cz) ++onArcs;
            }
            EXPECT_EQ(count, 4u * 13u) << "height " << height;
            EXPECT_GE(onArcs, 4u * 11u) << "height " << height;
            EXPECT_NEAR(minX, c.minX - gap, 1e-3) << "height " << height;
            EXPECT_NEAR(maxX, c.maxX + gap, 1e-3) << "height " << height;
            EXPECT_NEAR(minZ, c.minZ - gap, 1e-3) << "height " << height;
            EXPECT_NEAR(maxZ, c.maxZ + gap, 1e-3) << "height " << height;
        }
    }
}
