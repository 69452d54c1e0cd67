// Where a part with a motion (engine/map.h Motion) is at a time of the world
// clock, in seconds: the sum of the update lengths since the clock started,
// or a count of fixed steps over RUN_RATE (worldSeconds). The same clock
// finds every part at the same place on every build, bit for bit: the
// arithmetic is IEEE's basic operations and fmod, which are exact or
// correctly rounded everywhere, and no C library's sin, cos or pow.
//
// A move's centre at clock t is p + d·e(u), u = (t mod P) / P, with
// e(u) = q(2u) up to half the period and q(2 − 2u) after, q(x) = x²(3 − 2x):
// it eases out to p + d at half the period and back. A spin has turned by
// D·t degrees (taken modulo 360) about the vertical axis through the centre.
#pragma once

#include "engine/map.h"
#include "engine/world.h"

#include <cstdint>

namespace Engine {

// Seconds of a world clock of `steps` fixed steps of RUN_STEP.
double worldSeconds(int64_t steps);
// e(u) for u from 0 to 1: 0 at both ends, 1 at the middle.
double moveEasing(double u);
// How far a move has gone from its centre at the clock (zero for a spin).
Vec3 motionOffset(const Motion& motion, double seconds);
// The degrees a spin has turned at the clock, from 0 to under 360 (zero for
// a move).
double spinDegrees(const Motion& motion, double seconds);
// The part's centre at the clock (its own for a part without a motion).
Vec3 centreAt(const Part& part, double seconds);

// A world clock kept so that replaying the same updates gives the same
// seconds, bit for bit: fixed steps of RUN_STEP are counted, any other
// update length is summed apart from them. A clock that starts at a phase
// starts with that many steps (a session's clock, a run's log).
struct WorldClock {
    int64_t steps = 0;
    double summed = 0;
    double seconds() const;
    void advance(double dt);
    bool operator==(const WorldClock&) const = default;
};
// The clock at `seconds`: whole steps when it is a whole number of them.
WorldClock clockAt(double seconds);

// A part with a motion as it collides (engine/world.h MovingBox).
MovingBox movingBox(const Part& part);
// Where the box is at the clock: moved by its offset, or turned about the
// vertical through its centre after its own turn.
TurnedBox boxAt(const MovingBox& mover, double seconds);
// The turn of a spin between two clocks, as a sine and cosine, and in
// radians (for turning what rides it).
struct SpinStep {
    double sin = 0, cos = 1, radians = 0;
};
SpinStep spinBetween(const Motion& motion, double from, double to);

}  // namespace Engine
