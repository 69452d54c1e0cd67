// The few functions of angles the simulation needs, carried by the engine so
// that a run gives the same bits on every build. C libraries differ in the
// last bits of `sin`, `cos` and `atan2` (glibc and musl do), and a replay
// checked on another build would drift. These use only IEEE additions,
// multiplications, divisions and exact operations (`fmod`, `remainder`,
// `sqrt`), in a fixed order; the engine is compiled without contracting
// them into fused multiply-adds.
//
// Accuracy is within three ulps of the true value (atan2 within two), and
// quarter turns are exact: the sine and cosine of 90, 180 or -270 degrees
// are exactly 0 and ±1.
#pragma once

#include <utility>

namespace Engine {

// The sine and cosine of an angle in degrees.
std::pair<double, double> sinCosDegrees(double degrees);
// atan2 in radians, with the C library's special cases (signed zeros,
// infinities, NaN).
double portableAtan2(double y, double x);
// An angle in radians brought into [-π, π].
double wrapAngle(double radians);
// The length of (x, z), as sqrt(x² + z²) (no scaling: the simulation's
// vectors are far from overflow).
double flatLength(double x, double z);

}  // namespace Engine
