#include "engine/game_play.h"

#include "engine/line_of_sight.h"
#include "engine/run_words.h"

#include <utility>

namespace Engine {

namespace {

// Steps the world clock may be off the session's before it is put right:
// a connection's jitter, not worth a jump of every moving part.
constexpr int64_t CLOCK_SLACK = 6;

}  // namespace

GamePlay::GamePlay(const Map& map, World& world, RendererBundle& view, const Registries& registries, Post post,
                   PointerLock& lock)
    : world_(world), view_(view), registries_(registries), post_(std::move(post)) {
    player_ = std::make_unique<Player>(*view.scene, world, registries, post_);
    player_->spawn();
    camera_ = std::make_unique<FollowCam>(*view.camera, lock);
    camera_->clear = [&world](const glm::dvec3& from, const glm::dvec3& to) { return clearFraction(world, from, to); };
    camera_->behind(player_->facing);
    camera_->update(player_->pos);
    view.followSun(glm::vec3(player_->pos));
    if (hasGoals(map)) run_ = std::make_unique<Run>(world, RunClock::Steps);
}

void GamePlay::advance(double seconds) {
    for (int due = steps_.due(seconds); due > 0; --due) step();
}

std::optional<int64_t> GamePlay::liveStep() const {
    if (!run_ || !run_->started() || run_->finished()) return std::nullopt;
    return int64_t(run_->log().size());
}

void GamePlay::step() {
    player_->lockFacing = camera_->shiftLock ? std::optional(camera_->facing()) : std::nullopt;
    const RunFrame input{RUN_STEP, moveInput(keys, camera_->yaw, nullptr), keys.held("Space")};
    player_->update(input.dt, input.move, input.jump);
    if (run_) {
        if (auto event = run_->afterUpdate(*player_, input)) {
            if (onToast) onToast(runEventText(*event, *run_));
            if (event->kind == RunEventKind::Finish) {
                if (bestFrames_.empty() || run_->clock() < bestTime_) {
                    bestTime_ = run_->clock();
                    bestFrames_ = run_->log();
                    bestSplits_ = run_->splits();
                    bestClock_ = run_->logClock();
                }
                if (onFinish) onFinish(run_->clock(), run_->log(), run_->logClock());
            }
        }
        if (ghost_) ghost_->follow(run_->clock());
    } else if (player_->pos.y < FALL_HEIGHT || player_->squeezed()) {
        player_->spawn();
    }
    if (sessionSteps_ && (!run_ || !run_->started())) {
        // Standing before a run: its log starts again at the new clock.
        player_->setClock({*std::exchange(sessionSteps_, std::nullopt), 0});
        if (run_) run_->restart(*player_);
    }
    world_.showMotionAt(player_->clock.seconds());
    camera_->update(player_->pos);
    view_.followSun(glm::vec3(player_->pos));
}

void GamePlay::keyPressed(std::string_view code, bool repeat, bool plain) {
    keys.press(code, false);
    if (code == "ShiftLeft" || code == "ShiftRight") camera_->shiftPressed(repeat, false);
    if (repeat || !plain) return;
    if (!run_) return;
    if (code == "KeyR") restartRun();
    if (code == "KeyG") ghostKey();
}

void GamePlay::restartRun() {
    // Played alone, the world clock starts again at the spawn too: each try
    // meets the moving parts as the last did. Online it is the session's.
    if (!followsSession_) player_->clock = {};
    if (!run_) return player_->spawn();
    run_->restart(*player_);
    ++runNumber_;
    if (nextRecord_) recordSplits_ = *std::exchange(nextRecord_, std::nullopt);
    else if (!recordGiven_) recordSplits_ = bestSplits_;  // the best run here stands for the record
    if (!ghostFrames_.empty())
        ghost_ = std::make_unique<Ghost>(*view_.scene, world_, registries_, post_, ghostFrames_, player_->h, ghostClock_);
}

void GamePlay::setGhost(std::vector<RunFrame> frames, std::string who, WorldClock start) {
    if (!run_) return;
    ghostFrames_ = std::move(frames);
    ghostClock_ = start;
    ghostName_ = std::move(who);
    // Raced from the start: a ghost that joined mid-run would be out of step.
    restartRun();
}

void GamePlay::hideGhost() {
    ghost_.reset();
    ghostFrames_.clear();
    ghostName_.clear();
}

void GamePlay::ghostKey() {
    if (ghost_) return hideGhost();
    if (onGhostWanted) return onGhostWanted();
    if (bestFrames_.empty()) {
        if (onToast) onToast("Finish a run first: its ghost races you next time");
        return;
    }
    setGhost(bestFrames_, "your best", bestClock_);
}

void GamePlay::followClock(int64_t steps) {
    followsSession_ = true;
    const int64_t off = steps - player_->clock.steps;
    if (player_->clock.summed != 0 || off > CLOCK_SLACK || off < -CLOCK_SLACK) sessionSteps_ = steps;
}

void GamePlay::setRecord(const std::vector<RunFrame>& steps, WorldClock start) {
    std::vector<double> splits = replayRun(world_.map(), registries_, steps, UINT64_MAX, RunClock::Steps, {}, start).splits;
    // A finished run keeps the record it raced until the next run (a new
    // record may be this very run).
    if (run_ && run_->finished()) nextRecord_ = std::move(splits);
    else recordSplits_ = std::move(splits);
    recordGiven_ = true;
}

std::string GamePlay::clockText() const { return run_ ? runClockText(*run_, recordSplits_) : std::string(); }

std::string GamePlay::hintText() const {
    if (!run_) return {};
    std::string hint = "R restart \u00B7 G ghost";
    return ghost_ ? "Ghost: " + ghostName_ + " \u00B7 " + hint : hint;
}

}  // namespace Engine
