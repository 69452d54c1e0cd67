// Parts with kinds and the rules of a run: what the map keeps, what touching
// a part means (straight and turned), and a recorded course whose events and
// time come out the same on every replay.
#include "engine/ghost.h"
#include "engine/run.h"
#include "engine/run_words.h"
#include "assets/shipped_registries.h"
#include "run_course.h"

#include <gtest/gtest.h>

#include <deque>
#include <optional>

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
    // The splits: the clock at each checkpoint, as summed to its update.
    std::vector<double> splits;
    for (size_t e : {size_t(0), size_t(2)}) {
        double at = 0;
        for (size_t i = RunCourse::STILL; i <= first.events[e].first; ++i) at += frames[i].dt;
        splits.push_back(at);
    }
    EXPECT_EQ(first.splits, splits);
    // In fixed steps the splits are whole steps.
    const Engine::Replayed stepped = Engine::replayRun(map, registries, frames, UINT64_MAX, Engine::RunClock::Steps);
    ASSERT_EQ(stepped.splits.size(), 2u);
    EXPECT_EQ(stepped.splits[0], double(stepped.events[0].first - RunCourse::STILL + 1) / 60);
    EXPECT_EQ(stepped.splits[1], double(stepped.events[2].first - RunCourse::STILL + 1) / 60);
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

namespace {

// Walks a course's character with one input until an event or `frames`
// updates; the event and the updates it took.
std::pair<std::optional<Engine::RunEvent>, int> walkUntilEvent(RunCourse& course, Engine::Run& run, Engine::RunFrame input,
                                                                int frames = 240) {
    for (int i = 1; i <= frames; ++i) {
        course.player.update(input.dt, input.move, input.jump);
        if (auto event = run.afterUpdate(course.player, input)) return {event, i};
    }
    return {std::nullopt, frames};
}

}  // namespace

// A kill wall walked into from each side, straight or turned, kills: the
// footprint reaches as far as the move tried to go, whichever way it went.
TEST(RunRules, AKillWallKillsWhicheverWayItIsWalkedInto) {
    struct Case {
        Engine::Vec3 at, size;
        Engine::MoveInput move;
    } cases[] = {{{8, 3, 0}, {1, 6, 6}, {1, 0}},  {{-8, 3, 0}, {1, 6, 6}, {-1, 0}},
                 {{0, 3, 8}, {6, 6, 1}, {0, 1}},  {{0, 3, -8}, {6, 6, 1}, {0, -1}}};
    for (const Case& c : cases)
        for (double turn : {0.0, 30.0}) {
            Engine::Map map;
            map.parts = {RunCourse::plate(1, c.at, c.size, "kill", {0, turn, 0})};
            RunCourse course(map);
            Engine::Run run(course.world);
            auto [event, frames] = walkUntilEvent(course, run, {Engine::RUN_STEP, c.move, false});
            ASSERT_TRUE(event) << "wall at " << c.at[0] << ", " << c.at[2] << " turned " << turn;
            EXPECT_EQ(event->kind, Engine::RunEventKind::Kill);
            EXPECT_LT(frames, 40) << "wall at " << c.at[0] << ", " << c.at[2] << " turned " << turn;
        }
}

// A turned bar across the way at head height, under which the feet pass:
// the head runs into it, and that kills.
TEST(RunRules, ATurnedKillBarAtHeadHeightKills) {
    Engine::Map map;
    map.parts = {RunCourse::plate(1, {0, 4, 8}, {8, 0.6, 0.6}, "kill", {0, 20, 0})};
    RunCourse course(map);
    ASSERT_EQ(course.world.turned.size(), 1u);
    Engine::Run run(course.world);
    auto [event, frames] = walkUntilEvent(course, run, {Engine::RUN_STEP, {0, 1}, false});
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Engine::RunEventKind::Kill);
    EXPECT_LT(frames, 40);
}

