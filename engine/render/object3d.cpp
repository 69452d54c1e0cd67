/*
 * Keeps the links and the matrices of the scene tree. Adding a child or handing it back changes
 * the parent's list and the child's parent pointer together. World matrices are cached: an update
 * passes them from parent to children and marks each inverse stale, and the inverse is worked out
 * when next asked for. A changed position, rotation or scale therefore shows in neither until an
 * update.
 */
#include "engine/render/object3d.h"

#include <glm/gtc/matrix_transform.hpp>

#include <algorithm>
#include <utility>

namespace Engine::Render {

// 0xFF8000 gives (1, 0.502, 0); bits above the lowest 24 are ignored.
glm::vec3 colorFromHex(uint32_t rgb) {
    return {float((rgb >> 16) & 255) / 255.0f, float((rgb >> 8) & 255) / 255.0f, float(rgb & 255) / 255.0f};
}

void Object3D::setRotationXYZ(const glm::vec3& a) {
    quaternion = glm::angleAxis(a.x, glm::vec3(1, 0, 0)) * glm::angleAxis(a.y, glm::vec3(0, 1, 0)) *
                 glm::angleAxis(a.z, glm::vec3(0, 0, 1));
}

void Object3D::setRotationYXZ(const glm::vec3& a) {
    quaternion = glm::angleAxis(a.y, glm::vec3(0, 1, 0)) * glm::angleAxis(a.x, glm::vec3(1, 0, 0)) *
                 glm::angleAxis(a.z, glm::vec3(0, 0, 1));
}

// The returned pointer stays good while the child lives, as the list moves only the owning
// pointers when it grows.
Object3D* Object3D::add(std::unique_ptr<Object3D> child) {
    if (!child) return nullptr;
    child->parent_ = this;
    children_.push_back(std::move(child));
    return children_.back().get();
}

std::unique_ptr<Object3D> Object3D::remove(Object3D* child) {
    // Only direct children are searched; a deeper descendant gives null.
    auto it = std::find_if(children_.begin(), children_.end(), [&](const auto& c) { return c.get() == child; });
    if (it == children_.end()) return nullptr;
    std::unique_ptr<Object3D> out = std::move(*it);
    children_.erase(it);
    out->parent_ = nullptr;
    return out;
}

std::vector<std::unique_ptr<Object3D>> Object3D::takeChildren() {
    for (auto& child : children_) child->parent_ = nullptr;
    return std::exchange(children_, {});
}

void Object3D::removeChildren(const std::unordered_set<const Object3D*>& doomed) {
    std::erase_if(children_, [&](const std::unique_ptr<Object3D>& c) { return doomed.count(c.get()) != 0; });
}

glm::mat4 Object3D::localMatrix() const {
    // Scaling the rotation's columns equals rotation times scale, so a point is scaled first, then
    // rotated, then moved.
    glm::mat4 m = glm::mat4_cast(quaternion);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = glm::vec4(position, 1.0f);
    return m;
}

const glm::mat4& Object3D::matrixWorldInverse() const {
    if (!inverseValid_) {
        matrixWorldInverse_ = glm::inverse(matrixWorld_);
        inverseValid_ = true;
    }
    return matrixWorldInverse_;
}

void Object3D::updateMatrixWorld() {
    // The parent's stored matrix is used as it is: if an ancestor has moved, update from that
    // ancestor instead.
    updateMatrixWorld(parent_ ? parent_->matrixWorld_ : glm::mat4(1.0f));
}

void Object3D::updateMatrixWorld(const glm::mat4& parentWorld) {
    matrixWorld_ = parentWorld * localMatrix();
    inverseValid_ = false;
    for (auto& child : children_) child->updateMatrixWorld(matrixWorld_);
}

}  // namespace Engine::Render
