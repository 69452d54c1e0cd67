// A small obstacle course and a recorded way through it, shared by the run
// tests of the engine, the command line and the game server: checkpoint A,
// a kill plate K straight ahead, a turned checkpoint B level with the
// ground (turned parts have walls a character cannot step onto) and the
// finish F.
// The recording walks into K (back to A), goes round it over B to F.
#pragma once

#include "engine/motion.h"
#include "engine/run.h"

#include <algorithm>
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

    // A course that moves: checkpoint A, a kill bar sweeping across the way,
    // a platform carrying over a kill floor to the far side, a spinning bar
    // on the ground, a spinning checkpoint B and a finish that slides to
    // and fro.
    static Engine::Map movingCourse() {
        auto moving = [](Engine::Part p, Engine::Motion m) {
            p.m = m;
            return p;
        };
        using Engine::Motion;
        Engine::Map m;
        m.name = "Moving course";
        m.parts = {plate(1, {0, 0.2, 4}, {4, 0.4, 2}, "checkpoint"),
                   moving(plate(2, {-6, 1, 8}, {2, 2, 1}, "kill"), {.kind = Motion::Kind::Move, .move = {12, 0, 0}, .period = 2}),
                   plate(3, {0, 0.2, 16}, {30, 0.4, 8}, "kill"),
                   moving(plate(4, {0, 1, 12}, {4, 0.6, 4}, ""), {.kind = Motion::Kind::Move, .move = {0, 0, 8}, .period = 4}),
                   moving(plate(5, {0, 0.5, 24}, {9, 1, 1}, "", {0, 20, 0}), {.kind = Motion::Kind::Spin, .spin = 120}),
                   moving(plate(6, {4, 0.2, 28}, {3, 0.4, 3}, "checkpoint"), {.kind = Motion::Kind::Spin, .spin = -45}),
                   moving(plate(7, {0, 0.2, 33}, {3, 0.4, 1}, "finish"), {.kind = Motion::Kind::Move, .move = {3, 0, 0}, .period = 1.5})};
        return m;
    }
    // A way through it in fixed steps from world clock `start`, played by a
    // small pilot that waits for the parts: into the bar's sweep (back to
    // A), across when the bar is away, onto the platform, carried over the
    // kill floor, off past the spinner, onto B and to the finish.
    static std::vector<Engine::RunFrame> movingInputs(Engine::WorldClock start = {});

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

inline std::vector<Engine::RunFrame> RunCourse::movingInputs(Engine::WorldClock start) {
    using namespace Engine;
    RunCourse c(movingCourse());
    c.player.clock = start;
    Run run(c.world, RunClock::Steps);
    std::vector<RunFrame> out;
    int stage = 0;
    auto barX = [&] { return centreAt(c.course.parts[1], c.player.clock.seconds())[0]; };
    auto lift = [&] { return motionOffset(*c.course.parts[3].m, c.player.clock.seconds())[2]; };
    for (int i = 0; i < 4000 && !run.finished(); ++i) {
        const glm::dvec3 p = c.player.pos;
        RunFrame f{RUN_STEP, {0, 0}, false};
        switch (stage) {
        case 0: if (i >= int(STILL)) stage = 1; break;
        case 1: f.move = {0, 1}; if (p.z >= 8) stage = 2; break;              // into the sweep
        case 2: if (run.checkpoints() == 1 && p.z < 6) stage = 3; break;      // killed: back on A
        case 3: if (barX() > 4) stage = 4; break;                               // the bar is away
        case 4: f.move = {0, 1}; if (p.z >= 9.5) stage = 5; break;
        case 5: if (lift() < 0.3) stage = 6; break;                             // the platform is near
        case 6:  // up, and steered onto the platform's middle
            f.jump = c.player.onGround && p.z < 10;
            f.move = {0, std::clamp((12 + lift() - p.z) * 2, -1.0, 1.0)};
            if (c.player.riding()) stage = 7;
            break;
        case 7: if (lift() > 7.8) stage = 8; break;                             // carried across
        case 8: f.move = {0, 1}; if (p.z >= 21) stage = 9; break;
        case 9: f.move = {0.6, 0.8}; if (run.checkpoints() == 2) stage = 10; break;  // over the spinner to B
        default: f.move = {p.x > 1 ? -0.6 : 0.0, 0.8}; break;                 // to the finish
        }
        c.player.update(f.dt, f.move, f.jump);
        run.afterUpdate(c.player, f);
        out.push_back(f);
    }
    return out;
}
