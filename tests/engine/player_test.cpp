#include "engine/box_index.h"
#include "engine/player.h"
#include "engine/portable_math.h"
#include "assets/shipped_registries.h"

#include <gtest/gtest.h>

#include <deque>
#include <random>

using namespace Engine;

namespace {

Part box(int64_t id, Vec3 p, Vec3 s, Vec3 r = {0, 0, 0}) {
    Part part;
    part.id = id;
    part.p = p;
    part.s = s;
    part.r = r;
    return part;
}

// A world of the given parts with a player standing at `start`.
struct Harness {
    explicit Harness(std::vector<Part> parts, glm::dvec3 start = {0, 0, 0}, const Registries& r = {}) : registries(r) {
        map.parts = std::move(parts);
        map.spawn = {start.x, start.y, start.z};
        world.load(map, true);
        player = std::make_unique<Player>(scene, world, registries, [this](std::function<void()> t) { tasks.push_back(std::move(t)); });
        player->spawn();
    }
    void runPosted() {
        while (!tasks.empty()) {
            auto t = std::move(tasks.front());
            tasks.pop_front();
            t();
        }
    }
    void steps(int n, double dt, MoveInput move = {}, bool jump = false) {
        for (int i = 0; i < n; ++i) player->update(dt, move, jump);
    }

