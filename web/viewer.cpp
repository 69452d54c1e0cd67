// The game in the page. tamberly_draw draws a map into the page's canvas
// with WebGL2 from the studio's start pose, spawn marker shown, exactly as
// `tamberly render` draws it natively. tamberly_play plays it offline: the
// character walks and jumps with the keys in fixed steps of 1/60 s, as
// `tamberly play` steps, R starts over, and the follow camera turns under
// pointer lock (right button, or shift lock) and zooms with the wheel. The
// page hands it the map's text (viewer.js).
#include "assets/shipped_registries.h"
#include "engine/camera_pose.h"
#include "engine/follow_cam.h"
#include "engine/line_of_sight.h"
#include "engine/map.h"
#include "engine/play_input.h"
#include "engine/player.h"
#include "engine/render/gl_renderer.h"
#include "engine/run.h"
#include "engine/world.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>

namespace {

// The page's pointer lock, asked of the browser for the canvas.
class PagePointerLock : public Engine::PointerLock {
public:
    void request() override { emscripten_request_pointerlock("#view", 1); }
    void release() override { emscripten_exit_pointerlock(); }
    bool locked() const override {
        EmscriptenPointerlockChangeEvent status;
        return emscripten_get_pointerlock_status(&status) == EMSCRIPTEN_RESULT_SUCCESS && status.isActive;
    }
};

struct Viewer {
    Engine::Registries registries = Assets::shippedRegistries();
    std::unique_ptr<Engine::Render::GLRenderer> renderer;
    Engine::Map map;  // the world reads it from here while it stands
    std::unique_ptr<Engine::World> world;
    Engine::RendererBundle view = Engine::createRenderer();
    // Playing.
    std::unique_ptr<Engine::Player> player;
    std::unique_ptr<Engine::FollowCam> camera;
    PagePointerLock lock;
    Engine::KeyTable keys;
    std::vector<std::function<void()>> posted;
    double lastMs = 0;
    Engine::StepClock steps;
    int width = 0, height = 0;
};

Viewer& viewer() {
    static Viewer v;
    return v;
}

bool makeContext(Viewer& v) {
    if (v.renderer) return v.renderer->ok();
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
        return false;
    }
    v.renderer = std::make_unique<Engine::Render::GLRenderer>();
    if (!v.renderer->ok()) std::fprintf(stderr, "tamberly: %s\n", v.renderer->error().c_str());
    return v.renderer->ok();
}

bool loadWorld(Viewer& v, const char* text, bool showSpawn) {
    auto read = Engine::readMap(text);
    auto* map = std::get_if<Engine::Map>(&read);
    if (!map) {
        std::fprintf(stderr, "tamberly: the map does not read\n");
        return false;
    }
    v.player.reset();
    v.world.reset();
    v.map = std::move(*map);
    v.view = Engine::createRenderer();
    v.world = std::make_unique<Engine::World>(*v.view.scene, std::make_shared<Engine::PartMaterials>(v.registries),
                                              Engine::World::Options{.showSpawn = showSpawn});
    v.world->load(v.map, true);
    v.width = v.height = 0;
    return true;
}

void resize(Viewer& v, int width, int height) {
    if (width == v.width && height == v.height) return;
    v.width = width;
    v.height = height;
    emscripten_set_canvas_element_size("#view", width, height);
    v.view.setSize(width, height);
    v.renderer->setSize(width, height);
}

// One step of 1/60 s, as `tamberly play` steps.
void step(Viewer& v) {
    Engine::Player& p = *v.player;
    p.lockFacing = v.camera->shiftLock ? std::optional(v.camera->facing()) : std::nullopt;
    p.update(Engine::RUN_STEP, Engine::moveInput(v.keys, v.camera->yaw, nullptr), v.keys.held("Space"));
    if (p.pos.y < Engine::FALL_HEIGHT) p.spawn();
    v.camera->update(p.pos);
    v.view.followSun(glm::vec3(p.pos));
}

void frame(void* data) {
    Viewer& v = *static_cast<Viewer*>(data);
    for (auto& task : std::exchange(v.posted, {})) task();
    double cssWidth = 0, cssHeight = 0;
    emscripten_get_element_css_size("#view", &cssWidth, &cssHeight);
    resize(v, std::max(1, int(cssWidth)), std::max(1, int(cssHeight)));
    const double now = emscripten_get_now();
    for (int due = v.steps.due(v.lastMs > 0 ? (now - v.lastMs) / 1000 : 0); due > 0; --due) step(v);
    v.lastMs = now;
    v.renderer->render(*v.view.scene, *v.view.camera);
}

