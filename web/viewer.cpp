// The game in the page. tamberly_draw draws a map into the page's canvas
// with WebGL2 from the studio's start pose, spawn marker shown, exactly as
// `tamberly render` draws it natively. tamberly_play plays it as `tamberly
// play` does (engine/game_play.h): the character walks and jumps with the
// keys in fixed steps of 1/60 s, a course runs its rules with R to restart
// and G for a ghost, and the follow camera turns under pointer lock (right
// button, or shift lock) and zooms with the wheel. The page hands it the
// map's text (viewer.js); page_session.cpp plays it online.
#include "web/page.h"

#include "engine/camera_pose.h"
#include "engine/json.h"
#include "engine/run.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace Page {

void PagePointerLock::request() { emscripten_request_pointerlock("#view", 1); }
void PagePointerLock::release() { emscripten_exit_pointerlock(); }
bool PagePointerLock::locked() const {
    EmscriptenPointerlockChangeEvent status;
    return emscripten_get_pointerlock_status(&status) == EMSCRIPTEN_RESULT_SUCCESS && status.isActive;
}

Viewer& viewer() {
    static Viewer v;
    return v;
}

EM_JS(void, page_tell, (const char* kind, const char* json), {
    if (Module.tamberlyTell) Module.tamberlyTell(UTF8ToString(kind), JSON.parse(UTF8ToString(json)));
});

void tellPage(const char* kind, const std::string& json) { page_tell(kind, json.c_str()); }

std::string jsonText(const std::string& text) { return Engine::writeJson(Engine::Json(text)); }

std::string jsonPoint(const glm::dvec3& p) {
    std::string text = "[";
    Engine::writeJsonNumber(p.x, text);
    text += ',';
    Engine::writeJsonNumber(p.y, text);
    text += ',';
    Engine::writeJsonNumber(p.z, text);
    return text + ']';
}

namespace {

// Whether the page's keys go to a text field (the login form, the chat
// line) rather than to the game.
EM_JS(int, page_typing, (), {
    var e = document.activeElement;
    return e && (e.tagName === 'INPUT' || e.tagName === 'TEXTAREA') ? 1 : 0;
});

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
    v.session.reset();
    v.game.reset();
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

// The clock and the keys' hint, told to the page when they change.
void showHud(Viewer& v) {
    std::string clock = v.game->clockText(), hint = v.game->hintText();
    if (clock == v.clockShown && hint == v.hintShown) return;
    v.clockShown = clock;
    v.hintShown = hint;
    tellPage("hud", "{\"clock\":" + jsonText(clock) + ",\"hint\":" + jsonText(hint) + "}");
}

void frame(void* data) {
    Viewer& v = *static_cast<Viewer*>(data);
    for (auto& task : std::exchange(v.posted, {})) task();
    double cssWidth = 0, cssHeight = 0;
    emscripten_get_element_css_size("#view", &cssWidth, &cssHeight);
    resize(v, std::max(1, int(cssWidth)), std::max(1, int(cssHeight)));
    const double now = emscripten_get_now();
    const double seconds = v.lastMs > 0 ? (now - v.lastMs) / 1000 : 0;
    v.lastMs = now;
    v.game->advance(seconds);
    sessionFrame(v, seconds);
    showHud(v);
    v.renderer->render(*v.view.scene, *v.view.camera);
    if (!std::exchange(v.drawn, true)) tellPage("frame", "null");
}

EM_BOOL keyDown(int, const EmscriptenKeyboardEvent* e, void* data) {
    if (page_typing()) return false;  // a text field's own keys
    Viewer& v = *static_cast<Viewer*>(data);
    const std::string_view code = e->code;
    v.game->keyPressed(code, e->repeat, !e->ctrlKey && !e->altKey && !e->metaKey);
    return Engine::KeyTable::suppressesDefault(code);
}

EM_BOOL keyUp(int, const EmscriptenKeyboardEvent* e, void* data) {
    static_cast<Viewer*>(data)->game->keys.release(e->code);
    return !page_typing() && Engine::KeyTable::suppressesDefault(e->code);
}

EM_BOOL blurred(int, const EmscriptenFocusEvent*, void* data) {
    static_cast<Viewer*>(data)->game->keys.releaseAll();
    return false;
}

EM_BOOL mouse(int type, const EmscriptenMouseEvent* e, void* data) {
    Engine::FollowCam& camera = static_cast<Viewer*>(data)->game->camera();
    if (type == EMSCRIPTEN_EVENT_MOUSEDOWN && e->button == 2) camera.rightButtonPressed();
    if (type == EMSCRIPTEN_EVENT_MOUSEUP && e->button == 2) camera.rightButtonReleased();
    if (type == EMSCRIPTEN_EVENT_MOUSEMOVE) camera.mouseMoved(double(e->movementX), double(e->movementY));
    return type == EMSCRIPTEN_EVENT_MOUSEDOWN;  // on the canvas only; the page's buttons take their clicks
}

EM_BOOL wheel(int, const EmscriptenWheelEvent* e, void* data) {
    static_cast<Viewer*>(data)->game->camera().wheel(e->deltaY);
    return true;
}

EM_BOOL lockChanged(int, const EmscriptenPointerlockChangeEvent* e, void* data) {
    if (!e->isActive) static_cast<Viewer*>(data)->game->camera().pointerLockLost();
    return false;
}

}  // namespace

}  // namespace Page