    Registries registries;
    Render::Scene scene;
    World world{scene, std::make_shared<PartMaterials>(registries), {}};
    Map map;
    std::deque<std::function<void()>> tasks;
    std::unique_ptr<Player> player;
};

TEST(Player, StandsStillOnTheBaseplate) {
    Harness h({});
    for (int i = 0; i < 30; ++i) {
        h.player->update(1.0 / 60, {}, false);
        EXPECT_EQ(h.player->pos.y, 0);
        EXPECT_TRUE(h.player->onGround);
        EXPECT_EQ(h.player->vel.y, 0);
    }
    EXPECT_FALSE(h.player->moving);
}

TEST(Player, ClimbsLedgesUpToOneBrickAndAFraction) {
    const std::pair<double, bool> cases[] = {{1.2, true}, {1.25, true}, {1.26, false}};
    for (auto [height, climbs] : cases) {
        SCOPED_TRACE(height);
        Harness h({box(1, {6, height / 2, 0}, {8, height, 10})});
        h.steps(2, 1.0 / 60);
        h.steps(30, 1.0 / 60, {1, 0});
        if (climbs) {
            EXPECT_NEAR(h.player->pos.y, height, 1e-9);
            EXPECT_GT(h.player->pos.x, 2);
        } else {
            EXPECT_EQ(h.player->pos.y, 0);
            // Stopped short of the wall by less than one move (16/60 studs).
            EXPECT_LE(h.player->pos.x, 2 - 0.9);
            EXPECT_GT(h.player->pos.x, 2 - 0.9 - 16.0 / 60);
        }
    }
}

TEST(Player, DoesNotClimbInTheAir) {
    Harness h({box(1, {6, 0.6, 0}, {8, 1.2, 10})}, {1.05, 0.3, 0});
    h.player->update(1.0 / 60, {1, 0}, false);  // starts in the air: the ledge blocks
    EXPECT_NEAR(h.player->pos.x, 1.05, 1e-12);
}

TEST(Player, JumpHeightDependsOnTheUpdateLength) {
    const std::tuple<double, double, int> cases[] = {{1.0 / 60, 3.85, 44}, {0.05, 3.5, 14}};  // 44 updates: 0.733 s
    for (auto [dt, peak, airborneUpdates] : cases) {
        SCOPED_TRACE(dt);
        Harness h({});
        h.steps(1, dt);
        double top = 0;
        int inAir = 0;
        h.player->update(dt, {}, true);
        while (!h.player->onGround && inAir < 1000) {
            top = std::max(top, h.player->pos.y);
            ++inAir;
            h.player->update(dt, {}, false);
        }
        EXPECT_NEAR(top, peak, 1e-9);
        EXPECT_EQ(inAir + 1, airborneUpdates);
    }
}

TEST(Player, HoldingJumpJumpsAgainAtEveryLanding) {
    Harness h({});
    h.steps(1, 1.0 / 60);
    int jumps = 0;
    bool wasGround = true;
    for (int i = 0; i < 200; ++i) {
        h.player->update(1.0 / 60, {}, true);
        if (wasGround && !h.player->onGround) ++jumps;
        wasGround = h.player->onGround;
    }
    EXPECT_GE(jumps, 4);
}

TEST(Player, FallCapLandsOnAThinPlate) {
    Harness h({box(1, {0, 20.2, 0}, {10, 0.4, 10})}, {0, 200, 0});
    h.steps(200, 0.05);
    EXPECT_NEAR(h.player->pos.y, 20.4, 1e-9);
    EXPECT_TRUE(h.player->onGround);
}

TEST(Player, HeadBumpStopsTheRise) {
    Harness h({box(1, {0, 6.5, 0}, {10, 1, 10})});
    h.steps(1, 1.0 / 60);
    h.player->update(1.0 / 60, {}, true);
    for (int i = 0; i < 10 && h.player->vel.y > 0; ++i) h.player->update(1.0 / 60, {}, false);
    EXPECT_NEAR(h.player->pos.y + h.player->h, 6, 1e-9);
    EXPECT_LE(h.player->vel.y, 0);
}

// Under a part lower than the figure (its head already in it) a jump bumps
// nothing down: the feet stay on the floor instead of being put through it.
TEST(Player, AHeadBumpNeverPushesTheFeetDown) {
    Harness h({box(1, {0, 10.2, 0}, {10, 0.4, 10}), box(2, {0, 13.5, 0}, {10, 1, 10})}, {0, 10.4, 0});
    h.steps(10, 1.0 / 60);
    ASSERT_NEAR(h.player->pos.y, 10.4, 1e-9);
    h.player->update(1.0 / 60, {}, true);
    EXPECT_NEAR(h.player->pos.y, 10.4, 1e-9);
    h.steps(60, 1.0 / 60);
    EXPECT_NEAR(h.player->pos.y, 10.4, 1e-9);
    EXPECT_TRUE(h.player->onGround);
}

TEST(Player, DiagonalMovesSlideAlongWalls) {
    Harness h({box(1, {3, 5, 0}, {2, 10, 40})});
    h.steps(1, 1.0 / 60);
    h.steps(60, 1.0 / 60, {0.7071, 0.7071});
    EXPECT_LT(h.player->pos.x, 2 - 0.9 + 1e-9);
    EXPECT_NEAR(h.player->pos.z, 0.7071 * 16, 1e-6);
}

TEST(Player, SlopesOf56DegreesHoldAndOf57PushOff) {
    const std::pair<double, bool> cases[] = {{56, true}, {57, false}};
    for (auto [angle, holds] : cases) {
        SCOPED_TRACE(angle);
        Harness h({box(1, {0, 30, 0}, {60, 2, 60}, {0, 0, angle})}, {0, 40, 0});
        h.steps(180, 1.0 / 60);
        if (holds) {
            EXPECT_GT(h.player->pos.y, 20);
            EXPECT_TRUE(h.player->onGround);
            EXPECT_LT(std::abs(h.player->pos.x), 1);
        } else {
            EXPECT_GT(std::abs(h.player->pos.x), 10);
        }
    }
}

TEST(Player, WalkingDownASlopeKeepsTheFeetOnIt) {
    // A 30 degree ramp; walking down it never leaves the ground.
    Harness h({box(1, {0, 5, 0}, {30, 1, 10}, {0, 0, 30})}, {8, 20, 0});
    h.steps(120, 1.0 / 60);
    ASSERT_TRUE(h.player->onGround);
    int airborne = 0;
    for (int i = 0; i < 40; ++i) {
        h.player->update(1.0 / 60, {-1, 0}, false);
        if (!h.player->onGround) ++airborne;
    }
    EXPECT_EQ(airborne, 0);
}

TEST(Player, QuarterTurnedPartsCollideAsAxisBoxes) {
    // 2 wide and 20 deep, turned 90 degrees about y: 20 wide in x, from 2 to 22.
    Harness h({box(1, {12, 0.5, 0}, {2, 1, 20}, {0, 90, 0})});
    EXPECT_TRUE(h.world.turned.empty());
    h.steps(1, 1.0 / 60);
    h.steps(30, 1.0 / 60, {1, 0});
    EXPECT_NEAR(h.player->pos.y, 1, 1e-9);  // stepped up onto it
}

TEST(PushOut, TouchingIsNoContactAndTheLeastOverlapWins) {
    TurnedBox o;
    o.c = {2, 0, 0};
    o.e = {1, 1, 1};
    o.u = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_FALSE(pushOut({0, 0, 0}, {1, 1, 1}, o));
    auto contact = pushOut({0.1, 0, 0}, {1, 1, 1}, o);
    ASSERT_TRUE(contact);
    EXPECT_EQ(contact->n, glm::dvec3(-1, 0, 0));
    EXPECT_NEAR(contact->d, 0.1, 1e-12);
    // A tie keeps the earlier axis: x before y.
    auto tie = pushOut({1.5, 1.5, 0}, {1, 1, 1}, TurnedBox{{0, 0, 0}, {1, 1, 1}, o.u});
    ASSERT_TRUE(tie);
    EXPECT_EQ(tie->n, glm::dvec3(1, 0, 0));
}

TEST(Player, FacingTurnsTowardTheMoveOrFollowsTheLock) {
    Harness h({});
    h.player->update(1.0 / 60, {1, 0}, false);
    EXPECT_NEAR(h.player->facing, std::numbers::pi / 2 * 14.0 / 60, 1e-12);
    h.player->lockFacing = 1.0;
    h.player->update(1.0 / 60, {}, false);
    EXPECT_EQ(h.player->facing, 1.0);
}

TEST(Player, TheCustomFigureArrivesLaterAndSetsTheHeight) {
    Harness h({}, {0, 0, 0}, Assets::shippedRegistries());
    EXPECT_NEAR(h.player->h, 4.4, 1e-12);
    Render::Object3D* builtIn = h.player->fig.root;
    h.player->setVisible(false);
    h.runPosted();
    EXPECT_NE(h.player->fig.root, builtIn);
    EXPECT_NEAR(h.player->h, 5.16875, 1e-12);
    EXPECT_FALSE(h.player->fig.root->visible);
    EXPECT_EQ(h.player->fig.root->parent(), &h.scene);
    EXPECT_EQ(h.scene.children().size(), 2u);  // the world's group and the figure
}

// Boxes of any size cost the grid one entry each at most: huge ones go to a
// list every query visits, in list order.
TEST(BoxIndex, HugeBoxesCostOneEntryEach) {
    struct Box {
        double minX, maxX, minZ, maxZ;
    };
    std::vector<Box> boxes;
    for (int i = 0; i < 400; ++i) boxes.push_back({-5e5, 5e5, double(i), double(i) + 1});
    boxes.push_back({0, 1, 0, 1});  // an ordinary one
    BoxIndex index;
    index.build(boxes);
    EXPECT_EQ(index.entries(), 401u);
    std::vector<uint32_t> seen;
    index.query(0.2, 0.4, 0.2, 0.4, [&](uint32_t i) { seen.push_back(i); });
    std::sort(seen.begin(), seen.end());
    seen.erase(std::unique(seen.begin(), seen.end()), seen.end());
    EXPECT_EQ(seen.size(), 401u);  // the huge ones may overlap anything
}

TEST(Player, TheGridGivesWhatTheListOrderGives) {
    // A crowded random world of straight and turned parts; two players, one
    // using the grid and one scanning in list order, walk the same path.
    std::mt19937 rng(5);
    std::vector<Part> parts;
    for (int i = 0; i < 1500; ++i) {
        auto u = [&](double lo, double hi) { return lo + (hi - lo) * double(rng()) / double(rng.max()); };
        Vec3 r = {0, 0, 0};
        if (i % 4 == 0) r = {u(-40, 40), u(0, 360), u(-40, 40)};
        // In order: a call's arguments are evaluated in different orders by
        // different compilers, and every build should test the same map.
        const Vec3 p = {u(-60, 60), u(0, 6), u(-60, 60)};
        const Vec3 size = {u(0.5, 6), u(0.4, 3), u(0.5, 6)};
        parts.push_back(box(i + 1, p, size, r));
    }
    // A few parts too large for the grid's cells, early in the list.
    for (int i = 0; i < 6; ++i) parts.insert(parts.begin() + i * 50, box(2000 + i, {0, 2.0 + i, 0}, {3000, 0.4, 0.5}, {0, i * 15.0, 0}));
    Harness grid(parts, {0, 10, 0});
    Harness linear(parts, {0, 10, 0});
    linear.player->useLinearScan();
    for (int i = 0; i < 3000; ++i) {
        double a = i * 0.013;
        MoveInput move{std::sin(a), std::cos(a * 1.7)};
        double len = std::hypot(move.x, move.z);
        if (len > 1) move = {move.x / len, move.z / len};
        bool jump = i % 90 < 10;
        grid.player->update(1.0 / 60, move, jump);
        linear.player->update(1.0 / 60, move, jump);
        ASSERT_EQ(grid.player->pos, linear.player->pos) << "update " << i;
        ASSERT_EQ(grid.player->onGround, linear.player->onGround);
    }
    EXPECT_GT(glm::length(grid.player->pos - glm::dvec3(0, 10, 0)), 5);  // it went somewhere
}

}  // namespace

