// The 3D view: an OpenGL widget that draws the world through the view
// bundle's camera, sized to the widget, then the overlay scene on top. It
// owns the view bundle, the world and the GL renderer (made once the widget
// has its context). The studio's editor and the game runtime both draw
// through it.
#pragma once

#include "engine/render/gl_renderer.h"
#include "engine/world.h"

#include <QOpenGLWidget>

#include <functional>
#include <memory>

class QLabel;
class QOpenGLFramebufferObject;
class QOpenGLTextureBlitter;

namespace Studio {

// Makes OpenGL 3.3 core with depth, stencil and 4x antialiasing the default
// for every GL widget; call before the application object is made.
void useViewSurfaceFormat();

class View3D : public QOpenGLWidget {
    Q_OBJECT
public:
    View3D(const Engine::Registries& registries, bool showSpawn, QWidget* parent = nullptr);
    ~View3D() override;

    Engine::RendererBundle& view() { return view_; }
    Engine::World& world() { return *world_; }
    // Drawn after the world with only depth cleared in between: the
    // transform handles always show in front.
    Engine::Render::Scene& overlay() { return overlay_; }

    // Places the selection outlines: pooled unit-cube edges with a light
    // translucent tint over the box, one per box, shown only when `visible`
    // (build mode).
    void setOutlines(const std::vector<std::array<Engine::Vec3, 3>>& boxes, bool visible);

    // The renderer (null until the widget's GL is up).
    Engine::Render::GLRenderer* renderer() { return renderer_.get(); }
    // What the last frame drew of the world (without the handles over it):
    // instances drawn, meshes left out as hidden, casters left out of the
    // shadow map.
    struct SceneStats {
        int instances = 0, hidden = 0, shaded = 0;
    };
    const SceneStats& sceneStats() const { return sceneStats_; }
    // Frames left out because they would have drawn the picture the view
    // already showed (software renderers).
    int framesKept() const { return framesKept_; }

    // The renderer draws at most this many pixels per logical pixel.
    static constexpr double MAX_PIXEL_RATIO = 2.0;

    // What went wrong making the renderer, empty when it works; the view
    // then says so in words over its area.
    const QString& glError() const { return glError_; }
    QLabel* glMessage() const { return glMessage_; }

    // Called as each frame starts drawing, whoever asked for it (the frame
    // loop, or the window system showing or uncovering the view).
    std::function<void()> beforeDraw;

protected:
    void releaseGl();
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    void showGlError(const QString& error);

    Engine::RendererBundle view_;
    Engine::Render::Scene overlay_;
    std::vector<Engine::Render::Mesh*> tints_;
    std::shared_ptr<Engine::Render::Geometry> tintShape_;
    std::shared_ptr<Engine::Render::Material> tintLook_;
    std::unique_ptr<Engine::World> world_;
    std::vector<Engine::Render::Lines*> outlines_;
    std::shared_ptr<Engine::Render::Geometry> outlineShape_;
    std::shared_ptr<Engine::Render::Material> outlineLook_;
    std::unique_ptr<Engine::Render::GLRenderer> renderer_;
    SceneStats sceneStats_;
    // What the picture in the framebuffer was drawn from, and whether it is
    // still there (a resize or a new context drops it).
    Engine::Render::GLRenderer::FrameRecord sceneDrawn_, overlayDrawn_;
    bool pictureKept_ = false;
    int framesKept_ = 0;
    QString glError_;
    QLabel* glMessage_ = nullptr;
    // The capped-resolution target (multisampled) and its resolved copy,
    // used only above MAX_PIXEL_RATIO.
    std::unique_ptr<QOpenGLFramebufferObject> scaledTarget_, scaledResolved_;
    std::unique_ptr<QOpenGLTextureBlitter> blitter_;
};

}  // namespace Studio
