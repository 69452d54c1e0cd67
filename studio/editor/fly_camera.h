// The editor's free-flying camera: the right button looks around (under
// pointer lock), W/A/S/D fly along the view, Q/E go down and up, Shift goes
// slowly, the wheel moves along the view and focusOn backs away from the
// selection. Keys come from the key-state table by physical key code; no
// key flies while a Ctrl key is held or a text field has the keys.
#pragma once

#include "engine/camera_pose.h"
#include "engine/play_input.h"
#include "studio/editor/document.h"

#include <optional>

namespace Studio {

class FlyCamera {
public:
    static constexpr double SPEED = 40, SLOW_SPEED = 10;  // studs per second
    static constexpr double LOOK_RATE = 0.003;             // radians per pixel
    static constexpr double PITCH_LIMIT = 1.5;
    static constexpr double WHEEL_RATE = -0.05;            // studs per wheel unit
    static constexpr double FOCUS_MIN = 12, FOCUS_RATE = 1.3;

    glm::dvec3 pos{30, 28, 45};
    double yaw = 0.6, pitch = -0.45;
    bool looking = false;

    // Back to the start pose (start-up and every project opened).
    void reset() { *this = FlyCamera(); }
    glm::dvec3 lookDir() const;
    // Relative pointer motion while looking: right and down turn right and down.
    void look(double dx, double dy);
    void wheel(double deltaY) { pos += lookDir() * (WHEEL_RATE * deltaY); }
    // Flies by the held keys for dt seconds.
    void fly(double dt, const Engine::KeyTable& keys, bool typing);
    // Moves back from the box's centre along the view, keeping the turn;
    // only the part of the box that can be seen near the plate counts, and
    // a box wholly beyond it moves nothing.
    void focusOn(const std::optional<Bounds>& box);

    Engine::CameraPose pose() const { return {glm::vec3(pos), float(yaw), float(pitch)}; }
};

}  // namespace Studio