namespace {

// The recorded course: a ledge whose headroom is short by half a thousandth,
// a slope to walk off, and a crowded field of straight, tilted, steep and
// turned parts walked through with turns, jumps and three update lengths.
// Published games depend on exact movement: any change to the collision
// rules (pushes, their scaling, the rounds, the probe, the step-up, the
// order of the axes, the turn and walk rates) moves this path.
struct Course {
    Course() : harness(parts(), {0, 0, 0}) {}

    static std::vector<Part> parts() {
        const double h = 4.4;  // the built-in figure's height
        std::vector<Part> list = {
            // A 1-stud ledge with a ceiling 0.0005 lower than the figure
            // needs after the step's lift: it cannot be climbed.
            box(1, {4, 0.5, 0}, {2, 1, 6}),
            box(2, {4, 1 + h + 0.0005 + 0.5, 0}, {2, 1, 6}),
            // Nearly flat turned ceilings over the way: one low enough to
            // press on a standing head, one to jump into.
            box(4, {-1.5, 4.6, -3}, {5, 0.4, 5}, {2, 0, 0}),
            box(5, {-4.5, 6.5, -7}, {5, 0.4, 5}, {-3, 0, 2}),
            // A slope along -z down to the plate, then nothing under it.
            box(3, {-8, 1, -12}, {4, 0.4, 12}, {20, 0, 0}),
        };
        std::mt19937 rng(42);
        auto u = [&](double lo, double hi) { return lo + (hi - lo) * double(rng()) / double(rng.max()); };
        for (int i = 0; i < 80; ++i) {
            Vec3 r = {0, 0, 0};
            switch (i % 5) {
            case 0: r = {u(-30, 30), u(0, 360), u(-30, 30)}; break;  // tilted floors and walls
            case 1: r = {0, 0, u(50, 70)}; break;                      // steep: pushed off sideways
            case 2: r = {u(-4, 4), u(0, 360), 0}; break;              // nearly flat: ceilings
            case 3: r = {u(-45, 45), u(0, 360), u(-45, 45)}; break;   // crevices between them
            default: break;
            }
            // One draw after another: the order in which a call's arguments
            // are evaluated differs between compilers.
            const Vec3 p = {u(-25, 5), u(0, 2), u(-45, -15)};
            const Vec3 size = {u(1, 4), u(0.4, 1.6), u(1, 4)};
            list.push_back(box(10 + i, p, size, r));
        }
        return list;
    }

