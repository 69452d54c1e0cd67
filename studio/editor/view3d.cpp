// epoxy's GL header must come before any Qt OpenGL header.
#include "engine/render/gl_renderer.h"

#include "studio/editor/view3d.h"

#include <QDebug>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLTextureBlitter>
#include <QSurfaceFormat>
#include <QVBoxLayout>

#include <algorithm>

namespace Studio {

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
    // The framebuffer keeps its picture from one paint to the next, so a
    // frame that would draw it again can be left out.
    setUpdateBehavior(QOpenGLWidget::PartialUpdate);
    connect(this, &QOpenGLWidget::aboutToResize, this, [this] { pictureKept_ = false; });
    // The right button turns cameras; the view has no context menu.
    setContextMenuPolicy(Qt::PreventContextMenu);
    setFocusPolicy(Qt::StrongFocus);
}

View3D::~View3D() {
    // The context outlives this part of the widget: it must not call back.
    if (context()) disconnect(context(), nullptr, this, nullptr);
    releaseGl();
}

// GL objects go while the context they were made in is current: at the end,
// and before the widget gets a new context (moved to another window), whose
// first objects would otherwise share their names with the old ones and be
// deleted with them.
void View3D::releaseGl() {
    makeCurrent();
    renderer_.reset();
    scaledTarget_.reset();
    scaledResolved_.reset();
    blitter_.reset();
    pictureKept_ = false;
    doneCurrent();
}

void View3D::initializeGL() {
    if (!context() || !context()->isValid()) {
        showGlError("no OpenGL context could be made");
        return;
    }
    connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &View3D::releaseGl, Qt::UniqueConnection);
    pictureKept_ = false;
    renderer_ = std::make_unique<Engine::Render::GLRenderer>();
    if (!renderer_->ok()) {
        showGlError(QString::fromStdString(renderer_->error()));
        renderer_.reset();
        return;
    }
    // A new context for a widget of the same size gets no resizeGL.
    renderer_->setSize(width(), height());
    renderer_->setPixelRatio(float(std::min(devicePixelRatioF(), MAX_PIXEL_RATIO)));
}

// Said in the view itself: without it the user would see an empty sky.
void View3D::showGlError(const QString& error) {
    glError_ = error;
    qWarning("3D view: %s", qPrintable(glError_));
    if (!glMessage_) {
        glMessage_ = new QLabel(this);
        glMessage_->setObjectName("glMessage");
        glMessage_->setTextFormat(Qt::PlainText);
        glMessage_->setWordWrap(true);
        glMessage_->setAlignment(Qt::AlignCenter);
        glMessage_->setStyleSheet("QLabel#glMessage { color: #1f1f1f; font-size: 14px; padding: 24px; }");
        auto* layout = new QVBoxLayout(this);
        layout->addWidget(glMessage_);
    }
    glMessage_->setText("The 3D view cannot be shown: it needs OpenGL 3.3, and this computer's graphics could not "
                        "provide it (" + glError_ + "). Updating the graphics driver usually helps.");
    glMessage_->show();
}

void View3D::resizeGL(int width, int height) {
    pictureKept_ = false;
    view_.setSize(width, height);
    if (renderer_) {
        renderer_->setSize(width, height);
        renderer_->setPixelRatio(float(std::min(devicePixelRatioF(), MAX_PIXEL_RATIO)));
    }
}

