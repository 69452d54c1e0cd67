// Parts with kinds and the rules of a run: what the map keeps, what touching
// a part means (straight and turned), and a recorded course whose events and
// time come out the same on every replay.
#include "engine/ghost.h"
#include "engine/run.h"
#include "run_course.h"

#include <gtest/gtest.h>

using Engine::Json;

TEST(PartKinds, KeptDroppedAndAbsent) {
    struct Case {
        const char* k;  // the JSON of the value, or null for no "k"
        const char* kept;
    } cases[] = {{"\"kill\"", "kill"}, {"\"checkpoint\"", "checkpoint"}, {"\"finish\"", "finish"}, {"\"Kill\"", ""},
                 {"\"lava\"", ""},     {"5", ""},                      {"null", ""},              {"[\"kill\"]", ""},
                 {nullptr, ""}};
    for (const Case& c : cases) {
        std::string text = R"({"parts":[{"id":1,"p":[0,0,0],"s":[1,1,1])";
        if (c.k) text += std::string(",\"k\":") + c.k;
        text += "}]}";
        const Engine::Map viaTree = Engine::normalizeMap(std::get<Json>(Engine::parseJson(text)));
        EXPECT_EQ(viaTree.parts[0].k, c.kept) << text;
        EXPECT_EQ(std::get<Engine::Map>(Engine::readMap(text)), viaTree) << text;
        const std::string written = Engine::writeMap(viaTree);
        const std::string tail = std::string(R"("t":"","f":0)") + (*c.kept ? std::string(",\"k\":\"") + c.kept + "\"" : "") + "}]";
        EXPECT_NE(written.find(tail), std::string::npos) << written;
        // Read back, normalized again: the same.
        EXPECT_EQ(Engine::normalizeMap(std::get<Json>(Engine::parseJson(written))), viaTree);
    }
}

TEST(RunRules, TouchingStraightAndTurnedParts) {
    RunCourse course(RunCourse::map());
    Engine::Player& player = course.player;
    Engine::Run run(course.world);
    const Engine::RunFrame still{1.0 / 60, {0, 0}, false}, stepping{1.0 / 60, {0, 1}, false};
    // Nothing counts before the first move.
    player.pos = {0, 0.4, 6};  // on checkpoint A
    EXPECT_FALSE(run.afterUpdate(player, still));
    EXPECT_FALSE(run.started());
    // Standing on its top touches it, once.
    auto a = run.afterUpdate(player, stepping);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->kind, Engine::RunEventKind::Checkpoint);
    EXPECT_EQ(a->part, 1);
    EXPECT_EQ(run.respawn(), glm::dvec3(0, 0.4, 6));
    EXPECT_FALSE(run.afterUpdate(player, stepping));
    // A little way from the kill part's side: nothing; against it (where
    // walking into it leaves the character): back to A.
    player.pos = {0, 0, 11 - 0.9 - 0.02};
    EXPECT_FALSE(run.afterUpdate(player, stepping));
    player.pos = {0, 0, 11 - 0.9};
    player.vel = {0, 0, 16};
    auto k = run.afterUpdate(player, stepping);
    ASSERT_TRUE(k);
    EXPECT_EQ(k->kind, Engine::RunEventKind::Kill);
    EXPECT_EQ(player.pos, glm::dvec3(0, 0.4, 6) + glm::dvec3(0, 0.01, 0));
    EXPECT_EQ(player.vel, glm::dvec3(0.0));
    // The turned checkpoint B (45 degrees): a corner of the box is not its
    // footprint; its diagonal is.
    player.pos = {6 - 2.4, 0, 12 - 2.4};  // the boxes' corners near, the diamond apart
    EXPECT_FALSE(run.afterUpdate(player, stepping));
    player.pos = {6 - 1.8, 0, 12};  // standing on its top (level with the ground), 1.8 west of its centre
    auto b = run.afterUpdate(player, stepping);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->kind, Engine::RunEventKind::Checkpoint);
    EXPECT_EQ(b->part, 3);
    // Falling out of the world: back to the last checkpoint.
    player.pos = {0, Engine::FALL_HEIGHT - 1, 0};
    auto fall = run.afterUpdate(player, stepping);
    ASSERT_TRUE(fall);
    EXPECT_EQ(fall->kind, Engine::RunEventKind::Fall);
    EXPECT_EQ(player.pos, glm::dvec3(6, 0, 12) + glm::dvec3(0, 0.01, 0));
    // The finish ends the run and stops the clock.
    player.pos = {6, 0.4, 18};
    auto f = run.afterUpdate(player, stepping);
    ASSERT_TRUE(f);
    EXPECT_EQ(f->kind, Engine::RunEventKind::Finish);
    const double time = run.clock();
    EXPECT_FALSE(run.afterUpdate(player, stepping));
    EXPECT_EQ(run.clock(), time);
    EXPECT_DOUBLE_EQ(time, 8.0 / 60);  // the eight updates since the first that moved
}

