// The perspective camera: a scene-graph object whose world matrix is the
// camera's pose; it looks along its local -z with +y up.
#pragma once

#include "engine/render/object3d.h"
#include "engine/render/raycast.h"

namespace Engine::Render {

class PerspectiveCamera : public Object3D {
public:
    PerspectiveCamera(float fovDegrees, float aspect, float near, float far)
        : Object3D(Kind::Camera), fov(fovDegrees), aspect(aspect), near(near), far(far) {
        updateProjectionMatrix();
    }

    float fov, aspect, near, far;

    void updateProjectionMatrix();
    const glm::mat4& projectionMatrix() const { return projection_; }
    glm::mat4 viewMatrix() const { return matrixWorldInverse(); }

    // Turns the camera to look at a world point (updates its world matrix).
    void lookAt(const glm::vec3& target);

    // A world point in normalized view coordinates: x and y from -1 to 1
    // across the view, z the depth from -1 (near plane) to 1 (far plane);
    // z is above 1 for points behind the camera or past the far plane.
    glm::vec3 project(const glm::vec3& world) const;
    // The ray from the camera through a point in normalized view coordinates.
    Ray rayThrough(const glm::vec2& ndc) const;

private:
    glm::mat4 projection_{1.0f};
};

}  // namespace Engine::Render
