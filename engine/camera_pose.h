// A camera pose by position, yaw and pitch (radians), as the studio's fly
// camera keeps it: yaw 0 looks along -z, positive yaw turns toward -x, and
// positive pitch looks up.
#pragma once

#include "engine/world.h"

#include <cmath>

namespace Engine {

struct CameraPose {
    glm::vec3 position{30, 28, 45};
    float yaw = 0.6f;
    float pitch = -0.45f;

    glm::vec3 direction() const {
        return {-std::sin(yaw) * std::cos(pitch), std::sin(pitch), -std::cos(yaw) * std::cos(pitch)};
    }
};

// The studio's pose when a project opens.
inline CameraPose studioStartPose() { return {}; }

// Places the view's camera at the pose and aims the sun 30 studs ahead of it.
inline void applyPose(RendererBundle& view, const CameraPose& pose) {
    view.camera->position = pose.position;
    view.camera->setRotationYXZ({pose.pitch, pose.yaw, 0});
    view.camera->updateMatrixWorld();
    view.followSun(pose.position + pose.direction() * 30.0f);
}

}  // namespace Engine
