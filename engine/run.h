// A run through a map with goals: the rules that make an obstacle course of
// parts that carry a kind. Test mode, `tamberly play`, `tamberly replay`
// and the game server all use this one class, so the same map and inputs
// give the same events at the same updates, bit for bit.
//
// After each character update (`afterUpdate`): the character touches a part
// when its collision box overlaps the part (turned parts by the
// controller's own box-against-box test), when the update's move ran into
// the part's side, or when it stands on the part's top. A
// kill part puts it at the respawn point with no speed; a checkpoint makes
// its top the respawn point (each counts once, in any order); a finish ends
// the run and stops its clock. Falling below the fall height respawns too.
// At most one event an update, in that order. The clock is the sum of the
// update lengths from the first update with movement or a jump; a run in
// fixed steps (RunClock::Steps) counts those updates instead, so its time
// is a whole number of steps over RUN_RATE on every build.
//
// Goals with a motion count where they are at the character's world clock
// (Player::clock), and the log keeps the clock at its first frame, so that a
// replay meets every moving part where the run met it. A character squeezed
// by a moving part is sent back as by a fall.
#pragma once

#include "engine/box_index.h"
#include "engine/player.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace Engine {

// One update's input, as `tamberly replay` reads it and a run keeps it.
struct RunFrame {
    double dt = 0;
    MoveInput move;
    bool jump = false;
    // Movement or a jump: the first such frame starts a run's clock.
    bool moves() const { return move.x != 0 || move.z != 0 || jump; }
};

enum class RunEventKind { Kill, Checkpoint, Finish, Fall };
const char* runEventName(RunEventKind kind);  // "kill", "checkpoint", "finish", "fall"

struct RunEvent {
    RunEventKind kind = RunEventKind::Fall;
    int64_t part = 0;  // the part touched (none for a fall)
};

inline constexpr double FALL_HEIGHT = -60;
// Runs sent to be checked are played in fixed steps: RUN_RATE updates a
// second of RUN_STEP each, whatever the drawing rate, and their log holds one
// input an update.
inline constexpr int RUN_RATE = 60;
inline constexpr double RUN_STEP = 1.0 / RUN_RATE;
enum class RunClock { Summed, Steps };
// A drawing clock turned into fixed steps of RUN_STEP, as `tamberly play`
// and the page step: `due` says how many steps the seconds since the last
// frame make, at most CATCH_UP a frame; a longer pause is dropped.
struct StepClock {
    static constexpr int CATCH_UP = RUN_RATE / 4;
    double pending = 0;  // seconds not yet stepped
    int due(double seconds) {
        pending += seconds > 0 ? seconds : 0;
        int steps = 0;
        while (pending >= RUN_STEP && steps < CATCH_UP) {
            pending -= RUN_STEP;
            ++steps;
        }
        if (steps == CATCH_UP) pending = 0;
        return steps;
    }
};
// What a run's log sent to be checked may hold: updates up to the longest
// step play takes, and ten minutes of them at 60 updates a second.
inline constexpr double RUN_MAX_DT = 0.05;
inline constexpr size_t RUN_MAX_FRAMES = 36000;  // below this a character falls out of the world

// Whether any part of the map carries a kind.
bool hasGoals(const Map& map);

class Run {
public:
    // The world's map and the boxes it collides with.
    explicit Run(const World& world, RunClock clock = RunClock::Summed, double fallHeight = FALL_HEIGHT);

    // The rules for the update just made with `frame`; the event, if any.
    std::optional<RunEvent> afterUpdate(Player& player, const RunFrame& frame);
    // From the spawn again: clock, checkpoints and log cleared.
    void restart(Player& player);

    double clock() const { return clockKind_ == RunClock::Steps ? double(steps_) / RUN_RATE : clock_; }
    // Updates since the clock started.
    int64_t steps() const { return steps_; }
    bool started() const { return started_; }
    bool finished() const { return finished_; }
    glm::dvec3 respawn() const { return respawn_; }
    size_t checkpoints() const { return reachedCount_; }
    size_t checkpointCount() const;
    // The splits: the clock at each checkpoint reached, in the order reached.
    const std::vector<double>& splits() const { return splits_; }
    // The frames since the spawn (or the last restart), as a replay takes
    // them: at most STANDING_KEPT of standing before the first move (where
    // parts move, which may carry a character standing, all of it up to
    // RUN_MAX_FRAMES), then every frame to the finish.
    const std::vector<RunFrame>& log() const { return log_; }
    // The world clock as the log's first frame began.
    const WorldClock& logClock() const { return logClock_; }
    static constexpr size_t STANDING_KEPT = 60;

private:
    struct Goal {
        RunEventKind kind;
        int64_t id;
        std::variant<AxisBox, TurnedBox> box;  // at rest
        int mover = -1;  // a moving goal: its index in World::movers
    };
    struct Ground {
        double minX, maxX, minZ, maxZ;
    };
    static Ground footprint(const Player& player, double dt);
    static bool overlaps(const Ground& a, const Ground& b) {
        return a.maxX >= b.minX && a.minX <= b.maxX && a.maxZ >= b.minZ && a.minZ <= b.maxZ;
    }
    bool touches(const Player& player, const Ground& footprint, const Goal& goal) const;
    std::variant<AxisBox, TurnedBox> boxNow(const Player& player, const Goal& goal) const;
    void sendBack(Player& player);

