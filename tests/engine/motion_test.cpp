// Where a moving part is at a world clock: the easing's shape, the exact
// ends of a move and turns of a spin, and the same bits on every build (the
// browser build runs this too).
#include "engine/motion.h"

#include "tests/engine/bits.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

namespace {

using Engine::Motion;

const Motion MOVE{.kind = Motion::Kind::Move, .move = {3, -1.2, 0.5}, .period = 2.5};

}  // namespace

TEST(Motion, EasesOutAndBackOnceAPeriod) {
    struct Case {
        double u, e;
    } cases[] = {{0, 0}, {0.1, 0.104}, {0.25, 0.5}, {0.5, 1}, {0.75, 0.5}, {0.9, 0.104}, {1, 0}};
    for (const Case& c : cases) EXPECT_NEAR(Engine::moveEasing(c.u), c.e, 1e-15) << c.u;
    EXPECT_EQ(Engine::moveEasing(0.5), 1.0);
    EXPECT_EQ(Engine::moveEasing(0.25), 0.5);
}

TEST(Motion, AMoveIsAtItsEndsExactly) {
    // 2.5 s is 150 steps: out at 75, back at 150, and again each period.
    for (int64_t steps : {int64_t(0), int64_t(150), int64_t(1500), int64_t(150) * 100000})
        EXPECT_EQ(Engine::motionOffset(MOVE, Engine::worldSeconds(steps)), (Engine::Vec3{0, 0, 0})) << steps;
    for (int64_t steps : {int64_t(75), int64_t(225), int64_t(150) * 100000 + 75})
        EXPECT_EQ(Engine::motionOffset(MOVE, Engine::worldSeconds(steps)), MOVE.move) << steps;
    Engine::Part part;
    part.p = {10, 2, -4};
    part.m = MOVE;
    EXPECT_EQ(Engine::centreAt(part, Engine::worldSeconds(75)), (Engine::Vec3{13, 0.8, -3.5}));
    part.m.reset();
    EXPECT_EQ(Engine::centreAt(part, Engine::worldSeconds(75)), part.p);
    EXPECT_EQ(Engine::spinDegrees(MOVE, Engine::worldSeconds(75)), 0);
}

TEST(Motion, ASpinTurnsByItsSpeed) {
    const Motion spin{.kind = Motion::Kind::Spin, .spin = 90};
    const Motion back{.kind = Motion::Kind::Spin, .spin = -90};
    struct Case {
        const Motion& motion;
        int64_t steps;
        double degrees;
    } cases[] = {{spin, 0, 0},     {spin, 60, 90},    {spin, 120, 180}, {spin, 240, 0},
                 {back, 60, 270},  {back, 240, 0},    {spin, 30, 45},   {spin, 60 * 4 * 1000000 + 60, 90}};
    for (const Case& c : cases)
        EXPECT_EQ(Engine::spinDegrees(c.motion, Engine::worldSeconds(c.steps)), c.degrees) << c.motion.spin << " at " << c.steps;
    EXPECT_EQ(Engine::motionOffset(spin, Engine::worldSeconds(60)), (Engine::Vec3{0, 0, 0}));
}

// The bits of where parts are, as every build must give them.
TEST(Motion, GivesTheSameBitsOnEveryBuild) {
    const Motion spin{.kind = Motion::Kind::Spin, .spin = -33.3};
    const Motion odd{.kind = Motion::Kind::Move, .move = {0.1, 7.77, -160}, .period = 0.7};
    auto offset = [](const Motion& m, int64_t steps, int axis) {
        return hexBits(Engine::motionOffset(m, Engine::worldSeconds(steps))[size_t(axis)]);
    };
    auto turn = [](const Motion& m, int64_t steps) { return hexBits(Engine::spinDegrees(m, Engine::worldSeconds(steps))); };
    const std::string got[] = {offset(MOVE, 37, 0), offset(MOVE, 37, 1), offset(odd, 1, 2),     offset(odd, 1234567, 1),
                               offset(odd, 29, 0),  turn(spin, 7),        turn(spin, 987654321)};
    const std::string recorded[] = {"3ff785209589e0ef", "bfe2d0e6de07e725", "bff0dcb33c664744", "401e49b92ddbee84",
                                    "3fb148f8b25f9c63", "407641d70a3d70a4", "4056f6147b000000"};
    for (size_t i = 0; i < std::size(recorded); ++i) EXPECT_EQ(got[i], recorded[i]) << i;
}
