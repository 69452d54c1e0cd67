#include "studio/play/play_view.h"

#include "engine/line_of_sight.h"
#include "studio/play/run_words.h"
#include "studio/common/overlays.h"
#include "studio/common/plain_label.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>

namespace Studio {

namespace {
constexpr double FALL_LIMIT = -60;
constexpr const char* BOX_STYLE =
    "background: rgba(20, 24, 28, 170); color: #ffffff; border-radius: 6px; padding: 4px 10px; font-size: 13px;";
}  // namespace

PlayView::PlayView(const Engine::Registries& registries, const Engine::Map& map, QWidget* parent)
    : View3D(registries, false, parent), map_(map), pointerLock_(this), registries_(registries) {
    world().load(map_, true);
    // The custom figure arrives on this widget's event loop.
    Engine::Post post = [this](std::function<void()> task) { QTimer::singleShot(0, this, std::move(task)); };
    player_ = std::make_unique<Engine::Player>(*view().scene, world(), registries, post);
    player_->spawn();
    followCam_ = std::make_unique<Engine::FollowCam>(*view().camera, pointerLock_);
    followCam_->clear = [this](const glm::dvec3& from, const glm::dvec3& to) {
        return Engine::clearFraction(world(), from, to);
    };
    followCam_->behind(player_->facing);
    followCam_->update(player_->pos);
    view().followSun(glm::vec3(player_->pos));
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    if (Engine::hasGoals(map_)) {
        run_ = std::make_unique<Engine::Run>(world(), Engine::RunClock::Steps);
        clockLabel_ = plainLabel(this);
        clockLabel_->setStyleSheet(QString(BOX_STYLE) + "font-size: 16px; font-weight: 600;");
        clockLabel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        board_ = plainLabel(this);
        board_->setStyleSheet(BOX_STYLE);
        board_->setAttribute(Qt::WA_TransparentForMouseEvents);
        board_->hide();
        hint_ = plainLabel(this);
        hint_->setStyleSheet(BOX_STYLE);
        hint_->setAttribute(Qt::WA_TransparentForMouseEvents);
        toast_ = new Toast(this);
        showClock();
    }
    connect(&timer_, &QTimer::timeout, this, &PlayView::frame);
    timer_.start(16);
    clock_.start();
}

void PlayView::advance(double seconds) {
    for (int steps = stepClock_.due(seconds); steps > 0; --steps) step();
}

std::optional<int64_t> PlayView::liveStep() const {
    if (!run_ || !run_->started() || run_->finished()) return std::nullopt;
    return int64_t(run_->log().size());
}

void PlayView::step() {
    const double dt = Engine::RUN_STEP;
    player_->lockFacing = followCam_->shiftLock ? std::optional(followCam_->facing()) : std::nullopt;
    const Engine::RunFrame input{dt, Engine::moveInput(keys_, followCam_->yaw, nullptr), keys_.held("Space")};
    player_->update(input.dt, input.move, input.jump);
    if (run_) {
        if (auto event = run_->afterUpdate(*player_, input)) {
            toast_->showMessage(runEventText(*event, *run_));
            if (event->kind == Engine::RunEventKind::Finish) {
                if (bestFrames_.empty() || run_->clock() < bestTime_) {
                    bestTime_ = run_->clock();
                    bestFrames_ = run_->log();
                }
                if (onFinish) onFinish(run_->clock(), run_->log());
            }
        }
        if (ghost_) ghost_->follow(run_->clock());
        showClock();
    } else if (player_->pos.y < FALL_LIMIT) {
        player_->spawn();
    }
    followCam_->update(player_->pos);
    view().followSun(glm::vec3(player_->pos));
    emit stepped(dt);
}

void PlayView::frame() {
    advance(double(clock_.restart()) / 1000.0);
    update();
}

void PlayView::keyPressEvent(QKeyEvent* event) {
    std::string code = physicalKeyCode(*event);
    if (code.empty()) return View3D::keyPressEvent(event);
    keys_.press(code, false);
    if (code == "ShiftLeft" || code == "ShiftRight") followCam_->shiftPressed(event->isAutoRepeat(), false);
    if (code == "Escape" && pointerLock_.locked()) losePointerLock();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (run_ && plain && !event->isAutoRepeat() && code == "KeyR") restartRun();
    if (run_ && plain && !event->isAutoRepeat() && code == "KeyG") ghostKey();
    event->accept();  // Space and the arrows scroll nothing
}

void PlayView::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    std::string code = physicalKeyCode(*event);
    if (!code.empty()) keys_.release(code);
}

