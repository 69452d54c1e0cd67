// The third-person camera of play. It sits `dist` studs from a look point 3
// studs above the target, in direction (sin yaw, cos yaw) and raised by
// `pitch`, keeps 0.6 studs above the ground, turns with the mouse under
// pointer lock (right button held, or shift lock), with one finger on touch
// screens, and zooms with the wheel. Given a line of sight (`clear`), it
// comes in front of whatever would stand between it and the character.
//
// Gestures come in through the methods below; the platform layer calls them
// and provides pointer lock.
#pragma once

#include "engine/render/camera.h"

#include <functional>
#include <numbers>

namespace Engine {

class PointerLock {
public:
    virtual ~PointerLock() = default;
    virtual void request() = 0;  // may be refused
    virtual void release() = 0;
    virtual bool locked() const = 0;
};

class FollowCam {
public:
    FollowCam(Render::PerspectiveCamera& camera, PointerLock& lock) : camera(camera), lock_(lock) {}

    Render::PerspectiveCamera& camera;
    double yaw = 0;
    double pitch = 0.38;
    double dist = 18;
    bool enabled = true;
    bool shiftLock = false;
    bool turning = false;
    double sensitivity = 1;  // 0.3 to 2
    bool invertY = false;

    // The way the character faces in shift lock: away from the camera.
    double facing() const { return yaw + std::numbers::pi; }
    // Behind a character facing this way, looking where it looks.
    void behind(double characterFacing) { yaw = characterFacing + std::numbers::pi; }
    // The clear part (0..1) of the line from the look point to the camera;
    // empty: nothing is in the way.
    std::function<double(const glm::dvec3& from, const glm::dvec3& to)> clear;

    void rightButtonPressed();              // on the drawing surface
    void rightButtonReleased();             // anywhere
    void mouseMoved(double dx, double dy);  // acts only under pointer lock
    void shiftPressed(bool autoRepeat, bool fromInputField);
    void pointerLockLost();
    void touchDown(int id, double x, double y);
    void touchMove(int id, double x, double y);
    void touchUp(int id);  // also for a cancelled touch
    void wheel(double delta);

    // Places the camera for a target point (the player's feet).
    void update(const glm::dvec3& target);

private:
    PointerLock& lock_;
    int touch_ = -1;
    double touchX_ = 0, touchY_ = 0;
};

}  // namespace Engine
