// The map viewer of the page: draws a map into the page's canvas with WebGL2
// from the studio's start pose, spawn marker shown, exactly as `tamberly
// render` draws it natively. The page hands it the map's text
// (viewer.js: tamberly_draw).
#include "assets/shipped_registries.h"
#include "engine/camera_pose.h"
#include "engine/map.h"
#include "engine/render/gl_renderer.h"
#include "engine/world.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

struct Viewer {
    Engine::Registries registries = Assets::shippedRegistries();
    std::unique_ptr<Engine::Render::GLRenderer> renderer;
    std::unique_ptr<Engine::World> world;
    Engine::RendererBundle view = Engine::createRenderer();
};

Viewer& viewer() {
    static Viewer v;
    return v;
}

}  // namespace

extern "C" {

// Draws the map in `text` into the canvas "#view", `width` by `height`
// pixels; 0 when drawn, else 1 (the reason goes to the console).
EMSCRIPTEN_KEEPALIVE int tamberly_draw(const char* text, int width, int height) {
    Viewer& v = viewer();
    if (!v.renderer) {
        EmscriptenWebGLContextAttributes attributes;
        emscripten_webgl_init_context_attributes(&attributes);
        attributes.majorVersion = 2;
        attributes.minorVersion = 0;
        attributes.antialias = true;
        attributes.stencil = true;
        attributes.preserveDrawingBuffer = true;  // the picture stays for a screenshot
        const EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context = emscripten_webgl_create_context("#view", &attributes);
        if (context <= 0 || emscripten_webgl_make_context_current(context) != EMSCRIPTEN_RESULT_SUCCESS) {
            std::fprintf(stderr, "tamberly: no WebGL2 here\n");
            return 1;
        }
        v.renderer = std::make_unique<Engine::Render::GLRenderer>();
        if (!v.renderer->ok()) {
            std::fprintf(stderr, "tamberly: %s\n", v.renderer->error().c_str());
            return 1;
        }
    }
    auto read = Engine::readMap(text);
    auto* map = std::get_if<Engine::Map>(&read);
    if (!map) {
        std::fprintf(stderr, "tamberly: the map does not read\n");
        return 1;
    }
    emscripten_set_canvas_element_size("#view", width, height);
    v.world.reset();
    v.view = Engine::createRenderer();
    v.world = std::make_unique<Engine::World>(*v.view.scene, std::make_shared<Engine::PartMaterials>(v.registries),
                                              Engine::World::Options{.showSpawn = true});
    v.world->load(*map, true);
    v.view.setSize(width, height);
    Engine::applyPose(v.view, Engine::studioStartPose());
    v.renderer->setSize(width, height);
    v.renderer->setFramebuffer(0);
    v.renderer->render(*v.view.scene, *v.view.camera);
    return 0;
}

}

int main() {
    // Stays alive for the page's calls.
    emscripten_exit_with_live_runtime();
}
