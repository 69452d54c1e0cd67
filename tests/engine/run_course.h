// A small obstacle course and a recorded way through it, shared by the run
// tests of the engine, the command line and the game server: checkpoint A,
// a kill plate K straight ahead, a turned checkpoint B level with the
// ground (turned parts have walls a character cannot step onto) and the
// finish F.
// The recording walks into K (back to A), goes round it over B to F.
#pragma once

#include "engine/run.h"

#include <deque>

struct RunCourse {
    static Engine::Part plate(int64_t id, Engine::Vec3 p, Engine::Vec3 s, const char* kind, Engine::Vec3 r = {0, 0, 0}) {
        Engine::Part part;
        part.id = id;
        part.p = p;
        part.s = s;
        part.r = r;
        part.k = kind;
        return part;
    }
    static Engine::Map map() {
        Engine::Map m;
        m.name = "Course";
        m.parts = {plate(1, {0, 0.2, 6}, {4, 0.4, 2}, "checkpoint"), plate(2, {0, 0.2, 12}, {4, 0.4, 2}, "kill"),
                   plate(3, {6, -0.2, 12}, {2, 0.4, 2}, "checkpoint", {0, 45, 0}), plate(4, {6, 0.2, 18}, {4, 0.4, 2}, "finish")};
        return m;
    }
    // 40,000 thin turned rods high over the spawn (none within the
    // character's height) and a finish: each update looks at every rod.
    static Engine::Map rodCourse() {
        Engine::Map m;
        m.name = "Rods";
        for (int i = 0; i < 40000; ++i) m.parts.push_back(plate(i + 1, {0, 50 + (i % 100) * 0.5, double(i % 7)}, {200, 0.2, 0.2}, "", {0, 30, 0}));
        m.parts.push_back(plate(40001, {0, 0.2, 30}, {4, 0.4, 2}, "finish"));
        return m;
    }
    static constexpr size_t STILL = 10;  // frames standing before the first move
    static std::vector<Engine::RunFrame> inputs() {
        std::vector<Engine::RunFrame> out;
        const double dt = 1.0 / 60;
        for (size_t i = 0; i < STILL; ++i) out.push_back({dt, {0, 0}, false});
        for (int i = 0; i < 45; ++i) out.push_back({dt, {0, 1}, false});   // into K
        for (int i = 0; i < 24; ++i) out.push_back({dt, {1, 0}, false});   // round it
        for (int i = 0; i < 80; ++i) out.push_back({dt, {0, 1}, false});   // over B to F
        return out;
    }

    // The world keeps a pointer to the map it loaded: the course keeps the map.
    explicit RunCourse(Engine::Map m)
        : course(std::move(m)), world(scene, std::make_shared<Engine::PartMaterials>(registries), {}),
          player((world.load(course, true), scene), world, registries, [](std::function<void()>) {}) {
        player.spawn();
    }
    Engine::Map course;
    Engine::Registries registries;
    Engine::Render::Scene scene;
    Engine::World world;
    Engine::Player player;
};