    const World& world_;
    RunClock clockKind_;
    double fallHeight_;
    std::vector<Goal> goals_;  // kill, then checkpoint, then finish parts, each in map order
    std::vector<Ground> ground_;     // by goal: its extent over the ground
    BoxIndex index_{2};              // the goals by where they are over the ground
    std::vector<uint8_t> reached_;  // by goal
    Ground near_{1, 0, 1, 0};         // where the goals in nearby_ were gathered (at first nowhere)
    std::vector<uint32_t> nearby_;  // the goals over near_, in goal order
    size_t reachedCount_ = 0;
    glm::dvec3 respawn_{0.0};
    double clock_ = 0;
    int64_t steps_ = 0;
    bool started_ = false, finished_ = false;
    std::vector<double> splits_;
    std::vector<RunFrame> log_;
    WorldClock logClock_;
};

// Frames as JSON, as `tamberly replay` reads them and runs are sent:
// [{"dt": seconds, "move": [x, z], "jump": true|false}, ...].
Json framesToJson(const std::vector<RunFrame>& frames);
// The frames of such a list, or what is wrong with it (naming the frame):
// dt above 0 and at most `maxDt`, move at most 1 long, at most `maxFrames`.
std::variant<std::vector<RunFrame>, std::string> framesFromJson(const Json& list, double maxDt = 1,
                                                                size_t maxFrames = SIZE_MAX);

// Fixed steps as JSON, as runs are sent to be checked and ghosts come
// back: [[x, z, jump], ...] with jump 0 or 1, one entry a step of RUN_STEP.
Json stepsToJson(const std::vector<RunFrame>& steps);
// The steps of such a list (each with dt RUN_STEP), or what is wrong with it
// (naming the step): move at most 1 long, at most `maxSteps`.
std::variant<std::vector<RunFrame>, std::string> stepsFromJson(const Json& list, size_t maxSteps = SIZE_MAX);

// A log's world clock at its first step, as runs are sent and kept:
// "clock": a whole number of steps from 0 to RUN_MAX_CLOCK, absent for 0.
// Nothing when the value is not one.
inline constexpr int64_t RUN_MAX_CLOCK = int64_t(RUN_RATE) * 60 * 60 * 24 * 366 * 100;  // a hundred years
std::optional<int64_t> clockFromJson(const Json* value);

// A short fingerprint of a map as written (FNV-1a, 64 bits, in hex): two
// programs that hold the same map agree on it.
std::string mapDigest(const Map& map);

// Where a run is replayed without a window: the map's world and the
// character in it, the shipped custom figure loaded (so the collision height
// is the players'), standing at the spawn. The server's checks, `tamberly
// replay` and the browser build's replay all start from one.
struct ReplayStage {
    ReplayStage(const Map& map, const Registries& registries);
    Render::Scene scene;
    World world;
    std::deque<std::function<void()>> posted;  // the figure's loading, run at once
    Player player;
};

// A run replayed without a window: the map, the character as shipped
// (`registries`), and the frames; each event with the index of its frame,
// and the time when it finished.
// A replay may be given a budget of work (boxes the character looks at,
// Player::work): one past it stops where it is, `cut`.
struct Replayed {
    std::vector<std::pair<size_t, RunEvent>> events;
    std::optional<double> time;
    std::vector<double> splits;  // the run's splits (Run::splits)
    bool cut = false;
};
// `afterStep`, when given, sees the character after each update (by its
// index in `frames`).
// The world clock starts at `start` (the log's clock).
Replayed replayRun(const Map& map, const Registries& registries, const std::vector<RunFrame>& frames,
                   uint64_t workBudget = UINT64_MAX, RunClock clock = RunClock::Summed,
                   const std::function<void(size_t, const Player&)>& afterStep = {}, WorldClock start = {});
// What a checked run may cost on average per update: a course on which one
// update can cost more anywhere (mapStepCost) is refused at publishing, so
// that no run played on a published course runs out of its budget.
inline constexpr uint64_t RUN_WORK_PER_STEP = 16384;
StepCost mapStepCost(const Map& map);

}  // namespace Engine
