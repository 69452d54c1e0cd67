/*
 * Walks an object tree depth first and grows one shared box by mesh vertices moved into world
 * space; visibility is not looked at, so hidden meshes count too.
 */
#include "engine/render/bounds.h"

#include "engine/render/object3d.h"

namespace Engine::Render {

namespace {

void expandBy(const Object3D& object, Box3& box) {
    if (object.kind == Object3D::Kind::Mesh) {
        const auto& mesh = static_cast<const Mesh&>(object);
        if (mesh.geometry)
            for (const glm::vec3& p : mesh.geometry->positions)
                box.expand(glm::vec3(mesh.matrixWorld() * glm::vec4(p, 1.0f)));
    }
    for (const auto& child : object.children()) expandBy(*child, box);
}

}  // namespace

Box3 worldBounds(const Object3D& root) {
    Box3 box;
    expandBy(root, box);
    return box;
}

}  // namespace Engine::Render
