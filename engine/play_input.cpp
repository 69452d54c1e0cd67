/*
 * Turns key events and touch drags into one horizontal move vector. Presses and releases set flags
 * in the key table, the touch stick turns a pointer's offset from its centre into a state within
 * -1..1, and moveInput adds the two and rotates the sum by the camera yaw.
 */
#include "engine/play_input.h"

#include <cmath>

namespace Engine {

void KeyTable::press(std::string_view code, bool fromInputField) {
    if (fromInputField) return;
    table_[std::string(code)] = true;
}

void KeyTable::release(std::string_view code) { table_[std::string(code)] = false; }

void KeyTable::releaseAll() {
    for (auto& [code, held] : table_) held = false;
}

bool KeyTable::held(std::string_view code) const {
    auto it = table_.find(std::string(code));
    return it != table_.end() && it->second;
}

bool KeyTable::suppressesDefault(std::string_view code) {
    return code == "Space" || code == "ArrowUp" || code == "ArrowDown" || code == "ArrowLeft" || code == "ArrowRight";
}

MoveInput moveInput(const KeyTable& keys, double yaw, const TouchState* touch) {
    double tx = touch ? touch->x : 0, ty = touch ? touch->y : 0;
    // Opposite keys cancel. `ty` is subtracted because screen down is positive: a stick pushed
    // fully up has ty = -1 and adds 1 to forward.
    double forward = ((keys.held("KeyW") || keys.held("ArrowUp")) ? 1 : 0) -
                     ((keys.held("KeyS") || keys.held("ArrowDown")) ? 1 : 0) - ty;
    double right = ((keys.held("KeyD") || keys.held("ArrowRight")) ? 1 : 0) -
                   ((keys.held("KeyA") || keys.held("ArrowLeft")) ? 1 : 0) + tx;
    double x = -std::sin(yaw) * forward + std::cos(yaw) * right;
    double z = -std::cos(yaw) * forward - std::sin(yaw) * right;
    double length = std::hypot(x, z);
    // Forward and right together have length 1.41 and are scaled back to 1, while a half-pushed
    // stick keeps its shorter length and so moves slower.
    if (length > 1) {
        x /= length;
        z /= length;
    }
    return {x, z};
}

void TouchControls::apply(double px, double py, const Rect& stick) {
    double dx = px - (stick.x + stick.width / 2), dy = py - (stick.y + stick.height / 2);
    double length = std::hypot(dx, dy);
    // A pointer 90 pixels to the right is scaled by 45 / 90, so the knob stops at 45 and x is 1.
    if (length > RADIUS) {
        dx *= RADIUS / length;
        dy *= RADIUS / length;
    }
    state_.x = dx / RADIUS;
    state_.y = dy / RADIUS;
    knobX_ = dx;
    knobY_ = dy;
}

void TouchControls::pointerDown(int id, double px, double py, const Rect& stick) {
    if (!hasStick_) return;
    tracked_ = id;  // a new finger takes over
    apply(px, py, stick);
}

void TouchControls::pointerMove(int id, double px, double py, const Rect& stick) {
    if (!hasStick_ || id != tracked_) return;
    apply(px, py, stick);
}

void TouchControls::pointerUp(int id) {
    // Lifting a finger that a newer one has replaced must not reset the stick.
    if (!hasStick_ || id != tracked_) return;
    tracked_ = -1;
    state_.x = state_.y = 0;
    knobX_ = knobY_ = 0;
}

void TouchControls::jumpDown() {
    if (hasStick_) state_.jump = true;
}

void TouchControls::jumpUp() {
    if (hasStick_) state_.jump = false;
}

}  // namespace Engine