EM_BOOL keyDown(int, const EmscriptenKeyboardEvent* e, void* data) {
    Viewer& v = *static_cast<Viewer*>(data);
    const std::string_view code = e->code;
    v.keys.press(code, false);
    if (code == "ShiftLeft" || code == "ShiftRight") v.camera->shiftPressed(e->repeat, false);
    if (code == "KeyR" && !e->repeat) v.player->spawn();
    return Engine::KeyTable::suppressesDefault(code);
}

EM_BOOL keyUp(int, const EmscriptenKeyboardEvent* e, void* data) {
    static_cast<Viewer*>(data)->keys.release(e->code);
    return Engine::KeyTable::suppressesDefault(e->code);
}

EM_BOOL blurred(int, const EmscriptenFocusEvent*, void* data) {
    static_cast<Viewer*>(data)->keys.releaseAll();
    return false;
}

EM_BOOL mouse(int type, const EmscriptenMouseEvent* e, void* data) {
    Viewer& v = *static_cast<Viewer*>(data);
    if (type == EMSCRIPTEN_EVENT_MOUSEDOWN && e->button == 2) v.camera->rightButtonPressed();
    if (type == EMSCRIPTEN_EVENT_MOUSEUP && e->button == 2) v.camera->rightButtonReleased();
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) v.camera->mouseMoved(double(e->movementX), double(e->movementY));
    return type != EMSCRIPTEN_EVENT_MOUSEMOVE;
}

EM_BOOL wheel(int, const EmscriptenWheelEvent* e, void* data) {
    static_cast<Viewer*>(data)->camera->wheel(e->deltaY);
    return true;
}

EM_BOOL lockChanged(int, const EmscriptenPointerlockChangeEvent* e, void* data) {
    if (!e->isActive) static_cast<Viewer*>(data)->camera->pointerLockLost();
    return false;
}

}  // namespace

extern "C" {

// Draws the map in `text` into the canvas "#view", `width` by `height`
// pixels; 0 when drawn, else 1 (the reason goes to the console).
EMSCRIPTEN_KEEPALIVE int tamberly_draw(const char* text, int width, int height) {
    Viewer& v = viewer();
    if (!makeContext(v) || !loadWorld(v, text, true)) return 1;
    resize(v, width, height);
    Engine::applyPose(v.view, Engine::studioStartPose());
    v.renderer->setFramebuffer(0);
    v.renderer->render(*v.view.scene, *v.view.camera);
    return 0;
}

// Plays the map in `text` in the canvas "#view" at its size on the page;
// 0 when it began, else 1 (the reason goes to the console).
EMSCRIPTEN_KEEPALIVE int tamberly_play(const char* text) {
    Viewer& v = viewer();
    if (!makeContext(v) || !loadWorld(v, text, false)) return 1;
    // The custom figure arrives with the next frame.
    v.player = std::make_unique<Engine::Player>(*v.view.scene, *v.world, v.registries,
                                                [&v](std::function<void()> task) { v.posted.push_back(std::move(task)); });
    v.player->spawn();
    v.camera = std::make_unique<Engine::FollowCam>(*v.view.camera, v.lock);
    Engine::World* world = v.world.get();
    v.camera->clear = [world](const glm::dvec3& from, const glm::dvec3& to) { return Engine::clearFraction(*world, from, to); };
    v.camera->behind(v.player->facing);
    v.camera->update(v.player->pos);
    v.view.followSun(glm::vec3(v.player->pos));
    v.renderer->setFramebuffer(0);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &v, 1, keyDown);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &v, 1, keyUp);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &v, 1, blurred);
    emscripten_set_mousedown_callback("#view", &v, 1, mouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, &v, 1, mouse);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, &v, 1, mouse);
    emscripten_set_wheel_callback("#view", &v, 1, wheel);
    emscripten_set_pointerlockchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, &v, 1, lockChanged);
    emscripten_set_main_loop_arg(frame, &v, 0, 0);
    return 0;
}

// Frames on the display's refresh (0, as a page plays), or every `ms`
// milliseconds (a page that is never shown, as in the headless tests, gets
// hardly any refreshes).
EMSCRIPTEN_KEEPALIVE void tamberly_frames_every(int ms) {
    if (ms > 0) emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, ms);
    else emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
}

// Where the character stands, as "[x,y,z]"; "null" before playing.
EMSCRIPTEN_KEEPALIVE const char* tamberly_position() {
    static std::string text;
    Viewer& v = viewer();
    if (!v.player) return "null";
    text = "[";
    Engine::writeJsonNumber(v.player->pos.x, text);
    text += ',';
    Engine::writeJsonNumber(v.player->pos.y, text);
    text += ',';
    Engine::writeJsonNumber(v.player->pos.z, text);
    text += ']';
    return text.c_str();
}

}

int main() {
    // Stays alive for the page's calls.
    emscripten_exit_with_live_runtime();
}
