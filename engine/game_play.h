// One map being played: the character from the spawn, its follow camera,
// and on a course (a map with goals) the run's rules in fixed steps, the
// best run of this sitting and the ghost raced. The play window, `tamberly
// play` and the page all play through this one class; each feeds it keys
// and the time its frames took, and draws.
//
// R restarts a run, G races a ghost (the best run finished here, or the
// one `onGhostWanted` fetches) or hides the one showing. A map without
// goals has no run: falling below the fall height respawns.
#pragma once

#include "engine/follow_cam.h"
#include "engine/ghost.h"
#include "engine/play_input.h"
#include "engine/player.h"
#include "engine/run.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Engine {

class GamePlay {
public:
    // `world` holds `map`, loaded, and stands in `view`'s scene; the
    // custom figure and the ghost's come through `post`.
    GamePlay(const Map& map, World& world, RendererBundle& view, const Registries& registries, Post post,
             PointerLock& lock);

    Player& player() { return *player_; }
    const Player& player() const { return *player_; }
    FollowCam& camera() { return *camera_; }
    KeyTable keys;

    // As many steps of RUN_STEP as `seconds` of drawing make (StepClock).
    void advance(double seconds);
    // One step with the keys held.
    void step();
    // A key went down (KeyboardEvent.code); `plain` when no Ctrl, Alt or
    // Meta is held. Shift toggles shift lock, R and G act on a course.
    void keyPressed(std::string_view code, bool repeat, bool plain);

    // The course's run (none on a map without goals) and its ghost.
    const Run* run() const { return run_.get(); }
    const Ghost* ghost() const { return ghost_.get(); }
    // While a run is under way: the steps in its log, and which run it is
    // (one more at each restart), as the server is told.
    std::optional<int64_t> liveStep() const;
    int64_t runNumber() const { return runNumber_; }
    // From the spawn again, the ghost too (and, played alone, the world
    // clock from 0).
    void restartRun();
    // Races `frames` (a recorded run on this map) from a restart now; `who`
    // names it beside the keys.
    // `start` is the world clock at its first frame (its log's).
    void setGhost(std::vector<RunFrame> frames, std::string who, WorldClock start = {});
    void hideGhost();
    // The record whose splits the run's are held against: a run's steps on
    // this map (online, the game's record), from now or, after a finish,
    // from the next run. Until one is given, the best run finished here
    // stands for it.
    void setRecord(const std::vector<RunFrame>& steps, WorldClock start = {});
    // Online, the world clock is the game session's: `steps` of it now.
    // Followed when it is a few steps off, but never in the middle of a
    // run (whose log must replay at one clock): then from its next start.
    void followClock(int64_t steps);
    const std::vector<double>& recordSplits() const { return recordSplits_; }
    // G: hides the ghost showing, or asks for one, or races the best run here.
    void ghostKey();

    // "12.34 s · checkpoints 1/2 · split 3.42 s +0.42" and "Ghost: ann 9.50 s
    // · R restart · G ghost".
    std::string clockText() const;
    std::string hintText() const;

    // A line to show for a moment: an event of the run, or why G shows nothing.
    std::function<void(const std::string&)> onToast;
    // After a finish: its time, the run's steps and the world clock at the
    // first of them.
    std::function<void(double time, const std::vector<RunFrame>& steps, const WorldClock& clock)> onFinish;
    // G without a ghost to show: asks for one (online, the game's record).
    std::function<void()> onGhostWanted;

private:
    World& world_;
    RendererBundle& view_;
    const Registries& registries_;
    Post post_;
    std::unique_ptr<Player> player_;
    std::unique_ptr<FollowCam> camera_;
    std::unique_ptr<Run> run_;
    std::unique_ptr<Ghost> ghost_;
    std::vector<RunFrame> ghostFrames_, bestFrames_;
    WorldClock ghostClock_, bestClock_;
    std::optional<int64_t> sessionSteps_;  // the session's clock to follow, when it is off
    bool followsSession_ = false;
    std::string ghostName_;
    double bestTime_ = 0;
    std::vector<double> recordSplits_, bestSplits_;
    std::optional<std::vector<double>> nextRecord_;  // from the next run on
    bool recordGiven_ = false;
    StepClock steps_;
    int64_t runNumber_ = 0;
};

}  // namespace Engine
