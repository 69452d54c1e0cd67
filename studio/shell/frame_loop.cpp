#include "studio/shell/frame_loop.h"

#include "studio/editor/document.h"
#include "studio/editor/view3d.h"

#include <QScreen>

#include <algorithm>

namespace Studio {

FrameLoop::FrameLoop(View3D& view, EditorDocument& doc, QWidget& window, Hooks hooks, QObject* parent)
    : QObject(parent), view_(view), watched_(&view), doc_(doc), window_(window), hooks_(std::move(hooks)) {
    clock_.start();
    sinceFrame_.start();
    loop_.setSingleShot(true);
    loop_.setTimerType(Qt::PreciseTimer);
    connect(&loop_, &QTimer::timeout, this, [this] { tick(); });
    connect(&view_, &QOpenGLWidget::frameSwapped, this, [this] {
        lastFrameMs_ = int(sinceFrame_.elapsed());  // stepped and drawn
        request();
    });
    // A save that falls due while a frame is drawn goes first, whoever asked
    // for the frame: the frame would hold it up. The first frame after the
    // editor shows takes longest (it starts what it draws), so a waiting
    // save always goes before that one.
    view_.beforeDraw = [this] {
        const int due = doc_.saveDueIn();
        if (due >= 0 && (!editorDrawn_ || due <= lastFrameMs_)) doc_.flushSave();
        editorDrawn_ = true;
    };
}

FrameLoop::~FrameLoop() { stop(); }

void FrameLoop::stop() {
    loop_.stop();
    if (watched_) watched_->beforeDraw = nullptr;
}

double FrameLoop::frame(double elapsed) {
    const double dt = std::min(elapsed, MAX_STEP);
    if (!hooks_.drawing()) return dt;  // a game half shown is not drawn
    hooks_.step(dt);
    view_.update();
    return dt;
}

void FrameLoop::tick() {
    sinceFrame_.restart();
    const double elapsed = double(clock_.restart()) / 1000.0;
    emit stepped(frame(elapsed));
    // Off the editor, or without a working view, nothing is drawn and no
    // swap asks for the next frame.
    if (!hooks_.drawing() || !view_.glError().isEmpty() || !view_.isVisible()) request();
}

void FrameLoop::request() {
    if (loop_.isActive()) return;
    QScreen* display = window_.screen();
    double rate = display ? display->refreshRate() : 60;
    if (!(rate >= 1)) rate = 60;
    int wait = int(std::max<qint64>(0, qint64(1000.0 / rate) - sinceFrame_.elapsed()));
    // A save about to be due goes first: a frame started just before it
    // would hold it up for the whole frame (long with a slow renderer), and
    // the save is what keeps an edit when the program is killed.
    const int due = doc_.saveDueIn();
    if (due >= 0 && due <= wait + lastFrameMs_) wait = due + 1;
    loop_.start(wait);
}

}  // namespace Studio