using Page::Viewer;
using Page::viewer;

extern "C" {

// Draws the map in `text` into the canvas "#view", `width` by `height`
// pixels; 0 when drawn, else 1 (the reason goes to the console).
EMSCRIPTEN_KEEPALIVE int tamberly_draw(const char* text, int width, int height) {
    Viewer& v = viewer();
    if (!Page::makeContext(v) || !Page::loadWorld(v, text, true)) return 1;
    Page::resize(v, width, height);
    Engine::applyPose(v.view, Engine::studioStartPose());
    v.renderer->setFramebuffer(0);
    v.renderer->render(*v.view.scene, *v.view.camera);
    return 0;
}

// Plays the map in `text` in the canvas "#view" at its size on the page;
// 0 when it began, else 1 (the reason goes to the console).
EMSCRIPTEN_KEEPALIVE int tamberly_play(const char* text) {
    Viewer& v = viewer();
    if (!Page::makeContext(v) || !Page::loadWorld(v, text, false)) return 1;
    // The custom figure and a ghost's arrive with the next frame.
    Engine::Post post = [&v](std::function<void()> task) { v.posted.push_back(std::move(task)); };
    v.game = std::make_unique<Engine::GamePlay>(v.map, *v.world, v.view, v.registries, post, v.lock);
    v.game->onToast = [](const std::string& line) { Page::tellPage("toast", Page::jsonText(line)); };
    v.renderer->setFramebuffer(0);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &v, 1, Page::keyDown);
    emscripten_set_keyup_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &v, 1, Page::keyUp);
    emscripten_set_blur_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, &v, 1, Page::blurred);
    emscripten_set_mousedown_callback("#view", &v, 1, Page::mouse);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, &v, 1, Page::mouse);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, &v, 1, Page::mouse);
    emscripten_set_wheel_callback("#view", &v, 1, Page::wheel);
    emscripten_set_pointerlockchange_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, &v, 1, Page::lockChanged);
    emscripten_set_main_loop_arg(Page::frame, &v, 0, 0);
    return 0;
}

// Frames on the display's refresh (0, as a page plays), or every `ms`
// milliseconds (a page that is never shown, as in the headless tests, gets
// hardly any refreshes).
EMSCRIPTEN_KEEPALIVE void tamberly_frames_every(int ms) {
    if (ms > 0) emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, ms);
    else emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
}

// Draws `frames` frames of the game as it stands, each waited for to the
// end of its drawing (a pixel read back); milliseconds a frame (for the
// benchmarks).
EMSCRIPTEN_KEEPALIVE double tamberly_time_frames(int frames) {
    Viewer& v = viewer();
    if (!v.game || frames <= 0) return -1;
    const double start = emscripten_get_now();
    for (int i = 0; i < frames; ++i) {
        v.renderer->render(*v.view.scene, *v.view.camera);
        uint8_t pixel[4];
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }
    return (emscripten_get_now() - start) / frames;
}

// Where the character stands, as "[x,y,z]"; "null" before playing.
EMSCRIPTEN_KEEPALIVE const char* tamberly_position() {
    static std::string text;
    Viewer& v = viewer();
    if (!v.game) return "null";
    text = Page::jsonPoint(v.game->player().pos);
    return text.c_str();
}

}

int main() {
    // Stays alive for the page's calls.
    emscripten_exit_with_live_runtime();
}