void PlayView::focusOutEvent(QFocusEvent* event) {
    keys_.releaseAll();
    if (pointerLock_.locked()) losePointerLock();
    View3D::focusOutEvent(event);
}

void PlayView::restartRun() {
    if (!run_) return player_->spawn();
    run_->restart(*player_);
    ++runNumber_;
    if (!ghostFrames_.empty()) {
        Engine::Post post = [this](std::function<void()> task) { QTimer::singleShot(0, this, std::move(task)); };
        ghost_ = std::make_unique<Engine::Ghost>(*view().scene, world(), registries_, post, ghostFrames_, player_->h);
    }
    showClock();
}

void PlayView::setGhost(std::vector<Engine::RunFrame> frames, const QString& who) {
    if (!run_) return;
    ghostFrames_ = std::move(frames);
    ghostName_ = who;
    // Raced from the start: a ghost that joined mid-run would be out of step.
    restartRun();
}

void PlayView::hideGhost() {
    ghost_.reset();
    ghostFrames_.clear();
    ghostName_.clear();
    showClock();
}

// G shows the best run of this window, or asks for the game's record, and
// hides a ghost that is showing.
void PlayView::ghostKey() {
    if (ghost_) return hideGhost();
    if (onGhostWanted) return onGhostWanted();
    if (bestFrames_.empty()) {
        toast_->showMessage(QStringLiteral("Finish a run first: its ghost races you next time"));
        return;
    }
    setGhost(bestFrames_, QStringLiteral("your best"));
}

void PlayView::setBoard(const QString& text) {
    if (!board_) return;
    board_->setText(text);
    board_->setVisible(!text.isEmpty());
    placeLabels();
}

void PlayView::showClock() {
    if (!clockLabel_) return;
    const QString text = runClockText(*run_);
    // The clock stays short: in a narrow window it sits between the
    // online status and the list of who is here.
    QString hint = QString::fromUtf8("R restart \u00B7 G ghost");
    if (ghost_) hint = QString::fromUtf8("Ghost: ") + ghostName_ + QString::fromUtf8(" \u00B7 ") + hint;
    if (clockLabel_->text() == text && hint_->text() == hint) return;
    clockLabel_->setText(text);
    hint_->setText(hint);
    placeLabels();
}

void PlayView::placeLabels() {
    if (!clockLabel_) return;
    clockLabel_->adjustSize();
    clockLabel_->move((width() - clockLabel_->width()) / 2, 10);
    // Down the left, under where an online game shows its status.
    board_->adjustSize();
    board_->move(10, 48);
    hint_->adjustSize();
    hint_->move(width() - hint_->width() - 10, height() - hint_->height() - 10);
    clockLabel_->raise();
    board_->raise();
    hint_->raise();
}

void PlayView::resizeEvent(QResizeEvent* event) {
    View3D::resizeEvent(event);
    placeLabels();
    if (toast_) toast_->place();
}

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
        event->accept();
        return true;
    }
    default: return View3D::event(event);
    }
}

void PlayView::wheelEvent(QWheelEvent* event) {
    // A notch is 120 in Qt and scrolls about 100 pixels; scrolling toward
    // the user (negative in Qt) zooms out.
    followCam_->wheel(-double(event->angleDelta().y()) * 100.0 / 120.0);
    event->accept();
}

}  // namespace Studio
