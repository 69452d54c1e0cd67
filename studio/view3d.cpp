// epoxy's GL header must come before any Qt OpenGL header.
#include "engine/render/gl_renderer.h"

#include "studio/view3d.h"

#include <QDebug>

namespace Studio {

View3D::View3D(const Engine::Registries& registries, QWidget* parent)
    : QOpenGLWidget(parent), view_(Engine::createRenderer()) {
    world_ = std::make_unique<Engine::World>(*view_.scene, std::make_shared<Engine::PartMaterials>(registries),
                                             Engine::World::Options{.showSpawn = true});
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
    renderer_->setFramebuffer(defaultFramebufferObject());
    renderer_->render(*view_.scene, *view_.camera);
}

}  // namespace Studio
