// Parts with a motion as the character meets them: carried by a platform or
// a spinner it stands on, pushed out by one that runs into it, sent back
// when squeezed, and a course of them run from its log at any phase with
// the same events, time and splits (the browser build runs this too).
#include "engine/motion.h"
#include "engine/player.h"
#include "engine/portable_math.h"
#include "engine/run.h"
#include "tests/engine/run_course.h"

#include "tests/engine/bits.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <numbers>

using namespace Engine;

namespace {

Part part(int64_t id, Vec3 p, Vec3 s, Vec3 r = {0, 0, 0}, std::optional<Motion> m = {}) {
    Part out;
    out.id = id;
    out.p = p;
    out.s = s;
    out.r = r;
    out.m = m;
    return out;
}

Motion move(Vec3 d, double period) { return {.kind = Motion::Kind::Move, .move = d, .period = period}; }
Motion spin(double degrees) { return {.kind = Motion::Kind::Spin, .spin = degrees}; }

// A world of the given parts with the built-in figure standing at the spawn.
struct Stage {
    explicit Stage(std::vector<Part> parts, Vec3 spawn) {
        map.parts = std::move(parts);
        map.spawn = spawn;
        world.load(map, true);
        player.spawn();
    }
    void steps(int n, MoveInput m = {}, bool jump = false) {
        for (int i = 0; i < n; ++i) player.update(RUN_STEP, m, jump);
    }
    Map map;
    Registries registries;
    Render::Scene scene;
    World world{scene, std::make_shared<PartMaterials>(registries), {}};
    Player player{scene, world, registries, [](std::function<void()>) {}};
};

}  // namespace

