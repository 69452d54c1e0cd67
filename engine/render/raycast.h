// Picking: rays against meshes (triangle by triangle, in each mesh's own
// space), nearest hit first, and rays against planes.
#pragma once

#include <glm/glm.hpp>

#include <optional>
#include <vector>

namespace Engine::Render {

class Object3D;

struct Ray {
    glm::vec3 origin{0.0f};
    glm::vec3 direction{0.0f, 0.0f, -1.0f};  // unit length
};

struct Hit {
    float distance = 0;
    glm::vec3 point{0.0f};       // world space
    glm::vec3 faceNormal{0.0f};  // the hit triangle's normal, turned to world space
    Object3D* object = nullptr;
    uint32_t faceIndex = 0;      // which triangle of the geometry
};

// Hits of the ray on the given objects (and, when `recursive`, their
// descendants), nearest first. Only meshes are hit; world matrices must be
// up to date. Invisible objects and materials are hit too, as pickers expect.
std::vector<Hit> intersectObjects(const Ray& ray, const std::vector<Object3D*>& objects, bool recursive);
std::vector<Hit> intersectObject(const Ray& ray, Object3D& object, bool recursive);

// Where the ray meets the plane dot(normal, p) + constant = 0, if ahead.
std::optional<glm::vec3> intersectPlane(const Ray& ray, const glm::vec3& normal, float constant);

}  // namespace Engine::Render