// A kill part and a finish touched in the same update: the kill counts,
// whether the index finds the finish first (a plate so large it is on the
// list every query visits) or the kill, and whatever their order in the map.
TEST(RunRules, AKillAndAFinishTouchedTogetherGiveTheKill) {
    const Engine::Part bigFinish = RunCourse::plate(1, {0, 0.2, 0}, {120, 0.4, 120}, "finish");
    const Engine::Part smallKill = RunCourse::plate(2, {0, 0.2, 6}, {4, 0.4, 4}, "kill");
    const Engine::Part bigKill = RunCourse::plate(3, {0, 0.2, 0}, {120, 0.4, 120}, "kill");
    const Engine::Part smallFinish = RunCourse::plate(4, {0, 0.2, 6}, {4, 0.4, 4}, "finish");
    const std::vector<std::vector<Engine::Part>> maps = {
        {bigFinish, smallKill}, {smallKill, bigFinish}, {bigKill, smallFinish}, {smallFinish, bigKill}};
    for (const auto& parts : maps) {
        Engine::Map map;
        map.spawn = {0, 0.4, 6};
        map.parts = parts;
        RunCourse course(map);
        Engine::Run run(course.world);
        auto [event, frames] = walkUntilEvent(course, run, {Engine::RUN_STEP, {0, 0.5}, false});
        ASSERT_TRUE(event) << parts[0].id;
        EXPECT_EQ(event->kind, Engine::RunEventKind::Kill) << "parts " << parts[0].id << ", " << parts[1].id;
        EXPECT_FALSE(run.finished());
    }
}

// Sent back by a kill, the character is in the air until it lands: it
// cannot jump on the way down.
TEST(RunRules, ARespawnIsInTheAirUntilItLands) {
    Engine::Map map;
    map.parts = {RunCourse::plate(1, {0, 3, 4}, {6, 6, 1}, "kill")};
    RunCourse course(map);
    Engine::Run run(course.world);
    while (!course.player.onGround) course.player.update(Engine::RUN_STEP, {0, 0}, false);
    auto [event, frames] = walkUntilEvent(course, run, {Engine::RUN_STEP, {0, 1}, false});
    ASSERT_TRUE(event);
    EXPECT_EQ(event->kind, Engine::RunEventKind::Kill);
    EXPECT_FALSE(course.player.onGround);
    const double y = course.player.pos.y;
    course.player.update(Engine::RUN_STEP, {0, 0}, true);  // a jump asked for in the air
    EXPECT_LT(course.player.pos.y, y);
    for (int i = 0; i < 60 && !course.player.onGround; ++i) course.player.update(Engine::RUN_STEP, {0, 0}, false);
    EXPECT_TRUE(course.player.onGround);
}

// The clock: a jump alone starts it as a move does; a restart clears the
// clock and the log; standing before the first move is kept to
// STANDING_KEPT updates, so that idling at the spawn never makes a run too
// long to be checked.
TEST(RunClock, StartsOnAJumpAndRestartsWithAnEmptyLog) {
    RunCourse course(RunCourse::map());
    Engine::Run run(course.world, Engine::RunClock::Steps);
    const Engine::RunFrame still{Engine::RUN_STEP, {0, 0}, false}, jump{Engine::RUN_STEP, {0, 0}, true};
    for (int i = 0; i < 500; ++i) {
        course.player.update(still.dt, still.move, still.jump);
        run.afterUpdate(course.player, still);
    }
    EXPECT_FALSE(run.started());
    EXPECT_EQ(run.log().size(), Engine::Run::STANDING_KEPT);
    course.player.update(jump.dt, jump.move, jump.jump);
    run.afterUpdate(course.player, jump);
    EXPECT_TRUE(run.started());
    EXPECT_EQ(run.steps(), 1);
    EXPECT_EQ(run.clock(), 1.0 / 60);
    EXPECT_EQ(run.log().size(), Engine::Run::STANDING_KEPT + 1);
    run.restart(course.player);
    EXPECT_FALSE(run.started());
    EXPECT_EQ(run.clock(), 0);
    EXPECT_TRUE(run.log().empty());
}

