/*
 * Builds the matrix that takes world positions to the sun's clip space; position and target must
 * differ, or the direction has no length.
 */
#include "engine/render/lights.h"

#include <glm/gtc/matrix_transform.hpp>

namespace Engine::Render {

glm::mat4 DirectionalLight::shadowMatrix() const {
    glm::vec3 eye = position;
    glm::vec3 dir = target - eye;
    // lookAt fails when up is parallel to the view direction, so within about 2.6 degrees of
    // vertical z serves as up.
    glm::vec3 up = std::abs(glm::normalize(dir).y) > 0.999f ? glm::vec3(0, 0, 1) : glm::vec3(0, 1, 0);
    glm::mat4 view = glm::lookAt(eye, target, up);
    glm::mat4 projection = glm::ortho(shadow.left, shadow.right, shadow.bottom, shadow.top, shadow.near, shadow.far);
    return projection * view;
}

}  // namespace Engine::Render
