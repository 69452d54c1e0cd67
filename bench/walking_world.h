// What the character benchmarks share: a big map of parts scattered over
// the baseplate, and a world with the shipped character standing in it.
#pragma once

#include "engine/player.h"
#include "assets/shipped_registries.h"

#include <deque>
#include <functional>
#include <memory>
#include <random>

namespace BenchWorld {

// `straight` parts and then `turned` ones, 1 to 4 studs across and 1.2 high,
// their middles between heights `low` and `high`; the spawn 20 studs up.
inline Engine::Map scatteredParts(int straight, int turned, double low = 0.6, double high = 12) {
    std::mt19937 rng(3);
    auto u = [&](double lo, double hi) { return lo + (hi - lo) * double(rng()) / double(rng.max()); };
    Engine::Map map;
    for (int i = 0; i < straight + turned; ++i) {
        Engine::Part p;
        p.id = i + 1;
        p.p = {u(-78, 78), u(low, high), u(-78, 78)};
        p.s = {u(1, 4), 1.2, u(1, 4)};
        if (i >= straight) p.r = {0, u(10, 80), u(5, 30)};
        map.parts.push_back(p);
    }
    map.spawn = {0, 20, 0};
    return map;
}

// A map loaded into a world, and the character (its figure loaded) at the
// spawn.
struct WalkingWorld {
    explicit WalkingWorld(Engine::Map m) : map(std::move(m)) {
        world.load(map, true);
        player = std::make_unique<Engine::Player>(scene, world, registries,
                                                  [this](std::function<void()> t) { tasks.push_back(std::move(t)); });
        while (!tasks.empty()) {
            auto t = std::move(tasks.front());
            tasks.pop_front();
            t();
        }
        player->spawn();
    }
    Engine::Registries registries = Assets::shippedRegistries();
    Engine::Render::Scene scene;
    Engine::World world{scene, std::make_shared<Engine::PartMaterials>(registries), {}};
    Engine::Map map;
    std::deque<std::function<void()>> tasks;
    std::unique_ptr<Engine::Player> player;
};

}  // namespace BenchWorld
