#include "studio/editor/fly_camera.h"

#include <algorithm>
#include <cmath>

namespace Studio {

glm::dvec3 FlyCamera::lookDir() const {
    return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
}

void FlyCamera::look(double dx, double dy) {
    yaw -= LOOK_RATE * dx;
    pitch = std::clamp(pitch - LOOK_RATE * dy, -PITCH_LIMIT, PITCH_LIMIT);
}

void FlyCamera::fly(double dt, const Engine::KeyTable& keys, bool typing) {
    if (typing || keys.held("ControlLeft") || keys.held("ControlRight")) return;
    double speed = (keys.held("ShiftLeft") || keys.held("ShiftRight") ? SLOW_SPEED : SPEED) * dt;
    glm::dvec3 forward = lookDir(), right(std::cos(yaw), 0, -std::sin(yaw));
    if (keys.held("KeyW")) pos += forward * speed;
    if (keys.held("KeyS")) pos -= forward * speed;
    if (keys.held("KeyD")) pos += right * speed;
    if (keys.held("KeyA")) pos -= right * speed;
    if (keys.held("KeyE")) pos.y += speed;
    if (keys.held("KeyQ")) pos.y -= speed;
}

void FlyCamera::focusOn(const std::optional<Bounds>& wanted) {
    // What lies beyond sight of the plate is not flown to: the view would
    // show only sky, and stay so after the part is gone.
    const std::optional<Bounds> box = wanted ? seenNearPlate(*wanted) : std::nullopt;
    if (!box) return;
    glm::dvec3 size = box->size();
    // Never so far back that the far side of the box is lost in the fog: a
    // build across the whole plate is seen from within it, not as sky.
    const double farthest = Engine::FOG_FAR - glm::length(size) / 2;
    const double distance = std::min(FOCUS_RATE * (size.x + size.y + size.z), farthest);
    pos = box->center() - lookDir() * std::max(FOCUS_MIN, distance);
}

}  // namespace Studio
