// The character controller: one character walking, jumping and falling
// through a World. It collides with the world's axis boxes (climbing ledges
// of up to LAYER + 0.05 by itself) and is pushed out of turned parts by an
// exact separating-axis test. Its collision box is axis-aligned: x and z
// within pos +- r, y from pos.y to pos.y + h.
//
// Tests run in the world's list order and give the first box in that order;
// a grid over the boxes (rebuilt when the world changes) only skips boxes
// that cannot be hit.
//
// Parts with a motion (World::movers) are met where they are at the
// player's world clock, which each update advances by its length: each
// update first carries a character standing on one by the part's own move
// or turn over the update (turning it with a spinner), then walks and falls
// among the parts at rest, then lets the moving parts push it out, as
// turned parts push. A push that leaves it inside a part at rest, or still
// inside a moving one, has squeezed it: it goes back to `respawnAt`.
#pragma once

#include "engine/box_index.h"
#include "engine/figure.h"
#include "engine/motion.h"
#include "engine/world.h"

#include <optional>

namespace Engine {

struct Contact {
    glm::dvec3 n;   // unit, from the part toward the player
    double d = 0;   // overlap along n
};

// The separating-axis test between an axis-aligned box (centre c, half sizes
// e) and a turned box: the contact of least overlap, or nothing when they
// are apart or only touch.
std::optional<Contact> pushOut(const glm::dvec3& c, const glm::dvec3& e, const TurnedBox& o);

struct MoveInput {
    double x = 0, z = 0;
};

// The most work (Player::work) one update of a character of radius `r` can
// cost anywhere in the world, and the boxes within its reach at that spot:
// what a checked run's budget must allow for every update.
struct StepCost {
    size_t solids = 0, turned = 0, movers = 0;
    uint64_t work = 0;
};
StepCost worstStepCost(const World& world, double r = 0.9);

class Player {
public:
    // Builds the built-in figure into the scene and starts loading the
    // custom one, which arrives later through `post`.
    Player(Render::Scene& scene, World& world, const Registries& registries, const Post& post);
    ~Player();
    Player(const Player&) = delete;
    Player& operator=(const Player&) = delete;

    World& world;
    Figure fig;
    glm::dvec3 pos{0.0};
    glm::dvec3 vel{0.0};
    bool onGround = false;
    double facing = 0;
    double walk = 0;
    bool moving = false;
    double r = 0.9;
    double h = 4.4;
    double speed = 16;
    double jump = 22;
    double gravity = 60;
    std::optional<double> lockFacing;
    // The world clock the moving parts are met at (see the top). Spawning
    // leaves it as it is: whoever plays sets where it starts.
    WorldClock clock;
    // Where a squeezed character goes: the spawn, or a run's respawn point.
    glm::dvec3 respawnAt{0.0};

    void spawn();
    // Puts the world clock elsewhere (a session's clock put right): a
    // character standing on a moving part goes with it.
    void setClock(const WorldClock& to);
    // Puts the character at p with no speed, off the ground (a respawn).
    void sendTo(const glm::dvec3& p);
    void setVisible(bool visible);
    void update(double dt, MoveInput move, bool jumpHeld);

    // The first axis box the collision box overlaps with its feet at p.
    const AxisBox* hit(const glm::dvec3& p);

    // Tests every box in list order without the grid (the reference the
    // grid must agree with; for tests and measurements).
    void useLinearScan();

    // The clock as the last update began.
    const WorldClock& clockBefore() const { return clockBefore_; }
    // Whether the last update squeezed the character (and sent it back).
    bool squeezed() const { return squeezed_; }
    // The moving part the character stands on (0: none).
    int64_t riding() const { return riding_ < 0 ? 0 : world.movers()[size_t(riding_)].id; }

    // Boxes looked at since the player was made: the work its updates cost, the same
    // on every machine (a replay's budget is counted in it).
    uint64_t work() const { return work_; }

private:
    void slide(int axis, double amount);
    bool resolve();
    bool respond(const Contact& contact);
    void carry(double from, double to);
    void meetMovers(double at);
    bool stuck();
    const TurnedBox& moverAt(size_t k, double at);
    void turnedStep(bool wasOnGround);
    void refreshIndexes();
    void setFigure(Figure figure);

    Render::Scene& scene_;
    BoxIndex solidIndex_, turnedIndex_;
    uint64_t indexedVersion_ = ~uint64_t(0);
    std::vector<uint32_t> candidates_;
    std::vector<AxisBox> moverReach_;    // World::movers' reach, side by side
    BoxIndex moverIndex_;                // over moverReach_
    std::vector<uint32_t> moverCandidates_;
    std::vector<TurnedBox> moverBoxes_;  // the movers at the clock, by World::movers
    std::vector<uint64_t> moverStamp_;   // the update each of moverBoxes_ is for
    uint64_t updates_ = 0;
    WorldClock clockBefore_;
    int riding_ = -1;                    // the mover stood on, by index
    bool squeezed_ = false;
    uint64_t work_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace Engine
