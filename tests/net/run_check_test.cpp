// The server's check of a finished run, called directly: what it refuses of
// a forged log and what it takes of a real one, on the recorded course.
#include "../engine/run_course.h"
#include "assets/shipped_registries.h"
#include "net/server/game_server.h"

#include <gtest/gtest.h>

using Engine::Json;

namespace {

const Engine::Registries& shipped() {
    static const Engine::Registries registries = Assets::shippedRegistries();
    return registries;
}

std::string finishText(double time, const std::vector<Engine::RunFrame>& steps) {
    return Engine::writeJson(Json(Json::Object{{"type", Json("finish")}, {"map", Json(Engine::mapDigest(RunCourse::map()))},
                                               {"time", Json(time)}, {"rate", Json(Engine::RUN_RATE)},
                                               {"steps", Engine::stepsToJson(steps)}}));
}

// No clock and no live reports: these cases are about the log itself.
const GameServer::RunRules LOG_ONLY{.slack = 1e9, .live = false};

GameServer::RunCheck check(double time, const std::vector<Engine::RunFrame>& steps) {
    return GameServer::checkRun(Engine::writeMap(RunCourse::map()), finishText(time, steps), shipped(), LOG_ONLY);
}

double timeOf(const std::vector<Engine::RunFrame>& steps) {
    return *Engine::replayRun(RunCourse::map(), shipped(), steps, UINT64_MAX, Engine::RunClock::Steps).time;
}

}  // namespace

TEST(RunCheck, RefusesLogsNoPlayerCouldMake) {
    const std::vector<Engine::RunFrame> inputs = RunCourse::inputs();
    const double time = timeOf(inputs);
    struct Case {
        const char* what;
        Engine::MoveInput move;  // put into step 12
        double claimed;          // off the replay's time by this
        const char* error;
    } cases[] = {
        {"a true run", {0, 1}, 0, ""},
        {"a move of 1.08 whose parts are each under 1", {0.6, 0.9}, 0, "The run's log is not valid: step 12: the move must not be longer than 1."},
        {"a move of 1.05", {0, 1.05}, 0, "The run's log is not valid: step 12: the move must not be longer than 1."},
        {"a time 1e-4 s short", {0, 1}, -1e-4, "The run's time does not match its inputs."},
        {"a time 1e-4 s long", {0, 1}, 1e-4, "The run's time does not match its inputs."},
    };
    for (const Case& c : cases) {
        std::vector<Engine::RunFrame> steps = inputs;
        steps[11].move = c.move;
        const GameServer::RunCheck got = check(time + c.claimed, steps);
        EXPECT_EQ(got.error, c.error) << c.what;
        if (!*c.error) {
            EXPECT_EQ(got.time, time) << c.what;
        }
    }
}

// What a player's client sends after idling at the spawn, or after a
// restart, is what it played since: it is checked like any run.
TEST(RunCheck, TakesTheLogAfterIdlingOrARestart) {
    RunCourse course(RunCourse::map());
    Engine::Run run(course.world, Engine::RunClock::Steps);
    auto play = [&](const std::vector<Engine::RunFrame>& steps) {
        for (const Engine::RunFrame& f : steps) {
            course.player.update(f.dt, f.move, f.jump);
            run.afterUpdate(course.player, f);
        }
    };
    // Idling at the spawn for a minute, walking off, then starting again.
    play(std::vector<Engine::RunFrame>(3600, Engine::RunFrame{Engine::RUN_STEP, {0, 0}, false}));
    play(std::vector<Engine::RunFrame>(40, Engine::RunFrame{Engine::RUN_STEP, {1, 0}, false}));
    run.restart(course.player);
    play(std::vector<Engine::RunFrame>(600, Engine::RunFrame{Engine::RUN_STEP, {0, 0}, false}));
    play(RunCourse::inputs());
    ASSERT_TRUE(run.finished());
    const GameServer::RunCheck got = check(run.clock(), run.log());
    EXPECT_EQ(got.error, "");
    EXPECT_EQ(got.time, run.clock());
}
