#include "engine/player.h"

#include "engine/portable_math.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Engine {

namespace {

constexpr double FALL_CAP = -80;
constexpr double STEP_UP = LAYER + 0.05;
constexpr double STEP_LIFT = 0.001;
constexpr double SPAWN_LIFT = 0.01;
constexpr int RESOLVE_ROUNDS = 3;
constexpr double TURNED_MARGIN = 2;  // studs searched around the player for turned parts
constexpr double FLOOR_Y = 0.55;
constexpr double CEILING_Y = -0.55;
constexpr double FLAT_CEILING = 0.05;
constexpr double SLOPE_PROBE = 0.7;
constexpr double PARALLEL = 1e-4;
constexpr double MOVE_THRESHOLD = 0.1;
constexpr double TURN_RATE = 14;
constexpr double WALK_RATE = 11;
constexpr double MOVER_MARGIN = 2;  // studs searched around the player for moving parts
// Deeper than this in a part after the moving parts pushed: squeezed.
constexpr double SQUEEZE = 1e-6;

glm::dvec3 vec(const Vec3& v) { return {v[0], v[1], v[2]}; }

// The entries of a grid near the character, in list order, each once:
// those around its box and a margin, gathered again (for the entries still
// to come) when a push takes it half the margin out of where they were.
struct Nearby {
    const BoxIndex& index;
    double margin;
    std::vector<uint32_t>& list;
    uint64_t& work;
    double x0 = 0, x1 = 0, z0 = 0, z1 = 0;

    void gather(const glm::dvec3& pos, double r, uint32_t after) {
        x0 = pos.x - r - margin;
        x1 = pos.x + r + margin;
        z0 = pos.z - r - margin;
        z1 = pos.z + r + margin;
        list.clear();
        index.query(x0, x1, z0, z1, [&](uint32_t i) {
            if (i + 1 > after) list.push_back(i);
        });
        work += list.size();
        std::sort(list.begin(), list.end());
        list.erase(std::unique(list.begin(), list.end()), list.end());
    }
    bool left(const glm::dvec3& pos, double r) const {
        return pos.x - r < x0 + margin / 2 || pos.x + r > x1 - margin / 2 || pos.z - r < z0 + margin / 2 || pos.z + r > z1 - margin / 2;
    }
};

}  // namespace

