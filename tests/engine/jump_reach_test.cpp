// The reach of one jump, as measured, against jumps made here in another
// world: along -z instead of +x, from a narrower top, lower down. A target
// just inside the reach is landed on; one just past it is not.
#include "engine/jump_reach.h"
#include "engine/player.h"

#include <gtest/gtest.h>

namespace {

// Stands on a 6-wide top at y 8 with its front flush with the edge at
// z = 0, holds "forward" (-z) and jump, and says whether it comes to stand
// on a top `height` higher whose near edge is `gap` beyond.
bool landsAlongMinusZ(double height, double gap) {
    Engine::Registries registries;
    Engine::Render::Scene scene;
    Engine::World world(scene, std::make_shared<Engine::PartMaterials>(registries), {});
    auto column = [](int64_t id, double z0, double z1, double top) {
        Engine::Part p;
        p.id = id;
        p.p = {0, top / 2, (z0 + z1) / 2};
        p.s = {6, top, z1 - z0};
        return p;
    };
    Engine::Map map;
    map.parts = {column(1, 0, 6, 8), column(2, -gap - 10, -gap, 8 + height)};
    Engine::Player player(scene, world, registries, [](std::function<void()>) {});
    map.spawn = {0, 8, player.r};
    world.load(map, true);
    player.spawn();
    player.update(1.0 / 60, {}, false);
    for (int i = 0; i < 400; ++i) {
        player.update(1.0 / 60, {0, -1}, true);
        if (player.onGround && i > 0) return std::abs(player.pos.y - (8 + height)) < 1e-9 && player.pos.z < -gap + player.r;
        if (player.pos.y < std::min(8.0, 8 + height) - 1) return false;
    }
    return false;
}

}  // namespace

TEST(JumpReach, WhatItSaysIsWhatAJumpDoes) {
    const Engine::JumpReach& reach = Engine::jumpReach();
    EXPECT_NEAR(reach.rise, 3.85, 0.05);
    EXPECT_NEAR(Engine::jumpGap({}, 0), 11.7, 0.2);
    EXPECT_EQ(Engine::jumpGap({}, reach.rise + 0.1), -1);
    for (double height : {-6.0, -2.4, 0.0, 1.2, 2.4, 3.6}) {
        const double gap = Engine::jumpGap({}, height);
        ASSERT_GT(gap, 0) << height;
        // Measured to a hundredth, rounded down: never more than a jump does.
        EXPECT_TRUE(landsAlongMinusZ(height, gap)) << "at the reach at " << height;
        EXPECT_FALSE(landsAlongMinusZ(height, gap + 0.02)) << "just outside at " << height;
        EXPECT_TRUE(Engine::jumpLands({}, height, gap)) << height;
        EXPECT_FALSE(Engine::jumpLands({}, height, gap + 0.02)) << height;
    }
    EXPECT_TRUE(landsAlongMinusZ(reach.rise - 0.05, 0.5));
    EXPECT_FALSE(landsAlongMinusZ(reach.rise + 0.1, 0.5));
    // Higher is never easier.
    for (size_t i = 0; i + 1 < reach.gaps.size(); ++i) EXPECT_LE(reach.gaps[i].second, reach.gaps[i + 1].second + 1e-9);
}
