#include "engine/follow_cam.h"
#include "engine/line_of_sight.h"
#include "engine/play_input.h"

#include <gtest/gtest.h>

#include <numbers>

using namespace Engine;

namespace {

KeyTable holding(std::initializer_list<const char*> codes) {
    KeyTable keys;
    for (const char* c : codes) keys.press(c, false);
    return keys;
}

TEST(MoveInput, CameraRelativeDirections) {
    const double half = std::sqrt(0.5);
    struct Case {
        std::initializer_list<const char*> keys;
        double yaw;
        TouchState touch;
        bool withTouch;
        double x, z;
    } cases[] = {
        {{"KeyW", "KeyD"}, 0, {}, false, half, -half},
        {{"KeyW"}, 0, {}, false, 0, -1},
        {{"ArrowUp"}, std::numbers::pi / 2, {}, false, -1, 0},  // yaw pi/2: forward is -x
        {{"KeyW"}, 0, {0, 1, false}, true, 0, 0},               // the stick pushed fully down cancels W
        {{}, 0, {0.5, 0, false}, true, 0.5, 0},                 // part of the way: slower
        {{"KeyA", "KeyD"}, 0, {}, false, 0, 0},
        {{"KeyS", "ArrowLeft"}, 0, {}, false, -half, half},
    };
    for (const Case& c : cases) {
        KeyTable keys = holding(c.keys);
        MoveInput m = moveInput(keys, c.yaw, c.withTouch ? &c.touch : nullptr);
        EXPECT_NEAR(m.x, c.x, 1e-4);
        EXPECT_NEAR(m.z, c.z, 1e-4);
        EXPECT_LE(std::hypot(m.x, m.z), 1 + 1e-12);
    }
}

TEST(KeyTable, InputFieldsFocusLossAndReleases) {
    KeyTable keys;
    keys.press("KeyW", true);  // typed into a text field
    EXPECT_FALSE(keys.held("KeyW"));
    keys.press("KeyW", false);
    keys.release("KeyW");  // released wherever the focus is
    EXPECT_FALSE(keys.held("KeyW"));
    keys.press("KeyD", false);
    keys.press("Space", false);
    keys.releaseAll();  // the window lost the focus
    EXPECT_FALSE(keys.held("KeyD"));
    EXPECT_FALSE(keys.held("Space"));
    EXPECT_FALSE(keys.held("KeyQ"));  // never pressed
    EXPECT_TRUE(KeyTable::suppressesDefault("ArrowDown"));
    EXPECT_FALSE(KeyTable::suppressesDefault("KeyW"));
}

TEST(TouchControls, OneTrackedFingerWithinTheRadius) {
    TouchControls stick;
    TouchControls::Rect area{100, 100, 120, 120};  // centre (160, 160)
    stick.pointerDown(1, 160, 250, area);          // 90 below: clamped to 45
    EXPECT_DOUBLE_EQ(stick.state().y, 1);
    EXPECT_DOUBLE_EQ(stick.knobY(), 45);
    stick.pointerDown(2, 160 + 22.5, 160, area);   // a second finger takes over
    EXPECT_DOUBLE_EQ(stick.state().x, 0.5);
    EXPECT_DOUBLE_EQ(stick.state().y, 0);
    stick.pointerUp(1);                            // the first finger no longer counts
    EXPECT_DOUBLE_EQ(stick.state().x, 0.5);
    stick.pointerMove(1, 0, 0, area);
    EXPECT_DOUBLE_EQ(stick.state().x, 0.5);
    stick.pointerUp(2);
    EXPECT_DOUBLE_EQ(stick.state().x, 0);
    EXPECT_DOUBLE_EQ(stick.knobX(), 0);
    stick.jumpDown();
    EXPECT_TRUE(stick.state().jump);
    stick.jumpUp();
    EXPECT_FALSE(stick.state().jump);

    TouchControls none(false);
    none.pointerDown(1, 0, 0, area);
    none.jumpDown();
    EXPECT_EQ(none.state().x, 0);
    EXPECT_FALSE(none.state().jump);
}

struct FakeLock : PointerLock {
    bool refuse = false;
    bool isLocked = false;
    int requests = 0, releases = 0;
    void request() override {
        ++requests;
        if (!refuse) isLocked = true;
    }
    void release() override {
        ++releases;
        isLocked = false;
    }
    bool locked() const override { return isLocked; }
};

TEST(FollowCam, ZoomKeepsItsRange) {
    Render::PerspectiveCamera camera(60, 1, 0.1f, 700);
    FakeLock lock;
    FollowCam cam(camera, lock);
    cam.wheel(100);
    EXPECT_NEAR(cam.dist, 19.8, 1e-12);
    cam.wheel(10000);
    EXPECT_EQ(cam.dist, 40);
    cam.wheel(-990);
    EXPECT_EQ(cam.dist, 7);
    cam.enabled = false;
    cam.wheel(100);
    EXPECT_EQ(cam.dist, 7);
}

TEST(FollowCam, StaysAboveTheGroundByComingCloser) {
    Render::PerspectiveCamera camera(60, 1, 0.1f, 700);
    FakeLock lock;
    FollowCam cam(camera, lock);
    cam.pitch = -1.3;
    cam.update({0, 0, 0});
    glm::vec3 look(0, 3, 0);
    EXPECT_NEAR(glm::distance(camera.position, look), 2.49, 0.005);
    EXPECT_NEAR(camera.position.y, 0.6, 1e-5);
    // Below the baseplate's top the ground rules no longer hold.
    cam.update({0, -10, 0});
    EXPECT_LT(camera.position.y, -7 - 17);

    // Default pose: behind (+z) and above the target, looking at it.
    cam.pitch = 0.38;
    cam.update({5, 0, 5});
    EXPECT_NEAR(camera.position.x, 5, 1e-4);
    EXPECT_GT(camera.position.z, 5 + 15);
    glm::vec3 forward = glm::mat3_cast(camera.quaternion) * glm::vec3(0, 0, -1);
    EXPECT_LT(forward.z, -0.9);
}

TEST(FollowCam, RightButtonAndShiftLockTurnUnderPointerLock) {
    Render::PerspectiveCamera camera(60, 1, 0.1f, 700);
    FakeLock lock;
    FollowCam cam(camera, lock);
    cam.mouseMoved(100, 0);  // no lock: nothing turns
    EXPECT_EQ(cam.yaw, 0);

    cam.rightButtonPressed();
    EXPECT_TRUE(cam.turning);
    cam.mouseMoved(100, -50);
    EXPECT_NEAR(cam.yaw, -0.4, 1e-12);
    EXPECT_NEAR(cam.pitch, 0.38 - 0.15, 1e-12);
    cam.rightButtonReleased();
    EXPECT_FALSE(lock.isLocked);

    cam.shiftPressed(false, false);
    EXPECT_TRUE(cam.shiftLock);
    EXPECT_TRUE(lock.isLocked);
    EXPECT_NEAR(cam.facing(), cam.yaw + std::numbers::pi, 1e-12);
    cam.shiftPressed(true, false);  // auto-repeat: no toggle
    EXPECT_TRUE(cam.shiftLock);
    cam.pointerLockLost();          // Escape
    EXPECT_FALSE(cam.shiftLock);

    cam.sensitivity = 2;
    cam.invertY = true;
    lock.isLocked = true;
    double pitch = cam.pitch;
    cam.mouseMoved(0, 10);
    EXPECT_NEAR(cam.pitch, pitch - 0.06, 1e-12);
    cam.mouseMoved(0, -100000);
    EXPECT_EQ(cam.pitch, 1.45);

    // A refused lock: holding the right button turns nothing.
    FakeLock refusing;
    refusing.refuse = true;
    FollowCam other(camera, refusing);
    other.rightButtonPressed();
    other.mouseMoved(100, 100);
    EXPECT_EQ(other.yaw, 0);
}

TEST(FollowCam, OneFingerTurnsWithoutSensitivity) {
    Render::PerspectiveCamera camera(60, 1, 0.1f, 700);
    FakeLock lock;
    FollowCam cam(camera, lock);
    cam.sensitivity = 2;
    cam.touchDown(7, 100, 100);
    cam.touchDown(8, 0, 0);  // a second finger is not tracked
    cam.touchMove(7, 110, 120);
    EXPECT_NEAR(cam.yaw, -0.06, 1e-12);
    EXPECT_NEAR(cam.pitch, 0.48, 1e-12);
    cam.touchMove(8, 500, 500);
    EXPECT_NEAR(cam.yaw, -0.06, 1e-12);
    cam.touchUp(7);
    cam.touchMove(7, 200, 200);
    EXPECT_NEAR(cam.yaw, -0.06, 1e-12);
}

TEST(FollowCam, ShiftLockLooksOverTheRightShoulder) {
    Render::PerspectiveCamera camera(60, 1, 0.1f, 700);
    FakeLock lock;
    FollowCam cam(camera, lock);
    cam.shiftLock = true;
    cam.pitch = 0;
    cam.update({0, 0, 0});
    // yaw 0: the camera's right is +x; the look point moved 1.6 that way.
    EXPECT_NEAR(camera.position.x, 1.6, 1e-5);
    EXPECT_NEAR(camera.position.z, 18, 1e-5);
}

}  // namespace

