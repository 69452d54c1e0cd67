// A document, world and camera without widgets, for the handle, picking and
// dragging arithmetic.
#pragma once

#include "studio/editor/viewport_editing.h"

#include <glm/gtc/quaternion.hpp>

namespace EditingTest {

// Only id, place and size are required; folder 0 leaves the part outside any folder, and the other
// fields keep their defaults.
inline Engine::Part box(int64_t id, Engine::Vec3 p, Engine::Vec3 s, int64_t folder = 0, Engine::Vec3 r = {0, 0, 0}) {
    Engine::Part part;
    part.id = id;
    part.p = p;
    part.s = s;
    part.r = r;
    part.f = folder;
    return part;
}

// Members are built in the order they are declared, whatever the initialiser list says. The world
// needs the registries and the view's scene, the handles need the overlay, and the editing object
// needs the document, world, camera and handles, so each must stay declared after what it uses.
struct Editing {
    static constexpr int WIDTH = 800, HEIGHT = 600;

    explicit Editing(Engine::Map map)
        : view(Engine::createRenderer()),
          world(*view.scene, std::make_shared<Engine::PartMaterials>(registries), {.showSpawn = true}),
          handles(overlay), editing(doc, world, *view.camera, handles) {
        // The hook captures this, so an Editing must stay where it was built: a copy's hook would
        // still update the first one's world.
        doc.refreshViews = [this](const Studio::MapChanged& changed) { Studio::updateWorld(world, doc, changed); };
        doc.reset(std::move(map));
        view.setSize(WIDTH, HEIGHT);
        editing.setViewSize(WIDTH, HEIGHT);
        look({30, 28, 45}, 0.6f, -0.45f);
    }

    // Places the camera as the fly camera would.
    void look(glm::vec3 eye, float yaw, float pitch) {
        view.camera->position = eye;
        view.camera->setRotationYXZ({pitch, yaw, 0});
        view.camera->updateMatrixWorld();
    }
    void lookAt(glm::vec3 eye, glm::vec3 target) {
        view.camera->position = eye;
        view.camera->lookAt(target);
        view.camera->updateMatrixWorld();
    }
    // Where a world point shows, in view pixels.
    glm::dvec2 pixel(glm::dvec3 p) const {
        glm::vec3 ndc = view.camera->project(glm::vec3(p));
        // Maps -1..1 to pixels and flips y, which grows downward in the view: (0, 0) gives (400,
        // 300) and (-1, 1) gives (0, 0).
        return {(double(ndc.x) + 1) / 2 * WIDTH, (1 - double(ndc.y)) / 2 * HEIGHT};
    }
    void updateHandles(Studio::Tool tool) {
        editing.tool = tool;
        handles.update(doc, tool, true, glm::dvec3(view.camera->position));
    }
    const Engine::Part& part(int64_t id) { return *doc.part(id); }

    Engine::Registries registries;
    Engine::RendererBundle view;
    Engine::Render::Scene overlay;
    Engine::World world;
    Studio::EditorDocument doc;
    Studio::TransformHandles handles;
    Studio::ViewportEditing editing;
};

}  // namespace EditingTest