// Standing still on a platform or a spinner, the character goes where the
// point it stands on goes: with a move by the offset since it landed, with
// a spin round the axis (and turned with it). The platform's own turn makes
// no difference to either. It lands in the first update, and is carried
// from the second: `at` is roughly where that leaves it, and the exact
// place follows from the clock.
TEST(MovingParts, CarryOnPlatformsAndSpinners) {
    struct Case {
        const char* name;
        Part platform;
        Vec3 spawn;
        int steps;
        glm::dvec3 at;  // where the character stands then, within 0.1
        double turned;  // radians the character has turned since it landed
    } cases[] = {
        // 8 studs along x over 4 s: a quarter period in is half way out.
        {"move", part(1, {0, 1, 0}, {6, 1, 6}, {}, move({8, 0, 0}, 4)), {0, 1.5, 0}, 60, {4, 1.5, 0}, 0},
        {"move, there", part(1, {0, 1, 0}, {6, 1, 6}, {}, move({8, 0, 0}, 4)), {0, 1.5, 0}, 120, {8, 1.5, 0}, 0},
        {"move, back", part(1, {0, 1, 0}, {6, 1, 6}, {}, move({8, 0, 0}, 4)), {0, 1.5, 0}, 240, {0, 1.5, 0}, 0},
        // Turned by 30 degrees and moving up and across: a lift.
        {"turned lift", part(1, {2, 1, -3}, {6, 1, 6}, {0, 30, 0}, move({-3, 4, 2}, 2)), {2, 1.5, -3}, 60, {-1, 5.5, -1}, 0},
        {"turned lift, down", part(1, {2, 1, -3}, {6, 1, 6}, {0, 30, 0}, move({-3, 4, 2}, 2)), {2, 1.5, -3}, 90, {0.5, 3.5, -2}, 0},
        // 90 degrees a second: a quarter turn takes (4, 0) to (0, -4).
        {"spin", part(1, {0, 0.5, 0}, {12, 1, 3}, {}, spin(90)), {4, 1, 0}, 61, {0, 1, -4}, std::numbers::pi / 2},
        {"spin back", part(1, {0, 0.5, 0}, {12, 1, 3}, {}, spin(-90)), {4, 1, 0}, 121, {-4, 1, 0}, -std::numbers::pi},
        {"turned spin", part(1, {1, 0.5, 1}, {12, 1, 3}, {0, 45, 0}, spin(45)), {1 + 3, 1, 1 - 3}, 121, {1 - 3, 1, 1 - 3},
         std::numbers::pi / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stage s({c.platform}, c.spawn);
        s.steps(1);
        ASSERT_EQ(s.player.riding(), 1);
        const double landed = s.player.clock.seconds();
        const glm::dvec3 from = s.player.pos;
        const double facing = s.player.facing;
        s.steps(c.steps - 1);
        const double now = s.player.clock.seconds();
        ASSERT_EQ(now, worldSeconds(c.steps));
        glm::dvec3 expected;
        if (c.platform.m->kind == Motion::Kind::Move) {
            const Vec3 a = motionOffset(*c.platform.m, landed), b = motionOffset(*c.platform.m, now);
            expected = from + glm::dvec3(b[0] - a[0], b[1] - a[1], b[2] - a[2]);
        } else {
            const auto [sn, cs] = sinCosDegrees(spinDegrees(*c.platform.m, now) - spinDegrees(*c.platform.m, landed));
            const double rx = from.x - c.platform.p[0], rz = from.z - c.platform.p[2];
            expected = glm::dvec3(c.platform.p[0] + cs * rx + sn * rz, from.y, c.platform.p[2] - sn * rx + cs * rz);
        }
        EXPECT_NEAR(s.player.pos.x, expected.x, 1e-9);
        EXPECT_NEAR(s.player.pos.y, expected.y, 1e-9);
        EXPECT_NEAR(s.player.pos.z, expected.z, 1e-9);
        EXPECT_NEAR(glm::distance(s.player.pos, c.at), 0, 0.1);
        EXPECT_NEAR(wrapAngle(s.player.facing - facing - c.turned), 0, 1e-9);
        EXPECT_TRUE(s.player.onGround);
        EXPECT_EQ(s.player.riding(), 1);
    }
}

// A bar that runs into the character pushes it along its face; one that
// would push it into a wall or press it into the ground sends it back to
// where it respawns instead, and it is never inside either.
TEST(MovingParts, PushOutAndSqueeze) {
    {
        // The bar's face goes from x -2 to 6 and back over 8 s.
        Stage s({part(1, {-3, 1.5, 0}, {2, 3, 6}, {}, move({8, 0, 0}, 8))}, {2, 0, 0});
        double furthest = 0;
        for (int i = 0; i < 480; ++i) {
            s.steps(1);
            const double face = -2 + motionOffset(*s.map.parts[0].m, s.player.clock.seconds())[0];
            // Never inside the bar; against its face once it has come, as
            // far as it goes out (it goes back alone).
            ASSERT_GE(s.player.pos.x - s.player.r, face - 1e-9) << i;
            if (face > 2 - s.player.r && i < 240) {
                ASSERT_NEAR(s.player.pos.x - s.player.r, face, 1e-9) << i;
            }
            furthest = std::max(furthest, s.player.pos.x);
            ASSERT_FALSE(s.player.squeezed());
        }
        EXPECT_NEAR(furthest, 6 + s.player.r, 1e-9);
    }
    struct Squeeze {
        const char* name;
        std::vector<Part> parts;
        glm::dvec3 at;
    } squeezes[] = {
        {"into a wall", {part(1, {-3, 1.5, 0}, {2, 3, 6}, {}, move({8, 0, 0}, 8)), part(2, {5, 2, 0}, {2, 4, 6})}, {2, 0, 0}},
        {"into a turned wall",
         {part(1, {-3, 1.5, 0}, {2, 3, 6}, {}, move({8, 0, 0}, 8)), part(2, {5, 2, 0}, {2, 4, 6}, {0, 0, 10})},
         {2, 0, 0}},
        {"into the ground", {part(1, {0, 7, 0}, {6, 1, 6}, {}, move({0, -6.4, 0}, 4))}, {0, 0, 0}},
        {"by a spinner into a wall", {part(1, {0, 1.5, 0}, {12, 3, 1}, {}, spin(60)), part(2, {4, 2, 3}, {4, 4, 2})}, {4, 0, 1.2}},
    };
    for (const Squeeze& c : squeezes) {
        SCOPED_TRACE(c.name);
        Stage s(c.parts, {-20, 0, -20});
        s.player.sendTo(c.at);
        int squeezed = -1;
        for (int i = 0; i < 480 && squeezed < 0; ++i) {
            s.steps(1);
            if (s.player.squeezed()) squeezed = i;
            // Never through the baseplate nor into the wall.
            ASSERT_GE(s.player.pos.y, -1e-9) << i;
            if (c.parts.size() > 1 && !s.player.squeezed()) {
                ASSERT_LE(s.player.pos.x + s.player.r, 4 + 1e-6) << i;
            }
        }
        ASSERT_GE(squeezed, 0);
        EXPECT_EQ(s.player.pos, s.player.respawnAt);
        EXPECT_EQ(s.player.vel, glm::dvec3(0.0));
        EXPECT_EQ(s.player.respawnAt, glm::dvec3(-20, 0.01, -20));
    }
}

// A kill bar that moves kills where it is, a finish that moves counts where
// it is, and a squeeze in a run is a fall back to the last checkpoint.
TEST(MovingParts, MovingGoalsCountWhereTheyAre) {
    auto kinded = [](Part p, const char* kind) {
        p.k = kind;
        return p;
    };
    Stage s({kinded(part(1, {0, 0.2, 3}, {4, 0.4, 2}), "checkpoint"),
             kinded(part(2, {-8, 1.4, 3}, {1, 2, 1}, {}, move({16, 0, 0}, 4)), "kill"),
             kinded(part(3, {6, 0.2, 7}, {2, 0.4, 2}, {}, move({-6, 0, 0}, 2)), "finish")},
            {0, 0, 0});
    Engine::Run run(s.world, RunClock::Steps);
    auto step = [&](MoveInput m) {
        s.player.update(RUN_STEP, m, false);
        return run.afterUpdate(s.player, {RUN_STEP, m, false});
    };
    // Walked onto the checkpoint, then waits there in the bar's sweep.
    std::vector<std::pair<int, RunEvent>> events;
    for (int i = 0; i < 12; ++i) {
        if (auto e = step({0, 1})) events.emplace_back(i, *e);
    }
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].second.kind, RunEventKind::Checkpoint);
    for (int i = 12; i < 240 && events.size() < 2; ++i) {
        if (auto e = step({})) events.emplace_back(i, *e);
    }
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[1].second.kind, RunEventKind::Kill);
    EXPECT_EQ(events[1].second.part, 2);
    // The bar was upon it: within its width of the character then.
    const Vec3 bar = centreAt(s.map.parts[1], s.player.clock.seconds());
    EXPECT_LT(std::abs(bar[0]), 0.5 + 0.9 + 0.02);
    EXPECT_EQ(s.player.pos.x, 0);  // just over the checkpoint's top
    EXPECT_NEAR(s.player.pos.y, 0.41, 1e-12);
    EXPECT_EQ(s.player.pos.z, 3);
    // Standing in the finish's way, it comes to the character.
    std::optional<RunEvent> finish;
    s.player.sendTo({0, 0, 7});
    for (int i = 0; i < 240 && !run.finished(); ++i) finish = step({});
    ASSERT_TRUE(run.finished());
    EXPECT_EQ(finish->part, 3);
    const Vec3 at = centreAt(s.map.parts[2], s.player.clock.seconds());
    EXPECT_LT(at[0], 1 + 0.9 + 0.02);
}

