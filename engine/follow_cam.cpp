/*
 * Gesture methods only change the angles, the distance and the lock flags; update reads them and
 * places the camera, so a gesture shows at the next update. The right button and shift lock share
 * one pointer lock, and each releases it only when the other is not holding it. One finger at a
 * time steers, remembered by its id until it lifts.
 */
#include "engine/follow_cam.h"

#include <algorithm>
#include <cmath>

namespace Engine {

namespace {
constexpr double PITCH_MIN = -1.3, PITCH_MAX = 1.45;
constexpr double WALL_GAP = 0.3;      // studs kept between the camera and a wall in the way
constexpr double WALL_NEAREST = 1.0;  // studs: no nearer to the look point than this
double clampPitch(double p) { return std::clamp(p, PITCH_MIN, PITCH_MAX); }
}  // namespace

void FollowCam::rightButtonPressed() {
    if (!enabled) return;
    turning = true;
    lock_.request();
}

void FollowCam::rightButtonReleased() {
    // Does not look at enabled, so a turn begun before the camera was disabled still ends and
    // gives the pointer back.
    if (!turning) return;
    turning = false;
    if (!shiftLock) lock_.release();
}

void FollowCam::mouseMoved(double dx, double dy) {
    if (!enabled || !lock_.locked()) return;
    yaw -= dx * 0.004 * sensitivity;
    pitch = clampPitch(pitch + dy * 0.003 * sensitivity * (invertY ? -1 : 1));
}

void FollowCam::shiftPressed(bool autoRepeat, bool fromInputField) {
    if (!enabled || autoRepeat || fromInputField) return;
    shiftLock = !shiftLock;
    if (shiftLock) lock_.request();
    else if (!turning) lock_.release();
}

void FollowCam::pointerLockLost() {
    shiftLock = false;
    turning = false;
}

void FollowCam::touchDown(int id, double x, double y) {
    if (!enabled || touch_ != -1) return;
    touch_ = id;
    touchX_ = x;
    touchY_ = y;
}

void FollowCam::touchMove(int id, double x, double y) {
    if (id != touch_) return;
    yaw -= (x - touchX_) * 0.006;
    pitch = clampPitch(pitch + (y - touchY_) * 0.005);
    touchX_ = x;
    touchY_ = y;
}

void FollowCam::touchUp(int id) {
    if (id == touch_) touch_ = -1;
}

void FollowCam::wheel(double delta) {
    if (!enabled) return;
    // Scales the distance, so a step feels alike near and far: a delta of 100 takes 18 to 19.8.
    dist = std::clamp(dist * (1 + delta * 0.001), 7.0, 40.0);
}

void FollowCam::update(const glm::dvec3& target) {
    glm::dvec3 look(target.x, target.y + 3, target.z);
    if (shiftLock) {
        // Over the right shoulder: the look point moves to the camera's right.
        look.x += std::cos(yaw) * 1.6;
        look.z -= std::sin(yaw) * 1.6;
    }
    double d = dist;
    double s = std::sin(pitch);
    bool aboveGround = target.y >= 0;
    // Shortens the arm rather than sliding along the ground, which keeps the viewing angle. With
    // the target at 0, look.y is 3; a pitch of -0.3 at distance 18 would end near -2.3, so d
    // becomes 2.4 / 0.296, about 8.1, and the camera stops at 0.6.
    if (aboveGround && s < 0 && look.y + s * d < 0.6) d = std::max(1.5, (look.y - 0.6) / -s);
    double y = look.y + s * d;
    if (aboveGround) y = std::max(0.6, y);
    glm::dvec3 at(look.x + std::sin(yaw) * std::cos(pitch) * d, y, look.z + std::cos(yaw) * std::cos(pitch) * d);
    if (clear) {
        // In front of a wall, a little short of it, never into the head.
        const double free = clear(look, at);
        if (free < 1) {
            const double length = glm::distance(look, at);
            const double kept = std::max(WALL_NEAREST, free * length - WALL_GAP);
            // Half of an 18 stud line clear gives 9 - 0.3 = 8.7. The test keeps WALL_NEAREST from
            // pushing out a camera that is already closer.
            if (kept < length) at = look + (at - look) * (kept / length);
        }
    }
    camera.position = glm::vec3(at);
    camera.lookAt(glm::vec3(look));
}

}  // namespace Engine