namespace {

// Every material of a figure's meshes.
void materialsOf(const Engine::Render::Object3D& object, std::vector<const Engine::Render::Material*>& out) {
    if (object.kind == Engine::Render::Object3D::Kind::Mesh)
        for (const auto& m : static_cast<const Engine::Render::Mesh&>(object).materials) out.push_back(m.get());
    for (const auto& child : object.children()) materialsOf(*child, out);
}

// Where a run recorded with `frames` stood at each update, by its clock.
std::vector<std::pair<double, glm::dvec3>> recordedTrail(const std::vector<Engine::RunFrame>& frames) {
    RunCourse course(RunCourse::map());
    Engine::Run run(course.world);
    std::vector<std::pair<double, glm::dvec3>> trail;
    for (const Engine::RunFrame& f : frames) {
        course.player.update(f.dt, f.move, f.jump);
        run.afterUpdate(course.player, f);
        if (run.started()) trail.push_back({run.clock(), course.player.pos});
        if (run.finished()) break;
    }
    return trail;
}

}  // namespace

// A pause in the middle of the recorded run is raced at its time: the ghost
// stands where the run stood, for as long as it stood there. A second race
// starts it from the spawn again, and it runs the same way.
TEST(Ghosts, PauseMidRunAndRaceAgainFromTheSpawn) {
    std::vector<Engine::RunFrame> frames = RunCourse::inputs();
    frames.insert(frames.begin() + long(RunCourse::STILL) + 20, 45, Engine::RunFrame{1.0 / 60, {0, 0}, false});
    const auto trail = recordedTrail(frames);
    RunCourse course(RunCourse::map());
    Engine::Ghost ghost(course.scene, course.world, course.registries, [](std::function<void()>) {}, frames, course.player.h);
    const glm::dvec3 start = ghost.position();
    for (int race = 0; race < 2; ++race) {
        for (size_t k = 0; k < trail.size(); k += 3) {
            ghost.follow(trail[k].first);
            ASSERT_EQ(ghost.position(), trail[k].second) << "race " << race << ", update " << k;
        }
        ghost.reset();
        EXPECT_EQ(ghost.time(), 0);
        EXPECT_EQ(ghost.position(), start);
    }
    // Within the pause: standing still, at the pause's own times.
    ghost.follow(trail[25].first);
    const glm::dvec3 paused = ghost.position();
    ghost.follow(trail[50].first);
    EXPECT_EQ(ghost.position(), paused);
    EXPECT_EQ(ghost.time(), trail[50].first);
}

// The live clock moves in frames of other lengths than the recording's
// (a faster or slower screen): the ghost never runs ahead of the clock and
// is never a whole recorded frame behind it.
TEST(Ghosts, KeepStepWithLiveFramesOfOtherLengths) {
    const std::vector<Engine::RunFrame> frames = RunCourse::inputs();
    const double finish = recordedTrail(frames).back().first;
    for (double live : {1.0 / 144, 1.0 / 30, 0.037}) {
        RunCourse course(RunCourse::map());
        Engine::Ghost ghost(course.scene, course.world, course.registries, [](std::function<void()>) {}, frames, course.player.h);
        double clock = live;
        for (; clock < finish; clock += live) {
            ghost.follow(clock);
            ASSERT_LE(ghost.time(), clock + 1e-9) << "live frames of " << live;
            ASSERT_GT(ghost.time(), clock - 1.0 / 60 - 1e-9) << "live frames of " << live << " at " << clock;
        }
        ghost.follow(clock);
        EXPECT_EQ(ghost.time(), finish) << "live frames of " << live;
    }
}