// A wall is touched by walking into it: the controller stops the character
// against its side, and that counts.
TEST(RunRules, WalkingIntoAWallTouchesIt) {
    for (Engine::Vec3 turn : {Engine::Vec3{0, 0, 0}, Engine::Vec3{0, 30, 0}}) {
        Engine::Map map;
        map.spawn = {0, 0, 0};
        map.parts = {RunCourse::plate(1, {0, 3, 8}, {6, 6, 1}, "kill", turn)};
        RunCourse course(map);
        Engine::Run run(course.world);
        std::optional<Engine::RunEvent> event;
        int frames = 0;
        for (; frames < 120 && !event; ++frames) {
            const Engine::RunFrame forward{1.0 / 60, {0, 1}, false};
            course.player.update(forward.dt, forward.move, forward.jump);
            event = run.afterUpdate(course.player, forward);
        }
        ASSERT_TRUE(event) << "turned " << turn[1];
        EXPECT_EQ(event->kind, Engine::RunEventKind::Kill);
        EXPECT_LT(frames, 40);  // about 6.6 studs at 16 a second
    }
}

TEST(RunRules, ARecordedCourseGivesTheSameEventsEveryTime) {
    const Engine::Map map = RunCourse::map();
    const std::vector<Engine::RunFrame> frames = RunCourse::inputs();
    Engine::Registries registries;
    const Engine::Replayed first = Engine::replayRun(map, registries, frames);
    ASSERT_EQ(first.events.size(), 4u);
    EXPECT_EQ(first.events[0].second.kind, Engine::RunEventKind::Checkpoint);
    EXPECT_EQ(first.events[0].second.part, 1);
    EXPECT_EQ(first.events[1].second.kind, Engine::RunEventKind::Kill);
    EXPECT_EQ(first.events[2].second.kind, Engine::RunEventKind::Checkpoint);
    EXPECT_EQ(first.events[2].second.part, 3);
    EXPECT_EQ(first.events[3].second.kind, Engine::RunEventKind::Finish);
    ASSERT_TRUE(first.time);
    // The clock: every update from the first that moves, to the finish.
    double sum = 0;
    for (size_t i = RunCourse::STILL; i <= first.events[3].first; ++i) sum += frames[i].dt;
    EXPECT_EQ(*first.time, sum);
    // Again, bit for bit.
    const Engine::Replayed second = Engine::replayRun(map, registries, frames);
    ASSERT_EQ(second.events.size(), first.events.size());
    for (size_t i = 0; i < first.events.size(); ++i) {
        EXPECT_EQ(second.events[i].first, first.events[i].first);
        EXPECT_EQ(second.events[i].second.kind, first.events[i].second.kind);
    }
    EXPECT_EQ(*second.time, *first.time);
    // Cut short of the finish: no time.
    EXPECT_FALSE(Engine::replayRun(map, registries, std::vector(frames.begin(), frames.begin() + long(first.events[3].first))).time);
}

// The ghost replays the recorded frames as the live clock reaches their
// time: at each clock it stands where the recorded character stood.
TEST(Ghosts, StandWhereTheRecordedRunStoodAtTheSameClock) {
    RunCourse course(RunCourse::map());
    Engine::Run run(course.world);
    const std::vector<Engine::RunFrame> frames = RunCourse::inputs();
    std::vector<std::pair<double, glm::dvec3>> trail;
    for (const Engine::RunFrame& f : frames) {
        course.player.update(f.dt, f.move, f.jump);
        run.afterUpdate(course.player, f);
        trail.push_back({run.clock(), course.player.pos});
        if (run.finished()) break;
    }
    ASSERT_TRUE(run.finished());
    Engine::Ghost ghost(course.scene, course.world, course.registries, [](std::function<void()>) {}, frames,
                        course.player.h);
    // Past the start, through the kill (the ghost goes back to checkpoint A
    // as the run did) and at the finish.
    size_t checked = 0;
    for (size_t k = RunCourse::STILL; k < trail.size(); k += 5) {
        ghost.follow(trail[k].first);
        EXPECT_EQ(ghost.position(), trail[k].second) << "frame " << k;
        EXPECT_EQ(ghost.time(), trail[k].first);
        ++checked;
    }
    ghost.follow(trail.back().first);
    EXPECT_EQ(ghost.position(), trail.back().second);
    EXPECT_GE(checked, 20u);
    // Back to the start for the next race.
    ghost.reset();
    EXPECT_EQ(ghost.time(), 0);
}

TEST(Scratch, WorkPerStep) {
    auto measure = [](const Engine::Map& map, const std::vector<Engine::RunFrame>& frames) {
        Engine::Registries registries;
        RunCourse c(map);
        for (const auto& f : frames) c.player.update(f.dt, f.move, f.jump);
        auto w = Engine::worstStepCost(c.world);
        printf("worst %zu %zu %llu\n", w.solids, w.turned, (unsigned long long)w.work);
        return double(c.player.work()) / double(frames.size());
    };
    std::vector<Engine::RunFrame> walk;
    for (int i = 0; i < 600; ++i) walk.push_back({1.0 / 60, {0.6, 0.8}, i % 50 == 0});
    printf("course %.1f\n", measure(RunCourse::map(), RunCourse::inputs()));
    Engine::Map rods;
    for (int i = 0; i < 40000; ++i) {
        Engine::Part p;
        p.id = i + 1;
        p.p = {0, 50 + (i % 100) * 0.5, double(i % 7)};
        p.s = {200, 0.2, 0.2};
        p.r = {0, 30, 0};
        rods.parts.push_back(p);
    }
    printf("rods %.1f\n", measure(rods, walk));
    Engine::Map tower;
    for (int i = 0; i < 20000; ++i) {
        Engine::Part p;
        p.id = i + 1;
        p.p = {3, 0.6 + 1.2 * i, 3};
        p.s = {2, 1.2, 2};
        tower.parts.push_back(p);
    }
    printf("tower %.1f\n", measure(tower, walk));
}
