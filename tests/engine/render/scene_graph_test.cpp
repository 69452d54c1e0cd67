// The renderer's CPU side: transforms, bounds, ray casts and projection,
// all without a GL context.
#include "engine/render/bounds.h"
#include "engine/render/camera.h"
#include "engine/render/raycast.h"

#include <glm/gtc/constants.hpp>
#include <gtest/gtest.h>

using namespace Engine::Render;

namespace {

std::unique_ptr<Mesh> box(glm::vec3 position, glm::vec3 size) {
    auto mesh = std::make_unique<Mesh>(boxGeometry(1, 1, 1), std::vector<std::shared_ptr<Material>>{lambertMaterial({1, 1, 1})});
    mesh->position = position;
    mesh->scale = size;
    return mesh;
}

void expectNear(glm::vec3 a, glm::vec3 b, float eps = 1e-4f) {
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

TEST(SceneGraph, WorldMatricesComposeParentsAndRotationOrders) {
    Group root;
    root.position = {10, 0, 0};
    root.setRotationXYZ({0, glm::half_pi<float>(), 0});  // +z turns toward +x
    Object3D* child = root.add(std::make_unique<Group>());
    child->position = {0, 0, 2};
    root.updateMatrixWorld();
    expectNear(child->worldPosition(), {12, 0, 0});

    // XYZ means R = Rx Ry Rz: z turns first.
    Group turned;
    turned.setRotationXYZ({glm::half_pi<float>(), 0, glm::half_pi<float>()});
    glm::vec3 x = glm::mat3_cast(turned.quaternion) * glm::vec3(1, 0, 0);
    expectNear(x, {0, 0, 1});  // Rz takes x to y, then Rx takes y to z

    auto removed = root.remove(child);
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->parent(), nullptr);
    EXPECT_TRUE(root.children().empty());
    EXPECT_EQ(root.remove(removed.get()), nullptr);
}

TEST(SceneGraph, WorldBoundsOfATree) {
    Group root;
    root.add(box({0, 0, 0}, {2, 2, 2}));
    Object3D* turned = root.add(box({10, 1, 0}, {4, 1, 2}));
    turned->setRotationXYZ({0, glm::half_pi<float>(), 0});
    root.updateMatrixWorld();
    Box3 b = worldBounds(root);
    expectNear(b.min, {-1, -1, -2});
    expectNear(b.max, {11, 1.5f, 2});
    EXPECT_TRUE(worldBounds(Group()).isEmpty());
}

TEST(RayCast, HitsBoxesNearestFirstWithWorldFaceNormals) {
    Group root;
    Object3D* near = root.add(box({0, 0, -5}, {2, 2, 2}));
    Object3D* far = root.add(box({0, 0, -10}, {2, 2, 2}));
    root.updateMatrixWorld();
    Ray ray{{0.3f, 0.2f, 0}, {0, 0, -1}};

    // Faces are hit from the front only: one hit a box.
    std::vector<Hit> hits = intersectObject(ray, root, true);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].object, near);
    EXPECT_NEAR(hits[0].distance, 4, 1e-4);
    expectNear(hits[0].point, {0.3f, 0.2f, -4});
    expectNear(hits[0].faceNormal, {0, 0, 1});
    EXPECT_EQ(hits[1].object, far);
    EXPECT_NEAR(hits[1].distance, 9, 1e-4);

    // Without children only the given objects count.
    EXPECT_TRUE(intersectObject(ray, root, false).empty());
    EXPECT_EQ(intersectObjects(ray, {far}, false).size(), 1u);
    // Behind the origin nothing is hit; from inside a box its faces are not hit.
    EXPECT_TRUE(intersectObject(Ray{{0.3f, 0.2f, 0}, {0, 0, 1}}, root, true).empty());
    EXPECT_EQ(intersectObject(Ray{{0.3f, 0.2f, -5}, {0, 0, -1}}, root, true).size(), 1u);

    // A double-sided material is hit from both sides.
    static_cast<Mesh*>(near)->materials[0]->doubleSided = true;
    EXPECT_EQ(intersectObject(Ray{{0.3f, 0.2f, -5}, {0, 0, -1}}, root, true).size(), 2u);
}