void View3D::paintGL() {
    if (beforeDraw) beforeDraw();
    if (!renderer_) {
        glClearColor(0.56f, 0.83f, 1.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        return;
    }
    // Above the capped ratio the scene is drawn at the capped resolution
    // and scaled up over the whole view.
    const bool scaled = devicePixelRatioF() > MAX_PIXEL_RATIO;
    if (scaled) {
        const QSize size(int(std::lround(width() * MAX_PIXEL_RATIO)), int(std::lround(height() * MAX_PIXEL_RATIO)));
        if (!scaledTarget_ || scaledTarget_->size() != size) {
            QOpenGLFramebufferObjectFormat format;
            format.setAttachment(QOpenGLFramebufferObject::CombinedDepthStencil);
            format.setSamples(4);
            scaledTarget_ = std::make_unique<QOpenGLFramebufferObject>(size, format);
            scaledResolved_ = std::make_unique<QOpenGLFramebufferObject>(size);
        }
        renderer_->setFramebuffer(scaledTarget_->handle());
    } else {
        scaledTarget_.reset();
        scaledResolved_.reset();
        renderer_->setFramebuffer(defaultFramebufferObject());
    }
    // The frame loop asks for a frame each display refresh. With a software
    // renderer a frame of a big map holds the UI thread for long: one that
    // would draw the very picture the view already holds is left out.
    const bool keep = renderer_->software() && !scaled;
    if (keep) {
        renderer_->autoClear = false;
        renderer_->gather(overlay_, *view_.camera);
        bool same = renderer_->samePicture(overlay_, *view_.camera, overlayDrawn_);
        renderer_->autoClear = true;
        renderer_->gather(*view_.scene, *view_.camera);
        same = renderer_->samePicture(*view_.scene, *view_.camera, sceneDrawn_) && same && pictureKept_;
        if (same) {
            ++framesKept_;
            return;
        }
        renderer_->leaveOutHidden(*view_.camera);
        renderer_->draw(*view_.scene, *view_.camera);
    } else {
        renderer_->autoClear = true;
        renderer_->render(*view_.scene, *view_.camera);
    }
    sceneStats_ = {renderer_->stats().instances, renderer_->stats().hidden, renderer_->stats().shaded};
    renderer_->autoClear = false;
    renderer_->clearDepth();
    renderer_->render(overlay_, *view_.camera);
    renderer_->autoClear = true;
    pictureKept_ = keep;
    if (scaled) {
        const QRect source(QPoint(0, 0), scaledTarget_->size());
        QOpenGLFramebufferObject::blitFramebuffer(scaledResolved_.get(), source, scaledTarget_.get(), source);
        // The widget's own surface is multisampled, which a scaling blit
        // cannot write: the picture goes on as a texture over the view.
        const QSize device(int(std::lround(width() * devicePixelRatioF())), int(std::lround(height() * devicePixelRatioF())));
        glBindFramebuffer(GL_FRAMEBUFFER, defaultFramebufferObject());
        glViewport(0, 0, device.width(), device.height());
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glActiveTexture(GL_TEXTURE0);  // the renderer may have left another unit active
        glBindTexture(GL_TEXTURE_2D, scaledResolved_->texture());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        if (!blitter_) {
            blitter_ = std::make_unique<QOpenGLTextureBlitter>();
            blitter_->create();
        }
        blitter_->bind();
        blitter_->blit(scaledResolved_->texture(), QMatrix4x4(), QOpenGLTextureBlitter::OriginBottomLeft);
        blitter_->release();
    }
}

void View3D::setOutlines(const std::vector<std::array<Engine::Vec3, 3>>& boxes, bool visible) {
    if (!outlineShape_) {
        outlineShape_ = Engine::Render::boxEdgesGeometry();
        outlineLook_ = std::make_shared<Engine::Render::Material>();
        outlineLook_->kind = Engine::Render::Material::Kind::Line;
        outlineLook_->color = Engine::Render::colorFromHex(0x2f8f4d);
    }
    if (!tintShape_) {
        // Light and see-through: the part's own colour stays, lit up.
        tintShape_ = Engine::Render::boxGeometry(1, 1, 1);
        tintLook_ = Engine::Render::unlitMaterial(Engine::Render::colorFromHex(0xc8ffd8), 0.35f);
        tintLook_->depthWrite = false;
        tintLook_->polygonOffset = true;
        tintLook_->polygonOffsetFactor = -1;
        tintLook_->polygonOffsetUnits = -4;
    }
    while (outlines_.size() < boxes.size())
        outlines_.push_back(static_cast<Engine::Render::Lines*>(
            view_.scene->add(std::make_unique<Engine::Render::Lines>(outlineShape_, outlineLook_))));
    while (tints_.size() < boxes.size())
        tints_.push_back(static_cast<Engine::Render::Mesh*>(view_.scene->add(std::make_unique<Engine::Render::Mesh>(
            tintShape_, std::vector<std::shared_ptr<Engine::Render::Material>>(6, tintLook_)))));
    for (size_t i = 0; i < tints_.size(); ++i) {
        Engine::Render::Mesh* tint = tints_[i];
        tint->visible = visible && i < boxes.size();
        if (i >= boxes.size()) continue;
        const auto& [p, s, r] = boxes[i];
        tint->position = {float(p[0]), float(p[1]), float(p[2])};
        tint->scale = {float(s[0]) + 0.04f, float(s[1]) + 0.04f, float(s[2]) + 0.04f};
        tint->setRotationXYZ({float(r[0] * Engine::DEG), float(r[1] * Engine::DEG), float(r[2] * Engine::DEG)});
    }
    for (size_t i = 0; i < outlines_.size(); ++i) {
        Engine::Render::Lines* line = outlines_[i];
        line->visible = visible && i < boxes.size();
        if (i >= boxes.size()) continue;
        const auto& [p, s, r] = boxes[i];
        line->position = {float(p[0]), float(p[1]), float(p[2])};
        line->scale = {float(s[0]), float(s[1]), float(s[2])};
        line->setRotationXYZ({float(r[0] * Engine::DEG), float(r[1] * Engine::DEG), float(r[2] * Engine::DEG)});
    }
    update();
}

}  // namespace Studio