// A test starts behind the character, looking the way it faces; a wall
// between the camera and the character brings the camera in front of it.
TEST(FollowCam, StartsBehindAndComesInFrontOfAWall) {
    Render::PerspectiveCamera camera(60, 1, 0.1f, 700);
    FakeLock lock;
    FollowCam cam(camera, lock);
    cam.pitch = 0;
    cam.behind(0);  // the character faces +z
    cam.update({0, 0, 0});
    EXPECT_NEAR(camera.position.z, -18, 1e-4);
    glm::vec3 forward = glm::mat3_cast(camera.quaternion) * glm::vec3(0, 0, -1);
    EXPECT_GT(forward.z, 0.99);
    cam.behind(std::numbers::pi / 2);  // facing +x: the camera on -x
    cam.update({0, 0, 0});
    EXPECT_NEAR(camera.position.x, -18, 1e-4);

    // A wall 2 thick across x = -10 .. -8, through the line of sight.
    Registries registries;
    Render::Scene scene;
    World world(scene, std::make_shared<PartMaterials>(registries), {});
    Map map;
    Part wall;
    wall.id = 1;
    wall.p = {-9, 5, 0};
    wall.s = {2, 10, 30};
    map.parts = {wall};
    world.load(map, true);
    EXPECT_NEAR(clearFraction(world, {0, 3, 0}, {-18, 3, 0}), 8.0 / 18, 1e-9);
    EXPECT_EQ(clearFraction(world, {0, 3, 0}, {-5, 3, 0}), 1);
    EXPECT_EQ(clearFraction(world, {-9, 3, 0}, {-18, 3, 0}), 1) << "a start inside does not count";
    cam.clear = [&](const glm::dvec3& a, const glm::dvec3& b) { return clearFraction(world, a, b); };
    cam.update({0, 0, 0});
    EXPECT_NEAR(camera.position.x, -7.7, 1e-4);  // 0.3 short of the wall
    // A turned wall is seen in its own frame: turned 45 degrees about y.
    wall.r = {0, 45, 0};
    map.parts = {wall};
    world.load(map, true);
    EXPECT_NEAR(clearFraction(world, {0, 3, 0}, {-18, 3, 0}), (9 - std::sqrt(2.0)) / 18, 1e-9);
}
