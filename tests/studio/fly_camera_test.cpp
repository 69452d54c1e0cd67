// The fly camera: keys, speeds, looking, the wheel and focusing.
#include "studio/editor/fly_camera.h"

#include <gtest/gtest.h>

using namespace Studio;

namespace {

Engine::KeyTable holding(std::initializer_list<const char*> codes) {
    Engine::KeyTable keys;
    for (const char* code : codes) keys.press(code, false);
    return keys;
}

}  // namespace

// Each case flies one 0.05 s step from a fresh camera and divides the shift by 0.05, so a 2 stud
// move reads as 40 per second. The table fixes three rules: either Shift cuts 40 to 10, opposite
// keys cancel, and two directions add without being scaled back, so A with W covers 40 on both
// axes, about 56.6 along the diagonal.
TEST(FlyCamera, KeysFlyAlongTheViewUnlessCtrlOrTyping) {
    struct Case {
        std::vector<const char*> keys;
        bool typing;
        glm::dvec3 moved;  // per second, with yaw 0 and pitch 0 (looking along -z)
    } cases[] = {
        {{"KeyW"}, false, {0, 0, -40}},
        {{"KeyW", "ShiftLeft"}, false, {0, 0, -10}},
        {{"KeyS", "ShiftRight"}, false, {0, 0, 10}},
        {{"KeyD"}, false, {40, 0, 0}},
        {{"KeyA", "KeyW"}, false, {-40, 0, -40}},
        {{"KeyE"}, false, {0, 40, 0}},
        {{"KeyQ", "KeyE"}, false, {0, 0, 0}},
        {{"KeyW", "ControlLeft"}, false, {0, 0, 0}},
        {{"KeyW", "ControlRight"}, false, {0, 0, 0}},
        {{"KeyW"}, true, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        FlyCamera fly;
        // A new camera starts turned and tilted, so both angles are zeroed to line the expected
        // moves up with the axes.
        fly.yaw = 0;
        fly.pitch = 0;
        Engine::KeyTable keys;
        for (const char* code : c.keys) keys.press(code, false);
        glm::dvec3 start = fly.pos;
        fly.fly(0.05, keys, c.typing);
        glm::dvec3 moved = (fly.pos - start) / 0.05;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(moved[k], c.moved[k], 1e-9) << c.keys.size() << " " << c.typing;
    }
    // At another heading the keys turn with the view: W along it, D to its right.
    const double yaw = 1.2;
    // At yaw 0 these are (0, 0, -1) and (1, 0, 0); at 1.2 they are about (-0.93, 0, -0.36) and
    // (0.36, 0, -0.93).
    const glm::dvec3 ahead(-std::sin(yaw), 0, -std::cos(yaw)), right(std::cos(yaw), 0, -std::sin(yaw));
    struct Turned {
        const char* key;
        glm::dvec3 moved;
    } turned[] = {{"KeyW", ahead * 40.0}, {"KeyS", -ahead * 40.0}, {"KeyD", right * 40.0}, {"KeyA", -right * 40.0}};
    for (const Turned& c : turned) {
        FlyCamera fly;
        fly.yaw = yaw;
        fly.pitch = 0;
        glm::dvec3 start = fly.pos;
        fly.fly(0.05, holding({c.key}), false);
        glm::dvec3 moved = (fly.pos - start) / 0.05;
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(moved[k], c.moved[k], 1e-9) << c.key;
    }
    // Releasing Ctrl with W still held flies again.
    Engine::KeyTable keys = holding({"KeyW", "ControlLeft"});
    FlyCamera fly;
    fly.fly(0.05, keys, false);
    // Compared exactly, since a held Ctrl must leave the position untouched, not merely close.
    EXPECT_EQ(fly.pos, FlyCamera().pos);
    keys.release("ControlLeft");
    fly.fly(0.05, keys, false);
    // One step at full speed: 40 * 0.05 = 2 studs, whatever the starting angles.
    EXPECT_NEAR(glm::distance(fly.pos, FlyCamera().pos), 2, 1e-9);
    // W follows the pitch.
    FlyCamera start;
    glm::dvec3 dir = start.lookDir();
    EXPECT_NEAR(dir.y, std::sin(-0.45), 1e-12);
    EXPECT_NEAR(dir.x, -std::sin(0.6) * std::cos(-0.45), 1e-12);
}

TEST(FlyCamera, LookingWheelAndFocus) {
    FlyCamera fly;
    fly.look(100, 0);
    // Yaw starts at 0.6 and loses 0.003 per unit: 0.6 - 100 * 0.003 = 0.3.
    EXPECT_NEAR(fly.yaw, 0.3, 1e-12);
    fly.look(0, 10000);  // down as far as it goes
    // The stop is exact and just short of straight down (about 1.571), and the one upward mirrors
    // it.
    EXPECT_EQ(fly.pitch, -1.5);
    fly.look(0, -20000);
    EXPECT_EQ(fly.pitch, 1.5);

    fly.reset();
    glm::dvec3 before = fly.pos;
    fly.wheel(100);  // toward the user: 5 studs back
    EXPECT_NEAR(glm::distance(before, fly.pos), 5, 1e-12);
    // A negative dot product means the move went against the view, which the distance alone can't
    // show.
    EXPECT_LT(glm::dot(fly.pos - before, fly.lookDir()), 0);

    struct Case {
        glm::dvec3 size;
        double distance;
    } cases[] = {
        {{4, 1.2, 2}, 12},
        {{20, 20, 20}, 78},
        {{148, 14, 148}, Engine::FOG_FAR - glm::length(glm::dvec3(148, 14, 148)) / 2},  // the whole plate: its far side short of the fog's end
    };
    for (const Case& c : cases) {
        fly.reset();
        // The box sits away from the origin, so aiming at the origin by mistake would fail: the 20
        // stud cube has its centre at (15, 10, 15).
        Bounds box{glm::dvec3(5, 0, 5), glm::dvec3(5, 0, 5) + c.size};
        fly.focusOn(box);
        EXPECT_NEAR(glm::distance(fly.pos, box.center()), c.distance, 1e-9);
        glm::dvec3 toCentre = glm::normalize(box.center() - fly.pos);
        // Unit vectors have a dot product of 1 only when they point the same way, so the centre
        // lies straight ahead.
        EXPECT_NEAR(glm::dot(toCentre, fly.lookDir()), 1, 1e-12) << "the turn is kept";
    }
    glm::dvec3 kept = fly.pos;
    fly.focusOn(std::nullopt);
    // With nothing to focus on, the camera stays exactly where the last case left it.
    EXPECT_EQ(fly.pos, kept);
}

// Only what can be seen near the plate is flown to: a part far beyond sight
// moves nothing, and a box reaching out from the plate is cut at the edge of
// sight, so the view always keeps the plate.
TEST(FlyCamera, FocusKeepsToWhatCanBeSeenNearThePlate) {
    FlyCamera fly;
    const glm::dvec3 start = fly.pos;
    fly.focusOn(Bounds{{1e308 - 2, 0, -1}, {1e308, 1.2, 1}});
    EXPECT_EQ(fly.pos, start);
    fly.focusOn(Bounds{{-1, -1e308, -1}, {1, -1e300, 1}});
    EXPECT_EQ(fly.pos, start);

    // The plate's parts and one far out along x: framed as the plate and the
    // sight beyond it up to 380 studs, never at 1e308.
    fly.reset();
    fly.focusOn(Bounds{{-10, 0, -10}, {1e308, 1.2, 10}});
    const Bounds cut{{-10, 0, -10}, {380, 1.2, 10}};
    FlyCamera expected;
    expected.focusOn(cut);
    EXPECT_EQ(fly.pos, expected.pos);
    EXPECT_LT(glm::length(fly.pos), 1000.0);
    EXPECT_GT(glm::dot(glm::normalize(glm::dvec3(0, 0, 0) - fly.pos), fly.lookDir()), 0.5) << "the plate is ahead";
}
