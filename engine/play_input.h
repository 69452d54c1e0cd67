// Play input: the key-state table (held keys by physical key code, as
// "KeyW", "Space", "ArrowUp", "ShiftLeft"), the camera-relative move
// direction, and the on-screen touch stick. The platform layer feeds events
// in; play reads the results once a frame.
#pragma once

#include "engine/player.h"

#include <string>
#include <string_view>
#include <unordered_map>

namespace Engine {

class KeyTable {
public:
    // A press from an input field (text, number, password, check box, text
    // area) is ignored; a release counts wherever the focus is.
    void press(std::string_view code, bool fromInputField);
    void release(std::string_view code);
    // The window lost the focus: every key reads as released.
    void releaseAll();
    bool held(std::string_view code) const;

    // Keys whose default action (scrolling) play suppresses.
    static bool suppressesDefault(std::string_view code);

private:
    std::unordered_map<std::string, bool> table_;
};

struct TouchState {
    double x = 0, y = 0;  // -1..1, screen right and down positive
    bool jump = false;
};

// The world direction of movement for the held keys and the stick, relative
// to a camera yaw; length at most 1. With yaw 0, forward is -z, right is +x.
MoveInput moveInput(const KeyTable& keys, double yaw, const TouchState* touch);

// The touch stick: one tracked pointer moves the knob up to 45 pixels from
// the stick's centre; a jump button sets `jump` while held.
class TouchControls {
public:
    static constexpr double RADIUS = 45;

    struct Rect {
        double x = 0, y = 0, width = 0, height = 0;
    };

    // Without a stick the state never changes.
    explicit TouchControls(bool hasStick = true) : hasStick_(hasStick) {}

    void pointerDown(int id, double px, double py, const Rect& stick);
    void pointerMove(int id, double px, double py, const Rect& stick);
    void pointerUp(int id);  // also for a cancelled pointer
    void jumpDown();
    void jumpUp();

    const TouchState& state() const { return state_; }
    // Where to draw the knob, in pixels from its rest place.
    double knobX() const { return knobX_; }
    double knobY() const { return knobY_; }

private:
    void apply(double px, double py, const Rect& stick);

    bool hasStick_;
    TouchState state_;
    int tracked_ = -1;
    double knobX_ = 0, knobY_ = 0;
};

}  // namespace Engine
