// The 3D view: an OpenGL widget that draws the world through the view
// bundle's camera, sized to the widget. It owns the view bundle, the world
// and the GL renderer (made once the widget has its context).
#pragma once

#include "engine/world.h"

#include <QOpenGLWidget>

#include <memory>

namespace Engine::Render {
class GLRenderer;
}

namespace Studio {

class View3D : public QOpenGLWidget {
    Q_OBJECT
public:
    View3D(const Engine::Registries& registries, QWidget* parent = nullptr);
    ~View3D() override;

    Engine::RendererBundle& view() { return view_; }
    Engine::World& world() { return *world_; }

    // What went wrong making the renderer, empty when it works.
    const QString& glError() const { return glError_; }

protected:
    void initializeGL() override;
    void resizeGL(int width, int height) override;
    void paintGL() override;

private:
    Engine::RendererBundle view_;
    std::unique_ptr<Engine::World> world_;
    std::unique_ptr<Engine::Render::GLRenderer> renderer_;
    QString glError_;
};

}  // namespace Studio
