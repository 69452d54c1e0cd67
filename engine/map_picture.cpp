// epoxy's GL header comes first.
#include "engine/render/gl_renderer.h"

#include "engine/map_picture.h"

#include "engine/camera_pose.h"
#include "engine/render/offscreen_context.h"
#include "engine/world.h"

namespace Engine {

// Renders a single frame off screen: the GL context is made first, so that it is there for the
// renderer and destroyed after it, then a temporary scene and world are loaded, posed and drawn
// into its framebuffer, whose pixels are returned. Either GL failure gives an empty vector, with
// the reason in `error` when given.
std::vector<uint8_t> drawMapPicture(const Map& map, const Registries& registries, int width, int height,
                                    std::string* error) {
    Render::OffscreenContext context(width, height);
    if (!context.ok()) {
        if (error) *error = "no offscreen OpenGL: " + context.error();
        return {};
    }
    Render::GLRenderer renderer;
    if (!renderer.ok()) {
        if (error) *error = renderer.error();
        return {};
    }
    RendererBundle view = createRenderer();
    World world(*view.scene, std::make_shared<PartMaterials>(registries), {.showSpawn = true});
    world.load(map, true);
    view.setSize(width, height);
    applyPose(view, studioStartPose());
    renderer.setSize(width, height);
    renderer.setFramebuffer(context.framebuffer());
    renderer.render(*view.scene, *view.camera);
    return context.readPixels();
}

}  // namespace Engine
