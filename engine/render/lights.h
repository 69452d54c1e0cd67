// Lights: a hemisphere light (sky colour above, ground colour below) and a
// directional sun that casts shadows through an orthographic shadow box.
#pragma once

#include "engine/render/object3d.h"

namespace Engine::Render {

class HemisphereLight : public Object3D {
public:
    HemisphereLight() : Object3D(Kind::Light) {}
    glm::vec3 skyColor{1.0f};
    glm::vec3 groundColor{0.0f};
    float intensity = 1.0f;
};

struct ShadowBox {
    float left = -50, right = 50, top = 50, bottom = -50, near = 1, far = 170;
};

class DirectionalLight : public Object3D {
public:
    DirectionalLight() : Object3D(Kind::Light) { directional = true; }
    glm::vec3 color{1.0f};
    float intensity = 1.0f;
    glm::vec3 target{0.0f};     // the light shines from its position toward this point
    bool castShadow = false;
    int shadowMapSize = 2048;   // square
    ShadowBox shadow;

    // The light's view and orthographic projection for the shadow pass.
    glm::mat4 shadowMatrix() const;
};

}  // namespace Engine::Render
