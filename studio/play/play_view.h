// The game runtime: plays one map with the engine alone. The character
// starts at the spawn; W, A, S, D and the arrows walk, Space jumps, the right
// mouse button turns the follow camera, Shift toggles shift lock, the wheel
// zooms, and falling below y -60 puts the character back at the spawn.
//
// A map with goals is a course: its rules run (engine/run.h) with the clock
// at the top, a toast for each event, R to restart, and G to race a ghost
// (the best run finished in this window, or one the game gives it).
#pragma once

#include "engine/game_play.h"
#include "studio/editor/view3d.h"
#include "studio/common/qt_input.h"

#include <QElapsedTimer>
#include <QTimer>

#include <functional>
#include <memory>

class QLabel;

namespace Studio {

class Toast;

class PlayView : public View3D {
    Q_OBJECT
public:
    PlayView(const Engine::Registries& registries, const Engine::Map& map, QWidget* parent = nullptr);

    Engine::Player& player() { return game_->player(); }
    Engine::FollowCam& camera() { return game_->camera(); }
    Engine::KeyTable& keys() { return game_->keys; }

    // Play goes in fixed steps of Engine::RUN_STEP, as many as the time
    // drawn frames take (up to a quarter second of them a frame; a longer
    // pause drops the rest), so a run is the same whatever the drawing rate.
    void step();
    void advance(double seconds);
    // While a run is under way: the steps in its log, and which run it is
    // (one more at each restart), as the server is told.
    std::optional<int64_t> liveStep() const { return game_->liveStep(); }
    int64_t runNumber() const { return game_->runNumber(); }

    // The course's run (none on a map without goals) and its ghost.
    const Engine::Run* run() const { return game_->run(); }
    const Engine::Ghost* ghost() const { return game_->ghost(); }
    // From the spawn again, the ghost too.
    void restartRun();
    // Races `frames` (a recorded run on this map) from the next restart on;
    // `who` names it beside the clock.
    void setGhost(std::vector<Engine::RunFrame> frames, const QString& who, Engine::WorldClock start = {});
    void hideGhost();
    // The record the run's splits are held against (engine/game_play.h).
    void setRecord(const std::vector<Engine::RunFrame>& steps, Engine::WorldClock start = {});
    // Online: the game session's world clock, in steps (GamePlay::followClock).
    void followClock(int64_t steps) { game_->followClock(steps); }
    // A few lines down the left (the game's best times online).
    void setBoard(const QString& text);
    QLabel* clockLabel() const { return clockLabel_; }
    QLabel* boardLabel() const { return board_; }
    QLabel* hintLabel() const { return hint_; }
    Toast& toast() { return *toast_; }

    // After a finish: its time and the run's frames.
    std::function<void(double time, const std::vector<Engine::RunFrame>& frames, const Engine::WorldClock& clock)> onFinish;
    // G without a ghost to show asks `ask` for one (online, the game's record).
    void setGhostWanted(std::function<void()> ask) { game_->onGhostWanted = std::move(ask); }

signals:
    // After every step, with the step's length.
    void stepped(double dt);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;  // touches turn the follow camera
    void resizeEvent(QResizeEvent* event) override;

private:
    void frame();
    void losePointerLock();
    void showClock();
    void placeLabels();

    Engine::Map map_;
    QtPointerLock pointerLock_;
    std::unique_ptr<Engine::GamePlay> game_;
    QLabel* clockLabel_ = nullptr;
    QLabel* board_ = nullptr;
    QLabel* hint_ = nullptr;  // the keys of a run and the ghost raced, bottom right
    Toast* toast_ = nullptr;
    QTimer timer_;
    QElapsedTimer clock_;
    Engine::StepClock stepClock_;  // drawing turned into fixed steps
};

}  // namespace Studio
