/*
 * Builds the projection from the public lens fields and converts between world points and view
 * coordinates with it and the inherited world matrix. The projection is not rebuilt on use: after
 * a change to fov, aspect, near or far, updateProjectionMatrix must run before project or
 * rayThrough is right again.
 */
#include "engine/render/camera.h"

#include <glm/gtc/matrix_transform.hpp>

namespace Engine::Render {

void PerspectiveCamera::updateProjectionMatrix() {
    projection_ = glm::perspective(glm::radians(fov), aspect, near, far);
}

void PerspectiveCamera::lookAt(const glm::vec3& target) {
    updateMatrixWorld();
    glm::vec3 eye = worldPosition();
    glm::vec3 forward = target - eye;
    // A target at the eye gives no direction, so the pose stays as it was.
    if (glm::length(forward) < 1e-12f) return;
    forward = glm::normalize(forward);
    glm::vec3 up(0, 1, 0);
    // Looking straight up or down, the cross product with +y would vanish; +z stands in.
    if (std::abs(glm::dot(forward, up)) > 0.999999f) up = glm::vec3(0, 0, 1);
    glm::vec3 right = glm::normalize(glm::cross(forward, up));
    glm::vec3 trueUp = glm::cross(right, forward);
    glm::mat3 basis(right, trueUp, -forward);
    quaternion = glm::quat_cast(basis);
    updateMatrixWorld();
}

glm::vec3 PerspectiveCamera::project(const glm::vec3& world) const {
    glm::vec4 clip = projection_ * matrixWorldInverse() * glm::vec4(world, 1.0f);
    glm::vec3 ndc = glm::vec3(clip) / clip.w;
    // Behind the camera w is negative and the division flips the depth into
    // the near range; report it as beyond the far plane instead.
    if (clip.w <= 0) ndc.z = 2.0f + std::abs(ndc.z);
    return ndc;
}

Ray PerspectiveCamera::rayThrough(const glm::vec2& ndc) const {
    glm::mat4 inverse = matrixWorld() * glm::inverse(projection_);
    glm::vec4 nearPoint = inverse * glm::vec4(ndc, -1.0f, 1.0f);
    glm::vec4 farPoint = inverse * glm::vec4(ndc, 1.0f, 1.0f);
    glm::vec3 a = glm::vec3(nearPoint) / nearPoint.w;
    glm::vec3 b = glm::vec3(farPoint) / farPoint.w;
    return {worldPosition(), glm::normalize(b - a)};
}

}  // namespace Engine::Render
