/*
 * Plays one map in a widget: a timer drives frame, which measures the elapsed time and hands it to
 * step. The input handlers do not move the player; they record keys, camera turns and the pointer
 * lock, and the next step reads that state. Each step moves the player first, then the camera and
 * the sun that follow it.
 */
#include "studio/play_view.h"

#include "engine/line_of_sight.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>

namespace Studio {

namespace {
constexpr double FALL_LIMIT = -60;
// After a 2 s stall, play advances by only 0.05 s, so a single step cannot carry the player far.
constexpr double MAX_STEP = 0.05;
}  // namespace

PlayView::PlayView(const Engine::Registries& registries, const Engine::Map& map, QWidget* parent)
    : View3D(registries, false, parent), map_(map), pointerLock_(this) {
    world().load(map_, true);
    // The custom figure arrives on this widget's event loop.
    Engine::Post post = [this](std::function<void()> task) { QTimer::singleShot(0, this, std::move(task)); };
    // The post uses this widget as its timer context, so a task still waiting when the widget is
    // destroyed never runs.
    player_ = std::make_unique<Engine::Player>(*view().scene, world(), registries, post);
    player_->spawn();
    followCam_ = std::make_unique<Engine::FollowCam>(*view().camera, pointerLock_);
    followCam_->clear = [this](const glm::dvec3& from, const glm::dvec3& to) {
        return Engine::clearFraction(world(), from, to);
    };
    // Needs the facing and position of the spawned player, so it comes after spawn.
    followCam_->behind(player_->facing);
    followCam_->update(player_->pos);
    view().followSun(glm::vec3(player_->pos));
    // Without tracking, Qt reports moves only while a button is down, and shift lock turns the
    // camera with none held.
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    connect(&timer_, &QTimer::timeout, this, &PlayView::frame);
    timer_.start(16);
    // Started last, so the first frame's dt leaves out the time spent loading the world.
    clock_.start();
}

void PlayView::step(double dt) {
    dt = std::min(dt, MAX_STEP);
    // Under shift lock the player faces where the camera does; an empty value lifts that hold.
    player_->lockFacing = followCam_->shiftLock ? std::optional(followCam_->facing()) : std::nullopt;
    Engine::MoveInput move = Engine::moveInput(keys_, followCam_->yaw, nullptr);
    player_->update(dt, move, keys_.held("Space"));
    // Checked before the camera update, so the camera already follows the respawned position in
    // this same step.
    if (player_->pos.y < FALL_LIMIT) player_->spawn();
    followCam_->update(player_->pos);
    view().followSun(glm::vec3(player_->pos));
    emit stepped(dt);
}

// restart returns the milliseconds since the previous frame and begins the next interval: 16 ms
// gives a dt of 0.016. Repainting is requested here, not in step, so a caller can step play
// without it.
void PlayView::frame() {
    double dt = double(clock_.restart()) / 1000.0;
    step(dt);
    update();
}

void PlayView::keyPressEvent(QKeyEvent* event) {
    std::string code = physicalKeyCode(*event);
    if (code.empty()) return View3D::keyPressEvent(event);
    keys_.press(code, false);
    if (code == "ShiftLeft" || code == "ShiftRight") followCam_->shiftPressed(event->isAutoRepeat(), false);
    if (code == "Escape" && pointerLock_.locked()) losePointerLock();
    event->accept();  // Space and the arrows scroll nothing
}

void PlayView::keyReleaseEvent(QKeyEvent* event) {
    // Auto-repeat can send releases while the key is still down; acting on them would interrupt
    // walking.
    if (event->isAutoRepeat()) return;
    std::string code = physicalKeyCode(*event);
    if (!code.empty()) keys_.release(code);
}

void PlayView::focusOutEvent(QFocusEvent* event) {
    // The release of a key held now may go to another window, which would leave it pressed here.
    keys_.releaseAll();
    if (pointerLock_.locked()) losePointerLock();
    View3D::focusOutEvent(event);
}

// Both sides must be told: the lock frees the cursor, and the camera learns that its lock is gone.
void PlayView::losePointerLock() {
    pointerLock_.release();
    followCam_->pointerLockLost();
}

void PlayView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) followCam_->rightButtonPressed();
}

void PlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) followCam_->rightButtonReleased();
}

void PlayView::mouseMoveEvent(QMouseEvent* event) {
    if (auto motion = pointerLock_.relativeMotion(*event)) followCam_->mouseMoved(motion->x(), motion->y());
}

bool PlayView::event(QEvent* event) {
    switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
        auto* touch = static_cast<QTouchEvent*>(event);
        for (const QEventPoint& point : touch->points()) {
            QPointF at = point.position();
            if (point.state() == QEventPoint::Pressed) followCam_->touchDown(point.id(), at.x(), at.y());
            else if (point.state() == QEventPoint::Updated) followCam_->touchMove(point.id(), at.x(), at.y());
            else if (point.state() == QEventPoint::Released || event->type() == QEvent::TouchCancel)
                followCam_->touchUp(point.id());
        }
        // Accepting the begin event is what makes Qt keep sending this touch's updates and end.
        event->accept();
        return true;
    }
    default: return View3D::event(event);
    }
}

// One notch toward the user, -120, becomes +100; a finer wheel's -30 becomes +25.
void PlayView::wheelEvent(QWheelEvent* event) {
    // A notch is 120 in Qt and scrolls about 100 pixels; scrolling toward
    // the user (negative in Qt) zooms out.
    followCam_->wheel(-double(event->angleDelta().y()) * 100.0 / 120.0);
    event->accept();
}

}  // namespace Studio