TEST(RayCast, TurnedAndScaledBoxesGiveTurnedNormals) {
    Group root;
    Object3D* part = root.add(box({0, 0, 0}, {4, 1, 2}));
    part->setRotationXYZ({0, glm::quarter_pi<float>(), 0});
    root.updateMatrixWorld();
    // From +x toward the origin the ray meets the box's own +z face (half
    // depth 1), turned 45 degrees about y, before its long +x face.
    std::vector<Hit> hits = intersectObject(Ray{{10, 0.2f, 0}, {-1, 0, 0}}, root, true);
    ASSERT_EQ(hits.size(), 1u);
    const float h = std::sqrt(0.5f);
    expectNear(hits[0].faceNormal, {h, 0, h});
    EXPECT_NEAR(glm::length(hits[0].faceNormal), 1, 1e-5);
    // The hit lies on that face's plane: x sin45 + z cos45 = 1.
    EXPECT_NEAR((hits[0].point.x + hits[0].point.z) * h, 1, 1e-4);
    EXPECT_NEAR(hits[0].point.x, std::sqrt(2.0f), 1e-4);
    // Head-on from along the turned x axis it meets the long +x face, 2 studs out.
    hits = intersectObject(Ray{{10, 0, -10}, glm::normalize(glm::vec3(-1, 0, 1))}, root, true);
    ASSERT_EQ(hits.size(), 1u);
    expectNear(hits[0].faceNormal, {h, 0, -h});
    EXPECT_NEAR(hits[0].distance, std::sqrt(200.0f) - 2, 1e-4);

    // A scaled box's top face keeps an upward normal.
    Group flat;
    flat.add(box({0, 0, 0}, {10, 0.2f, 3}));
    flat.updateMatrixWorld();
    hits = intersectObject(Ray{{1, 5, 0}, glm::normalize(glm::vec3(0.1f, -1, 0.2f))}, flat, true);
    ASSERT_FALSE(hits.empty());
    expectNear(hits[0].faceNormal, {0, 1, 0});
    EXPECT_NEAR(hits[0].point.y, 0.1f, 1e-4);
}

TEST(RayCast, PlaneIntersection) {
    Ray down{{0, 10, 0}, glm::normalize(glm::vec3(1, -1, 0))};
    auto p = intersectPlane(down, {0, 1, 0}, 0);
    ASSERT_TRUE(p);
    expectNear(*p, {10, 0, 0});
    // y = 3 plane: dot(n, p) - 3 = 0.
    p = intersectPlane(down, {0, 1, 0}, -3);
    ASSERT_TRUE(p);
    expectNear(*p, {7, 3, 0});
    EXPECT_FALSE(intersectPlane(Ray{{0, 10, 0}, {0, 1, 0}}, {0, 1, 0}, 0));   // pointing away
    EXPECT_FALSE(intersectPlane(Ray{{0, 10, 0}, {1, 0, 0}}, {0, 1, 0}, 0));   // parallel
}

TEST(Camera, ProjectionDepthAndRaysThroughTheView) {
    PerspectiveCamera camera(60, 16.0f / 9.0f, 0.1f, 700);
    camera.position = {0, 0, 10};
    camera.lookAt({0, 0, 0});

    glm::vec3 centre = camera.project({0, 0, 0});
    EXPECT_NEAR(centre.x, 0, 1e-5);
    EXPECT_NEAR(centre.y, 0, 1e-5);
    EXPECT_GT(centre.z, -1);
    EXPECT_LT(centre.z, 1);
    // Straight up at the top edge of the view: tan(30 deg) * distance.
    EXPECT_NEAR(camera.project({0, 10 * std::tan(glm::radians(30.0f)), 0}).y, 1, 1e-4);
    EXPECT_GT(camera.project({0, 0, 20}).z, 1);    // behind the camera
    EXPECT_GT(camera.project({0, 0, -800}).z, 1);  // past the far plane
    EXPECT_LT(camera.project({0, 0, -600}).z, 1);

    Ray ray = camera.rayThrough({0, 0});
    expectNear(ray.origin, {0, 0, 10});
    expectNear(ray.direction, {0, 0, -1});
    // A ray through a projected point passes through that point.
    glm::vec3 target(3, -2, -4);
    glm::vec3 ndc = camera.project(target);
    Ray through = camera.rayThrough({ndc.x, ndc.y});
    glm::vec3 toTarget = glm::normalize(target - through.origin);
    expectNear(through.direction, toTarget);
}

TEST(Geometry, ShapesHaveMatchingAttributesAndBounds) {
    struct Case {
        const char* name;
        std::shared_ptr<Geometry> g;
        glm::vec3 min, max;
    } cases[] = {
        {"box", boxGeometry(2, 4, 6), {-1, -2, -3}, {1, 2, 3}},
        {"cylinder", cylinderGeometry(1.6f, 1.6f, 0.15f, 32), {-1.6f, -0.075f, -1.6f}, {1.6f, 0.075f, 1.6f}},
        {"cone", coneGeometry(1, 2, 16), {-1, -1, -1}, {1, 1, 1}},
        {"sphere", sphereGeometry(2, 16, 12), {-2, -2, -2}, {2, 2, 2}},
        {"torus", torusGeometry(3, 0.5f, 8, 32, glm::two_pi<float>()), {-3.5f, -3.5f, -0.5f}, {3.5f, 3.5f, 0.5f}},
        {"edges", boxEdgesGeometry(), {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.g->positions.size(), c.g->normals.size());
        EXPECT_EQ(c.g->positions.size(), c.g->uvs.size());
        for (uint32_t i : c.g->indices) EXPECT_LT(i, c.g->positions.size());
        expectNear(c.g->boundsMin, c.min, 2e-2f);
        expectNear(c.g->boundsMax, c.max, 2e-2f);
    }
    EXPECT_EQ(boxEdgesGeometry()->indices.size(), 24u);  // 12 edges
    EXPECT_EQ(boxGeometry(1, 1, 1)->groups.size(), 6u);
}

}  // namespace
