// World-space bounds of an object tree.
#pragma once

#include <glm/glm.hpp>

#include <limits>

namespace Engine::Render {

class Object3D;

struct Box3 {
    glm::vec3 min{std::numeric_limits<float>::infinity()};
    glm::vec3 max{-std::numeric_limits<float>::infinity()};
    bool isEmpty() const { return min.x > max.x || min.y > max.y || min.z > max.z; }
    void expand(const glm::vec3& p) {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
};

// The box enclosing every vertex of every mesh in the tree, in world space
// (world matrices must be up to date); empty when there are none.
Box3 worldBounds(const Object3D& root);

}  // namespace Engine::Render