// A run's log keeps the world clock at its first frame. Standing before the
// first move is cut to a second where nothing moves, the clock moving on
// with the cut; where parts move, standing may be riding, and all of it is
// kept.
TEST(MovingParts, ARunsLogKeepsTheClockAtItsFirstFrame) {
    for (bool moving : {false, true}) {
        SCOPED_TRACE(moving ? "moving" : "still");
        Part platform = part(1, {0, 1, 10}, {6, 1, 6});
        if (moving) platform.m = move({8, 0, 0}, 4);
        Stage s({platform}, {0, 0, 0});
        s.player.clock = {12345, 0};
        Engine::Run run(s.world, RunClock::Steps);
        for (int i = 0; i < 200; ++i) {
            s.player.update(RUN_STEP, {}, false);
            run.afterUpdate(s.player, {RUN_STEP, {}, false});
        }
        EXPECT_EQ(run.log().size(), moving ? 200 : Run::STANDING_KEPT);
        EXPECT_EQ(run.logClock(), (WorldClock{moving ? 12345 : 12345 + 200 - int64_t(Run::STANDING_KEPT), 0}));
        run.restart(s.player);
        s.player.update(1.0 / 30, {0, 1}, false);
        run.afterUpdate(s.player, {1.0 / 30, {0, 1}, false});
        EXPECT_EQ(run.logClock(), (WorldClock{12545, 0}));
        EXPECT_EQ(s.player.clock, (WorldClock{12545, 1.0 / 30}));
    }
    EXPECT_EQ(clockAt(worldSeconds(777)), (WorldClock{777, 0}));
    EXPECT_EQ(clockAt(0.3), (WorldClock{18, 0}));
    EXPECT_EQ(clockAt(0.31), (WorldClock{0, 0.31}));
}

