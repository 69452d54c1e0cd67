#include "studio/play/play_view.h"

#include "studio/common/overlays.h"
#include "studio/common/plain_label.h"

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QTouchEvent>
#include <QWheelEvent>

namespace Studio {

namespace {
constexpr const char* BOX_STYLE =
    "background: rgba(20, 24, 28, 170); color: #ffffff; border-radius: 6px; padding: 4px 10px; font-size: 13px;";
}  // namespace

PlayView::PlayView(const Engine::Registries& registries, const Engine::Map& map, QWidget* parent)
    : View3D(registries, false, parent), map_(map), pointerLock_(this) {
    world().load(map_, true);
    // The custom figure and the ghost's arrive on this widget's event loop.
    Engine::Post post = [this](std::function<void()> task) { QTimer::singleShot(0, this, std::move(task)); };
    game_ = std::make_unique<Engine::GamePlay>(map_, world(), view(), registries, post, pointerLock_);
    setMouseTracking(true);
    setAttribute(Qt::WA_AcceptTouchEvents);
    if (game_->run()) {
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
        game_->onToast = [this](const std::string& line) { toast_->showMessage(QString::fromStdString(line)); };
        game_->onFinish = [this](double time, const std::vector<Engine::RunFrame>& steps, const Engine::WorldClock& clock) {
            if (onFinish) onFinish(time, steps, clock);
        };
        showClock();
    }
    connect(&timer_, &QTimer::timeout, this, &PlayView::frame);
    timer_.start(16);
    clock_.start();
}

void PlayView::advance(double seconds) {
    // Each step is told, as the session reports the player after each.
    for (int steps = stepClock_.due(seconds); steps > 0; --steps) step();
}

void PlayView::step() {
    game_->step();
    showClock();
    emit stepped(Engine::RUN_STEP);
}

void PlayView::frame() {
    advance(double(clock_.restart()) / 1000.0);
    update();
}

void PlayView::keyPressEvent(QKeyEvent* event) {
    std::string code = physicalKeyCode(*event);
    if (code.empty()) return View3D::keyPressEvent(event);
    if (code == "Escape" && pointerLock_.locked()) losePointerLock();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    game_->keyPressed(code, event->isAutoRepeat(), plain);
    showClock();
    event->accept();  // Space and the arrows scroll nothing
}

void PlayView::keyReleaseEvent(QKeyEvent* event) {
    if (event->isAutoRepeat()) return;
    std::string code = physicalKeyCode(*event);
    if (!code.empty()) game_->keys.release(code);
}

void PlayView::focusOutEvent(QFocusEvent* event) {
    game_->keys.releaseAll();
    if (pointerLock_.locked()) losePointerLock();
    View3D::focusOutEvent(event);
}

void PlayView::restartRun() {
    game_->restartRun();
    showClock();
}

void PlayView::setGhost(std::vector<Engine::RunFrame> frames, const QString& who, Engine::WorldClock start) {
    game_->setGhost(std::move(frames), who.toStdString(), start);
    showClock();
}

void PlayView::setRecord(const std::vector<Engine::RunFrame>& steps, Engine::WorldClock start) {
    game_->setRecord(steps, start);
    showClock();
}

void PlayView::hideGhost() {
    game_->hideGhost();
    showClock();
}

void PlayView::setBoard(const QString& text) {
    if (!board_) return;
    board_->setText(text);
    board_->setVisible(!text.isEmpty());
    placeLabels();
}

void PlayView::showClock() {
    if (!clockLabel_) return;
    // The clock stays short: in a narrow window it sits between the
    // online status and the list of who is here.
    const QString text = QString::fromStdString(game_->clockText());
    const QString hint = QString::fromStdString(game_->hintText());
    if (clockLabel_->text() == text && hint_->text() == hint) return;
    clockLabel_->setText(text);
    hint_->setText(hint);
    placeLabels();
}

void PlayView::placeLabels() {
    if (!clockLabel_) return;
    // Each label is sized before it is moved, as its place depends on its width: a clock 100 wide
    // in a view 800 wide lands at x 350.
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
    game_->camera().pointerLockLost();
}

void PlayView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) game_->camera().rightButtonPressed();
}

void PlayView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) game_->camera().rightButtonReleased();
}

void PlayView::mouseMoveEvent(QMouseEvent* event) {
    if (auto motion = pointerLock_.relativeMotion(*event)) game_->camera().mouseMoved(motion->x(), motion->y());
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
            if (point.state() == QEventPoint::Pressed) game_->camera().touchDown(point.id(), at.x(), at.y());
            else if (point.state() == QEventPoint::Updated) game_->camera().touchMove(point.id(), at.x(), at.y());
            else if (point.state() == QEventPoint::Released || event->type() == QEvent::TouchCancel)
                game_->camera().touchUp(point.id());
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
    game_->camera().wheel(-double(event->angleDelta().y()) * 100.0 / 120.0);
    event->accept();
}

}  // namespace Studio
