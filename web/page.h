// The game in the page: what the page's program holds while it draws and
// plays a map (viewer.cpp) and plays it online (page_session.cpp).
#pragma once

#include "assets/shipped_registries.h"
#include "engine/follow_cam.h"
#include "engine/game_play.h"
#include "engine/game_session.h"
#include "engine/map.h"
#include "engine/render/gl_renderer.h"
#include "engine/world.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Page {

// The page's pointer lock, asked of the browser for the canvas.
class PagePointerLock : public Engine::PointerLock {
public:
    void request() override;
    void release() override;
    bool locked() const override;
};

struct Viewer {
    Engine::Registries registries = Assets::shippedRegistries();
    std::unique_ptr<Engine::Render::GLRenderer> renderer;
    Engine::Map map;  // the world reads it from here while it stands
    std::unique_ptr<Engine::World> world;
    Engine::RendererBundle view = Engine::createRenderer();
    PagePointerLock lock;
    std::unique_ptr<Engine::GamePlay> game;
    std::unique_ptr<Engine::GameSession> session;
    int64_t sessionSerial = 0;  // one more for each session made
    std::vector<std::function<void()>> posted;  // run at the next frame
    double lastMs = 0;
    int width = 0, height = 0;
    std::string clockShown, hintShown;
    bool drawn = false;  // the first frame is told to the page
};

Viewer& viewer();

// Tells the page's script: `kind` and a JSON value (texts already cleaned).
void tellPage(const char* kind, const std::string& json);
// A JSON string of `text`, and a point as "[x,y,z]".
std::string jsonText(const std::string& text);
std::string jsonPoint(const glm::dvec3& p);

// After the frame's steps: the own player reported, the others glided.
void sessionFrame(Viewer& v, double seconds);

}  // namespace Page