// The moving course, played by its pilot from two phases of the world
// clock: each replays from its log's clock with the same events, time and
// splits, and from another clock it does not. The bits of where it ends
// are recorded: every build gives them.
TEST(MovingParts, ACourseReplaysFromItsLogAtAnyPhase) {
    const Map course = RunCourse::movingCourse();
    const Registries registries;
    struct Played {
        std::vector<std::pair<size_t, RunEvent>> events;
        std::optional<double> time;
        std::vector<double> splits;
        glm::dvec3 end;
        bool rode = false;
    };
    auto replay = [&](const std::vector<RunFrame>& frames, WorldClock start) {
        Played out;
        const Replayed r = replayRun(course, registries, frames, UINT64_MAX, RunClock::Steps,
                                     [&](size_t, const Player& p) {
                                         out.end = p.pos;
                                         out.rode = out.rode || p.riding() == 4;
                                     },
                                     start);
        out.events = r.events;
        out.time = r.time;
        out.splits = r.splits;
        return out;
    };
    std::vector<std::string> ends;
    for (WorldClock phase : {WorldClock{0, 0}, WorldClock{7 * 60 * 60 + 41, 0}}) {
        SCOPED_TRACE(phase.steps);
        const std::vector<RunFrame> frames = RunCourse::movingInputs(phase);
        const Played first = replay(frames, phase);
        ASSERT_TRUE(first.time);
        EXPECT_TRUE(first.rode);
        std::vector<std::string> kinds;
        for (const auto& [at, e] : first.events) kinds.push_back(std::string(runEventName(e.kind)) + " " + std::to_string(e.part));
        // A, killed by the bar, carried over the kill floor, B, the finish.
        ASSERT_GE(kinds.size(), 4u);
        EXPECT_EQ(kinds.front(), "checkpoint 1");
        EXPECT_EQ(kinds[1], "kill 2");
        EXPECT_EQ(kinds[kinds.size() - 2], "checkpoint 6");
        EXPECT_EQ(kinds.back(), "finish 7");
        EXPECT_EQ(first.splits.size(), 2u);
        const Played again = replay(frames, phase);
        EXPECT_EQ(again.events.size(), first.events.size());
        EXPECT_EQ(again.time, first.time);
        EXPECT_EQ(again.splits, first.splits);
        EXPECT_EQ(again.end, first.end);
        // The same inputs a second later meet the parts elsewhere.
        const Played off = replay(frames, {phase.steps + 60, 0});
        EXPECT_TRUE(!off.time || off.events.size() != first.events.size() || off.end != first.end);
        ends.push_back(hexBits(first.end.x) + " " + hexBits(first.end.z) + " " + hexBits(*first.time));
    }
    const char* recorded[] = {"3fec7b75ef3a9edf 403f99999999999a 401a555555555555",
                              "3fec7b75ef3a9ebf 403f99999999999a 401799999999999a"};
    for (size_t i = 0; i < ends.size(); ++i) EXPECT_EQ(ends[i], recorded[i]) << i;
}
