// How far one jump carries the character, found by running the character
// controller itself at 60 updates a second: the editor's reach guide shows
// it around a selected part, so that a part placed inside the guide can be
// reached from the part's top.
//
// A jump here starts with the character standing on a top, its side flush
// with the top's edge, W and Space held from the first update; it reaches a top
// `height` higher (negative: lower) and `gap` studs on across open air when
// it comes to stand on it. The farthest such gap for a height is that
// height's reach.
#pragma once

#include <utility>
#include <vector>

namespace Engine {

// The controller's own numbers (Player's defaults unless a game changes them).
struct JumpModel {
    double speed = 16, jump = 22, gravity = 60, r = 0.9, h = 4.4;
    bool operator==(const JumpModel&) const = default;
};

struct JumpReach {
    double rise = 0;                              // the highest top a jump lands on
    std::vector<std::pair<double, double>> gaps;  // (height, farthest gap) every half stud, from `rise` down
};

// Whether a jump from the edge of a top onto a top `height` higher and
// `gap` away lands on it (the controller run at 60 updates a second).
bool jumpLands(const JumpModel& model, double height, double gap);

// Measured once per model and kept.
const JumpReach& jumpReach(const JumpModel& model = {});
// The farthest gap at a height, to a hundredth of a stud (measured once per
// model and height, and kept); -1 above the rise.
double jumpGap(const JumpModel& model, double height);

}  // namespace Engine