// Separating axis test between the player's box (centre c, half sizes e) and a turned box: one
// axis without overlap proves them apart. Otherwise the axis of least overlap gives the shortest
// push, with its normal pointing from the turned box towards the player.
std::optional<Contact> pushOut(const glm::dvec3& c, const glm::dvec3& e, const TurnedBox& o) {
    const glm::dvec3 u[3] = {vec(o.u[0]), vec(o.u[1]), vec(o.u[2])};
    const glm::dvec3 world[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    glm::dvec3 axes[15];
    int count = 0;
    for (const auto& a : world) axes[count++] = a;
    for (const auto& a : u) axes[count++] = a;
    for (const auto& w : world)
        for (const auto& own : u) {
            glm::dvec3 cross = glm::cross(w, own);
            double length = glm::length(cross);
            // Parallel edges give a cross product near zero, which cannot be scaled to a usable
            // unit axis.
            if (length > PARALLEL) axes[count++] = cross / length;
        }
    const glm::dvec3 dv = c - vec(o.c);
    std::optional<Contact> best;
    for (int i = 0; i < count; ++i) {
        const glm::dvec3& a = axes[i];
        double r1 = e.x * std::abs(a.x) + e.y * std::abs(a.y) + e.z * std::abs(a.z);
        double r2 = o.e[0] * std::abs(glm::dot(a, u[0])) + o.e[1] * std::abs(glm::dot(a, u[1])) +
                    o.e[2] * std::abs(glm::dot(a, u[2]));
        double dist = glm::dot(dv, a);
        double overlap = r1 + r2 - std::abs(dist);
        if (overlap <= 0) return std::nullopt;
        if (!best || overlap < best->d) best = Contact{dist >= 0 ? a : -a, overlap};
    }
    return best;
}

Player::Player(Render::Scene& scene, World& world, const Registries& registries, const Post& post)
    : world(world), fig(makeFigure()), scene_(scene) {
    scene_.add(std::move(fig.owned));
    // The load may finish after this player is gone, so the callback checks this before it touches
    // `this`.
    std::weak_ptr<bool> alive = alive_;
    loadCustomFigure(registries, post, [this, alive](std::optional<Figure> custom) {
        if (alive.expired() || !custom) return;
        setFigure(std::move(*custom));
    });
}

Player::~Player() { scene_.remove(fig.root); }

void Player::setFigure(Figure figure) {
    figure.root->visible = fig.root->visible;
    figure.root->position = fig.root->position;
    // The old root must leave the scene before `fig` is overwritten, as its pointer is read from
    // there.
    scene_.remove(fig.root);
    scene_.add(std::move(figure.owned));
    fig = std::move(figure);
    // A figure 3 high gives 2.95; one without a height gives the minimum of 2.
    h = std::max(2.0, fig.height.value_or(0) - 0.05);
}

StepCost worstStepCost(const World& world, double r) {
    // An update looks for axis boxes up to five times (each slide, a step
    // up, the fall) and gathers turned ones up to twice a resolve, twice.
    constexpr uint64_t HITS = 5, GATHERS = 2 * RESOLVE_ROUNDS;
    BoxIndex solids, turned;
    solids.build(world.solids);
    turned.build(world.turned);
    StepCost cost;
    cost.solids = solids.mostVisited(2 * r);
    cost.turned = turned.mostVisited(2 * (r + std::min(2 * turned.cell(), TURNED_MARGIN)));
    std::vector<AxisBox> reach;
    for (const MovingBox& m : world.movers()) reach.push_back(m.reach);
    BoxIndex movers;
    movers.build(reach);
    cost.movers = movers.mostVisited(2 * (r + MOVER_MARGIN));
    cost.work = HITS * cost.solids + GATHERS * (cost.turned + cost.movers);
    return cost;
}

void Player::spawn() {
    pos = vec(world.map().spawn) + glm::dvec3(0, SPAWN_LIFT, 0);
    vel = glm::dvec3(0.0);
    respawnAt = pos;
    riding_ = -1;
    fig.root->position = glm::vec3(pos);
}

void Player::setClock(const WorldClock& to) {
    const double from = clock.seconds();
    clock = to;
    refreshIndexes();
    if (!world.movers().empty()) carry(from, clock.seconds());
    fig.root->position = glm::vec3(pos);
}

void Player::sendTo(const glm::dvec3& p) {
    pos = p;
    vel = glm::dvec3(0.0);
    onGround = false;
    riding_ = -1;
}

void Player::setVisible(bool visible) { fig.root->visible = visible; }

void Player::useLinearScan() {
    solidIndex_ = BoxIndex(1e9);
    turnedIndex_ = BoxIndex(1e9);
    moverIndex_ = BoxIndex(1e9);
    indexedVersion_ = ~uint64_t(0);
}

void Player::refreshIndexes() {
    if (indexedVersion_ == world.version()) return;
    if (world.movers().empty()) {
        solidIndex_.build(world.solids);
        turnedIndex_.build(world.turned);
    } else {
        // The moving parts' entries at rest are left out of the grids.
        auto still = [&](const std::vector<int64_t>& owners) {
            return [&](size_t i) { return owners[i] == 0 || !world.movingOwned(owners[i]); };
        };
        solidIndex_.build(world.solids, still(world.solidOwners()));
        turnedIndex_.build(world.turned, still(world.turnedOwners()));
    }
    moverReach_.clear();
    for (const MovingBox& m : world.movers()) moverReach_.push_back(m.reach);
    moverIndex_.build(moverReach_);
    moverBoxes_.assign(world.movers().size(), TurnedBox{});
    moverStamp_.assign(world.movers().size(), 0);
    riding_ = -1;
    indexedVersion_ = world.version();
}

const AxisBox* Player::hit(const glm::dvec3& p) {
    refreshIndexes();
    uint32_t first = UINT32_MAX;
    const auto& solids = world.solids;
    solidIndex_.query(p.x - r, p.x + r, p.z - r, p.z + r, [&](uint32_t i) {
        ++work_;
        if (i >= first) return;
        const AxisBox& b = solids[i];
        if (p.x + r > b.minX && p.x - r < b.maxX && p.y + h > b.minY && p.y < b.maxY && p.z + r > b.minZ &&
            p.z - r < b.maxZ)
            first = i;
    });
    return first == UINT32_MAX ? nullptr : &solids[first];
}

void Player::slide(int axis, double amount) {
    glm::dvec3 next = pos;
    next[axis] += amount;
    const AxisBox* b = hit(next);
    if (!b) {
        pos = next;
        return;
    }
    double stepUp = b->maxY - pos.y;
    // A step needs ground underfoot, a low enough top and room for the whole box above it; a
    // second solid there blocks it too.
    if (onGround && stepUp > 0 && stepUp <= STEP_UP && !hit({next.x, b->maxY + STEP_LIFT, next.z})) {
        next.y = b->maxY + STEP_LIFT;
        pos = next;
    }
    // Otherwise the move along this axis is dropped whole.
}

bool Player::resolve() {
    bool floor = false;
    const auto& turned = world.turned;
    for (int round = 0; round < RESOLVE_ROUNDS; ++round) {
        bool moved = false;
        // Candidates come from the grid around the player; when a push takes
        // the player out of the searched range, the search is redone for the
        // boxes still to come, so the order of tests stays the list's.
        // A push is far shorter than this: a few studs around the player
        // keep the list small and are searched again only when left.
        Nearby near{turnedIndex_, std::min(2 * turnedIndex_.cell(), TURNED_MARGIN), candidates_, work_};
        near.gather(pos, r, 0);
        for (size_t k = 0; k < candidates_.size(); ++k) {
            uint32_t index = candidates_[k];
            const TurnedBox& o = turned[index];
            if (pos.x + r < o.minX || pos.x - r > o.maxX || pos.z + r < o.minZ || pos.z - r > o.maxZ ||
                pos.y + h < o.minY || pos.y > o.maxY)
                continue;
            auto contact = pushOut({pos.x, pos.y + h / 2, pos.z}, {r, h / 2, r}, o);
            if (!contact) continue;
            if (respond(*contact)) floor = true;
            moved = true;
            if (near.left(pos, r)) {
                near.gather(pos, r, index + 1);
                k = size_t(-1);  // continue from the first of the new list
            }
        }
        if (!moved) break;
    }
    return floor;
}

// Pushes the character out along a contact's normal: up onto a floor
// (landing on it when falling: true), down from a ceiling, else sideways.
bool Player::respond(const Contact& contact) {
    const glm::dvec3& n = contact.n;
    const double d = contact.d;
    double flat = flatLength(n.x, n.z);
    if (n.y > FLOOR_Y) {
        pos.y += d / n.y;
        if (vel.y <= 0) {
            vel.y = 0;
            onGround = true;
            return true;
        }
    } else if (n.y < CEILING_Y && (vel.y > 0 || flat < FLAT_CEILING)) {
        pos.y -= d / (-n.y);
        if (vel.y > 0) vel.y = 0;
    } else {
        if (flat == 0) flat = 1;
        pos.x += n.x / flat * d / flat;
        pos.z += n.z / flat * d / flat;
    }
    return false;
}

const TurnedBox& Player::moverAt(size_t k, double at) {
    if (moverStamp_[k] != updates_) {
        moverBoxes_[k] = boxAt(world.movers()[k], at);
        moverStamp_[k] = updates_;
    }
    return moverBoxes_[k];
}

// Standing on a moving part: taken along by its move or turn over the
// update, as a walk would take it (a part at rest in the way stops it).
void Player::carry(double from, double to) {
    if (riding_ < 0) return;
    const MovingBox& m = world.movers()[size_t(riding_)];
    glm::dvec3 d(0.0);
    if (m.motion.kind == Motion::Kind::Move) {
        const Vec3 a = motionOffset(m.motion, from), b = motionOffset(m.motion, to);
        d = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
    } else {
        const SpinStep turn = spinBetween(m.motion, from, to);
        const double rx = pos.x - m.rest.c[0], rz = pos.z - m.rest.c[2];
        d.x = m.rest.c[0] + (turn.cos * rx + turn.sin * rz) - pos.x;
        d.z = m.rest.c[2] + (-turn.sin * rx + turn.cos * rz) - pos.z;
        facing = wrapAngle(facing + turn.radians);
    }
    if (d.x != 0) slide(0, d.x);
    if (d.z != 0) slide(2, d.z);
    if (d.y != 0) {
        const glm::dvec3 next{pos.x, pos.y + d.y, pos.z};
        if (!hit(next)) pos = next;
    }
}

// The moving parts where they are at the clock push the character out, in
// the world's order, a few rounds as turned parts do; standing on one's top
// makes it the one ridden next update.
void Player::meetMovers(double at) {
    riding_ = -1;
    bool pushed = false;
    for (int round = 0; round < RESOLVE_ROUNDS; ++round) {
        bool moved = false;
        // The movers whose reach is near, in the world's order, gathered
        // again for those still to come when a push takes the character
        // out of where they were gathered (as turned parts are).
        Nearby near{moverIndex_, MOVER_MARGIN, moverCandidates_, work_};
        near.gather(pos, r, 0);
        for (size_t c = 0; c < moverCandidates_.size(); ++c) {
            const uint32_t k = moverCandidates_[c];
            const AxisBox& reach = moverReach_[k];
            if (pos.x + r < reach.minX || pos.x - r > reach.maxX || pos.z + r < reach.minZ || pos.z - r > reach.maxZ ||
                pos.y + h < reach.minY || pos.y > reach.maxY)
                continue;
            const TurnedBox& o = moverAt(k, at);
            if (pos.x + r < o.minX || pos.x - r > o.maxX || pos.z + r < o.minZ || pos.z - r > o.maxZ ||
                pos.y + h < o.minY || pos.y > o.maxY)
                continue;
            auto contact = pushOut({pos.x, pos.y + h / 2, pos.z}, {r, h / 2, r}, o);
            if (!contact) continue;
            if (respond(*contact)) riding_ = int(k);
            moved = pushed = true;
            if (near.left(pos, r)) {
                near.gather(pos, r, k + 1);
                c = size_t(-1);  // on from the first of the new list
            }
        }
        if (!moved) break;
    }
    if (pushed && stuck()) {
        sendTo(respawnAt);
        squeezed_ = true;
    }
}

// Inside a part at rest, or still inside a moving one, deeper than a hair.
bool Player::stuck() {
    const double x0 = pos.x - r + SQUEEZE, x1 = pos.x + r - SQUEEZE, z0 = pos.z - r + SQUEEZE, z1 = pos.z + r - SQUEEZE;
    const double y0 = pos.y + SQUEEZE, y1 = pos.y + h - SQUEEZE;
    bool inside = false;
    solidIndex_.query(x0, x1, z0, z1, [&](uint32_t i) {
        if (inside) return;
        const AxisBox& b = world.solids[i];
        inside = x1 > b.minX && x0 < b.maxX && y1 > b.minY && y0 < b.maxY && z1 > b.minZ && z0 < b.maxZ;
    });
    if (inside) return true;
    const glm::dvec3 c{pos.x, pos.y + h / 2, pos.z}, e{r - SQUEEZE, h / 2 - SQUEEZE, r - SQUEEZE};
    turnedIndex_.query(x0, x1, z0, z1, [&](uint32_t i) {
        if (inside) return;
        const TurnedBox& o = world.turned[i];
        if (x1 < o.minX || x0 > o.maxX || z1 < o.minZ || z0 > o.maxZ || y1 < o.minY || y0 > o.maxY) return;
        inside = pushOut(c, e, o).has_value();
    });
    if (inside) return true;
    for (size_t k = 0; k < moverStamp_.size() && !inside; ++k)
        if (moverStamp_[k] == updates_) inside = pushOut(c, e, moverBoxes_[k]).has_value();
    return inside;
}

void Player::turnedStep(bool wasOnGround) {
    resolve();
    if (wasOnGround && !onGround && vel.y <= 0) {
        // Just walked off something: look for a slope just below the feet.
        double y = pos.y;
        pos.y -= SLOPE_PROBE;
        // Finding a floor leaves the feet on the slope, so walking downhill stays grounded;
        // otherwise the old height is restored.
        if (!resolve()) pos.y = y;
    }
}

void Player::update(double dt, MoveInput move, bool jumpHeld) {
    refreshIndexes();
    const bool movers = !world.movers().empty();
    clockBefore_ = clock;
    const double from = clock.seconds();
    clock.advance(dt);
    squeezed_ = false;
    ++updates_;
    if (movers) carry(from, clock.seconds());
    vel.x = move.x * speed;
    vel.z = move.z * speed;
    if (jumpHeld && onGround) {
        vel.y = jump;
        onGround = false;
    }
    vel.y = std::max(FALL_CAP, vel.y - gravity * dt);

    slide(0, vel.x * dt);
    slide(2, vel.z * dt);

    bool wasOnGround = onGround;
    double ny = pos.y + vel.y * dt;
    const AxisBox* b = hit({pos.x, ny, pos.z});
    onGround = false;
    if (b) {
        if (vel.y <= 0) {
            pos.y = b->maxY;
            onGround = true;
        } else {
            // The head meets the part's bottom; with the head in the part
            // already (a part lower than the figure) the feet stay where
            // they are rather than being put through the floor.
            pos.y = std::max(pos.y, b->minY - h);
        }
        vel.y = 0;
    } else {
        pos.y = ny;
    }
    if (!world.turned.empty()) turnedStep(wasOnGround);
    if (movers) meetMovers(clock.seconds());

    fig.root->position = glm::vec3(pos);
    bool movingNow = flatLength(move.x, move.z) > MOVE_THRESHOLD;
    if (lockFacing) {
        facing = *lockFacing;
    } else if (movingNow) {
        double target = portableAtan2(move.x, move.z);
        double diff = wrapAngle(target - facing);
        facing += diff * std::min(1.0, dt * TURN_RATE);
    }
    fig.root->setRotationXYZ({0, float(facing), 0});
    if (onGround && movingNow) walk += dt * WALK_RATE;
    moving = movingNow;
    animateFigure(fig, moving, onGround, walk);
}

}  // namespace Engine