// The ghost is drawn see-through, and so is the custom figure that arrives
// after it was made (once the ghost next follows the clock).
TEST(Ghosts, AreSeeThroughAndSoIsAFigureThatArrivesLate) {
    const Engine::Registries shipped = Assets::shippedRegistries();
    RunCourse course(RunCourse::map());
    std::deque<std::function<void()>> posted;
    Engine::Ghost ghost(course.scene, course.world, shipped, [&](std::function<void()> task) { posted.push_back(std::move(task)); },
                        RunCourse::inputs(), course.player.h);
    auto seeThrough = [&] {
        std::vector<const Engine::Render::Material*> materials;
        for (const auto& child : course.scene.children()) materialsOf(*child, materials);
        size_t faded = 0, solid = 0;
        for (const Engine::Render::Material* m : materials) (m->transparent && m->opacity < 1 ? faded : solid)++;
        return std::pair{faded, solid};
    };
    // The scene holds the world's parts too: count the ghost's figure alone
    // by what changes with it.
    const auto before = seeThrough();
    EXPECT_GT(before.first, 0u);
    ASSERT_FALSE(posted.empty());  // the custom figure is on its way
    while (!posted.empty()) {
        auto task = std::move(posted.front());
        posted.pop_front();
        task();
    }
    ghost.follow(0.5);
    const auto after = seeThrough();
    EXPECT_GT(after.first, 0u);
    EXPECT_EQ(after.second, before.second) << "the late figure is drawn solid";
}

// A split's words: its time, and against the record's how far behind (+)
// or ahead (−); the banner's clock with the last split, and at the finish
// the run's splits beside the record's.
TEST(RunWords, SplitsAgainstTheRecord) {
    struct Case {
        double split;
        std::optional<double> record;
        const char* text;
    } cases[] = {{3.42, std::nullopt, "3.42 s"}, {3.42, 3.0, "3.42 s +0.42"}, {3.0, 3.42, "3.00 s \u22120.42"},
                 {3.001, 3.004, "3.00 s +0.00"}, {10.5, 10.5, "10.50 s +0.00"}, {59.999, 0.0, "60.00 s +60.00"}};
    for (const Case& c : cases) EXPECT_EQ(Engine::splitText(c.split, c.record), c.text) << c.split;

    const Engine::Map map = RunCourse::map();
    RunCourse course(map);
    Engine::Run run(course.world, Engine::RunClock::Steps);
    const std::vector<Engine::RunFrame> frames = RunCourse::inputs();
    const std::vector<double> record{0.5, 1.0};
    std::vector<std::string> seen;
    for (const Engine::RunFrame& frame : frames) {
        course.player.update(frame.dt, frame.move, frame.jump);
        if (auto event = run.afterUpdate(course.player, frame); event && event->kind != Engine::RunEventKind::Kill)
            seen.push_back(Engine::runClockText(run, record));
        if (run.finished()) break;
    }
    ASSERT_EQ(seen.size(), 3u);
    ASSERT_EQ(run.splits().size(), 2u);
    const std::string a = Engine::secondsText(run.splits()[0]), b = Engine::secondsText(run.splits()[1]);
    EXPECT_EQ(seen[0], a + " \u00B7 checkpoints 1/2 \u00B7 split " + Engine::splitText(run.splits()[0], 0.5));
    EXPECT_EQ(seen[1], b + " \u00B7 checkpoints 2/2 \u00B7 split " + Engine::splitText(run.splits()[1], 1.0));
    EXPECT_EQ(seen[2], Engine::secondsText(run.clock()) + " \u00B7 checkpoints 2/2 \u00B7 finished \u00B7 splits " + a + ", " + b +
                           " (record 0.50 s, 1.00 s)");
    EXPECT_EQ(Engine::runClockText(run), Engine::secondsText(run.clock()) + " \u00B7 checkpoints 2/2 \u00B7 finished \u00B7 splits " +
                                             a + ", " + b);
}
