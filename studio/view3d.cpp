// epoxy's GL header must come before any Qt OpenGL header.
#include "engine/render/gl_renderer.h"

#include "studio/view3d.h"

#include <QDebug>

#include <QSurfaceFormat>

namespace Studio {

// Draws the engine's world in a Qt OpenGL widget, then a second overlay scene on top of it. The
// default surface format applies only to contexts created afterwards, so it has to be set before a
// view gets its context. The scene exists from construction, but the renderer is built in
// initializeGL; if that fails the pointer stays empty, and resizing and painting test for it.
// setOutlines changes objects in the scene and asks for a repaint.
void useViewSurfaceFormat() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    format.setStencilBufferSize(8);
    format.setSamples(4);
    QSurfaceFormat::setDefaultFormat(format);
}

View3D::View3D(const Engine::Registries& registries, bool showSpawn, QWidget* parent)
    : QOpenGLWidget(parent), view_(Engine::createRenderer()) {
    world_ = std::make_unique<Engine::World>(*view_.scene, std::make_shared<Engine::PartMaterials>(registries),
                                             Engine::World::Options{.showSpawn = showSpawn});
    setMinimumSize(64, 64);
    // The right button turns cameras; the view has no context menu.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFocusPolicy(Qt::StrongFocus);
}

View3D::~View3D() {
    // GL objects go while the widget's context is current.
    makeCurrent();
    renderer_.reset();
    doneCurrent();
}

void View3D::initializeGL() {
    renderer_ = std::make_unique<Engine::Render::GLRenderer>();
    if (!renderer_->ok()) {
        // The message is copied out before the reset below destroys the renderer that supplied it.
        glError_ = QString::fromStdString(renderer_->error());
        qWarning("3D view: %s", qPrintable(glError_));
        renderer_.reset();
    }
}

void View3D::resizeGL(int width, int height) {
    view_.setSize(width, height);
    if (renderer_) {
        renderer_->setSize(width, height);
        renderer_->setPixelRatio(float(std::min(devicePixelRatioF(), 2.0)));
    }
}

void View3D::paintGL() {
    if (!renderer_) {
        glClearColor(0.56f, 0.83f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // Qt gives the widget its own framebuffer object, which a resize can replace, so the target is
    // set again for each frame.
    renderer_->setFramebuffer(defaultFramebufferObject());
    renderer_->autoClear = true;
    renderer_->render(*view_.scene, *view_.camera);
    // Without automatic clearing the overlay pass keeps the world's colours, and clearing depth
    // alone lets overlay shapes show where the world is nearer.
    renderer_->autoClear = false;
    renderer_->clearDepth();
    renderer_->render(overlay_, *view_.camera);
    renderer_->autoClear = true;
}

void View3D::setOutlines(const std::vector<std::array<Engine::Vec3, 3>>& boxes, bool visible) {
    if (!outlineShape_) {
        outlineShape_ = Engine::Render::boxEdgesGeometry();
        outlineLook_ = std::make_shared<Engine::Render::Material>();
        outlineLook_->kind = Engine::Render::Material::Kind::Line;
        outlineLook_->color = Engine::Render::colorFromHex(0x4fab6d);
    }
    while (outlines_.size() < boxes.size())
        outlines_.push_back(static_cast<Engine::Render::Lines*>(
            view_.scene->add(std::make_unique<Engine::Render::Lines>(outlineShape_, outlineLook_))));
    for (size_t i = 0; i < outlines_.size(); ++i) {
        Engine::Render::Lines* line = outlines_[i];
        line->visible = visible && i < boxes.size();
        if (i >= boxes.size()) continue;
        const auto& [p, s, r] = boxes[i];
        line->position = {float(p[0]), float(p[1]), float(p[2])};
        line->scale = {float(s[0]), float(s[1]), float(s[2])};
        // Angles arrive in degrees and become radians, so 90 turns into about 1.571.
        line->setRotationXYZ({float(r[0] * Engine::DEG), float(r[1] * Engine::DEG), float(r[2] * Engine::DEG)});
    }
    update();
}

}  // namespace Studio