    // The inputs of update `i` for a player at `pos`.
    static void input(int i, const glm::dvec3& pos, double& dt, MoveInput& move, bool& jump) {
        dt = i % 7 == 0 ? 0.1 : i % 3 == 0 ? 1.0 / 30 : 1.0 / 60;
        jump = i % 30 >= 22 || (i >= 64 && i < 80);
        if (i < 60) {
            move = {1, 0};  // into the ledge, stopped
        } else if (i < 95) {
            move = {-0.6, -0.8};  // over the slope and off its end
        } else {
            // Round and round the field after a point on a circle, slowing
            // near it.
            // The engine's own sine and cosine: the inputs are the same on
            // every build, so is the recorded path.
            const auto [sa, ca] = sinCosDegrees((i - 95) * 0.6875);
            glm::dvec2 to = glm::dvec2(-10 + 11 * ca, -30 + 11 * sa) - glm::dvec2(pos.x, pos.z);
            double len = glm::length(to);
            move = len > 1 ? MoveInput{to.x / len, to.y / len} : MoveInput{to.x, to.y};
        }
    }

    Harness harness;
};

struct Sample {
    int update;
    double x, y, z, vy, facing, walk;
    bool onGround;
};

// Recorded with TAMBERLY_RECORD_TRAJECTORY=1 (prints this table).
const Sample TRAJECTORY[] = {
#include "player_trajectory.inc"
};

TEST(Player, FollowsTheRecordedCourseExactly) {
    Course course;
    Player& p = *course.harness.player;
    ASSERT_EQ(p.h, 4.4);
    const bool record = std::getenv("TAMBERLY_RECORD_TRAJECTORY") != nullptr;
    size_t next = 0;
    for (int i = 0; i < 1200; ++i) {
        double dt;
        MoveInput move;
        bool jump;
        Course::input(i, p.pos, dt, move, jump);
        p.update(dt, move, jump);
        if (i % 10 != 9) continue;
        if (record) {
            std::printf("{%d, %.17g, %.17g, %.17g, %.17g, %.17g, %.17g, %s},\n", i, p.pos.x, p.pos.y, p.pos.z, p.vel.y,
                        p.facing, p.walk, p.onGround ? "true" : "false");
            continue;
        }
        ASSERT_LT(next, std::size(TRAJECTORY));
        const Sample& s = TRAJECTORY[next++];
        ASSERT_EQ(s.update, i);
        SCOPED_TRACE("update " + std::to_string(i));
        ASSERT_NEAR(p.pos.x, s.x, 1e-9);
        ASSERT_NEAR(p.pos.y, s.y, 1e-9);
        ASSERT_NEAR(p.pos.z, s.z, 1e-9);
        ASSERT_NEAR(p.vel.y, s.vy, 1e-9);
        ASSERT_NEAR(p.facing, s.facing, 1e-9);
        ASSERT_NEAR(p.walk, s.walk, 1e-9);
        ASSERT_EQ(p.onGround, s.onGround);
    }
    if (!record) {
        EXPECT_EQ(next, std::size(TRAJECTORY));
    }
}

}  // namespace
