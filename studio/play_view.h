// The game runtime: plays one map with the engine alone. The character
// starts at the spawn; W, A, S, D and the arrows walk, Space jumps, the right
// mouse button turns the follow camera, Shift toggles shift lock, the wheel
// zooms, and falling below y -60 puts the character back at the spawn.
#pragma once

#include "engine/follow_cam.h"
#include "engine/play_input.h"
#include "engine/player.h"
#include "studio/qt_input.h"
#include "studio/view3d.h"

#include <QElapsedTimer>
#include <QTimer>

#include <memory>

namespace Studio {

class PlayView : public View3D {
    Q_OBJECT
public:
    PlayView(const Engine::Registries& registries, const Engine::Map& map, QWidget* parent = nullptr);

    Engine::Player& player() { return *player_; }
    Engine::FollowCam& camera() { return *followCam_; }
    Engine::KeyTable& keys() { return keys_; }

    // Advances play by one frame of dt seconds (capped at 0.05).
    void step(double dt);

signals:
    // After every step, with the step's dt.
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

private:
    void frame();
    void losePointerLock();

    Engine::Map map_;
    std::unique_ptr<Engine::Player> player_;
    QtPointerLock pointerLock_;
    std::unique_ptr<Engine::FollowCam> followCam_;
    Engine::KeyTable keys_;
    QTimer timer_;
    QElapsedTimer clock_;
};

}  // namespace Studio
