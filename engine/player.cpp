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

glm::dvec3 vec(const Vec3& v) { return {v[0], v[1], v[2]}; }

}  // namespace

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
    scene_.remove(fig.root);
    scene_.add(std::move(figure.owned));
    fig = std::move(figure);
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
    cost.work = HITS * cost.solids + GATHERS * cost.turned;
    return cost;
}

void Player::spawn() {
    pos = vec(world.map().spawn) + glm::dvec3(0, SPAWN_LIFT, 0);
    vel = glm::dvec3(0.0);
    fig.root->position = glm::vec3(pos);
}

void Player::setVisible(bool visible) { fig.root->visible = visible; }

void Player::useLinearScan() {
    solidIndex_ = BoxIndex(1e9);
    turnedIndex_ = BoxIndex(1e9);
    indexedVersion_ = ~uint64_t(0);
}

void Player::refreshIndexes() {
    if (indexedVersion_ == world.version()) return;
    solidIndex_.build(world.solids);
    turnedIndex_.build(world.turned);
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
        const double margin = std::min(2 * turnedIndex_.cell(), TURNED_MARGIN);
        double qx0 = 0, qx1 = 0, qz0 = 0, qz1 = 0;
        auto gather = [&](uint32_t after) {
            qx0 = pos.x - r - margin;
            qx1 = pos.x + r + margin;
            qz0 = pos.z - r - margin;
            qz1 = pos.z + r + margin;
            candidates_.clear();
            turnedIndex_.query(qx0, qx1, qz0, qz1, [&](uint32_t i) {
                if (i + 1 > after) candidates_.push_back(i);
            });
            work_ += candidates_.size();
            std::sort(candidates_.begin(), candidates_.end());
            candidates_.erase(std::unique(candidates_.begin(), candidates_.end()), candidates_.end());
        };
        gather(0);
        for (size_t k = 0; k < candidates_.size(); ++k) {
            uint32_t index = candidates_[k];
            const TurnedBox& o = turned[index];
            if (pos.x + r < o.minX || pos.x - r > o.maxX || pos.z + r < o.minZ || pos.z - r > o.maxZ ||
                pos.y + h < o.minY || pos.y > o.maxY)
                continue;
            auto contact = pushOut({pos.x, pos.y + h / 2, pos.z}, {r, h / 2, r}, o);
            if (!contact) continue;
            const glm::dvec3& n = contact->n;
            double d = contact->d;
            double flat = flatLength(n.x, n.z);
            if (n.y > FLOOR_Y) {
                pos.y += d / n.y;
                if (vel.y <= 0) {
                    vel.y = 0;
                    onGround = true;
                    floor = true;
                }
            } else if (n.y < CEILING_Y && (vel.y > 0 || flat < FLAT_CEILING)) {
                pos.y -= d / (-n.y);
                if (vel.y > 0) vel.y = 0;
            } else {
                if (flat == 0) flat = 1;
                pos.x += n.x / flat * d / flat;
                pos.z += n.z / flat * d / flat;
            }
            moved = true;
            if (pos.x - r < qx0 + margin / 2 || pos.x + r > qx1 - margin / 2 || pos.z - r < qz0 + margin / 2 ||
                pos.z + r > qz1 - margin / 2) {
                gather(index + 1);
                k = size_t(-1);  // continue from the first of the new list
            }
        }
        if (!moved) break;
    }
    return floor;
}

void Player::turnedStep(bool wasOnGround) {
    resolve();
    if (wasOnGround && !onGround && vel.y <= 0) {
        // Just walked off something: look for a slope just below the feet.
        double y = pos.y;
        pos.y -= SLOPE_PROBE;
        if (!resolve()) pos.y = y;
    }
}

void Player::update(double dt, MoveInput move, bool jumpHeld) {
    refreshIndexes();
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
