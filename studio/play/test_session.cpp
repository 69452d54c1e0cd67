#include "studio/play/test_session.h"

#include "engine/line_of_sight.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/view3d.h"
#include "studio/common/qt_input.h"
#include "studio/play/run_words.h"
#include "studio/common/local_store.h"

#include <QLabel>
#include <QMouseEvent>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <utility>

namespace Studio {

namespace {
constexpr double FALL_LIMIT = -60;
}

TestSession::TestSession(View3D& view, EditorDocument& doc, EditorScreen& editor, const std::optional<Project>& project,
                         Engine::KeyTable& keys, QtPointerLock& lock, LocalStore& store,
                         const Engine::Registries& registries, Hooks hooks, QObject* parent)
    : QObject(parent), view_(view), doc_(doc), editor_(editor), project_(project), keys_(keys), lock_(lock), store_(store),
      registries_(registries), hooks_(std::move(hooks)) {
    Engine::Post post = [this](std::function<void()> task) { QTimer::singleShot(0, this, std::move(task)); };
    player_ = std::make_unique<Engine::Player>(*view_.view().scene, view_.world(), registries_, post);
    player_->setVisible(false);
    followCam_ = std::make_unique<Engine::FollowCam>(*view_.view().camera, lock_);
    followCam_->enabled = false;
    followCam_->clear = [this](const glm::dvec3& from, const glm::dvec3& to) {
        return Engine::clearFraction(view_.world(), from, to);
    };
}

TestSession::~TestSession() = default;

void TestSession::start() {
    if (testing() || !project_) return;
    doc_.mode = EditorDocument::Mode::Test;
    if (hooks_.leavingBuild) hooks_.leavingBuild();
    // The run sees the world a fresh load of the map gives, boxes in map
    // order, as `tamberly play` and the server do.
    if (!view_.world().asLoaded()) view_.world().load(doc_.map(), true);
    if (hooks_.allowEditing) hooks_.allowEditing(false);
    if (hooks_.outlinesChanged) hooks_.outlinesChanged();
    if (view_.world().marker) view_.world().marker->visible = false;
    // The world clock starts at the spawn: every moving part from its rest.
    player_->clock = {};
    player_->spawn();
    view_.world().showMotionAt(0);
    player_->setVisible(true);
    followCam_->enabled = true;
    followCam_->behind(player_->facing);  // looking the way the character faces
    // A map with goals is a course: its rules run, and the best run on this
    // map so far comes along as a ghost.
    ghost_.reset();
    run_.reset();
    best_.reset();
    bestSplits_.clear();
    newBestSplits_.reset();
    if (Engine::hasGoals(doc_.map())) {
        run_ = std::make_unique<Engine::Run>(view_.world());
        const Engine::Json best = bestRun();
        if (const Engine::Json* time = best.find("time"); time && time->isNumber()) best_ = time->asNumber();
        loadBestSplits();
        if (const Engine::Json* frames = best.find("frames")) {
            auto read = Engine::framesFromJson(*frames);
            if (auto* list = std::get_if<std::vector<Engine::RunFrame>>(&read)) {
                Engine::Post post = [this](std::function<void()> task) { QTimer::singleShot(0, this, std::move(task)); };
                ghost_ = std::make_unique<Engine::Ghost>(*view_.view().scene, view_.world(), registries_, post,
                                                         std::move(*list), player_->h, keptClock(best));
            }
        }
    }
    showBanner();
    editor_.testBanner->show();
    editor_.placeBanner();
    view_.setFocus(Qt::OtherFocusReason);
}

void TestSession::stop() {
    if (!testing()) return;
    doc_.mode = EditorDocument::Mode::Build;
    ghost_.reset();
    run_.reset();
    view_.world().showMotionAt(0);  // the parts back at rest for editing
    if (hooks_.allowEditing) hooks_.allowEditing(true);
    editor_.testBanner->hide();
    if (view_.world().marker) view_.world().marker->visible = true;
    player_->setVisible(false);
    followCam_->enabled = false;
    followCam_->shiftLock = false;
    followCam_->turning = false;
    if (lock_.locked()) lock_.release();
    if (hooks_.outlinesChanged) hooks_.outlinesChanged();
}

bool TestSession::viewEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) followCam_->rightButtonPressed();
        view_.setFocus(Qt::MouseFocusReason);
        return true;
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::RightButton) followCam_->rightButtonReleased();
        return true;
    case QEvent::MouseMove:
        if (auto motion = lock_.relativeMotion(*static_cast<QMouseEvent*>(event))) followCam_->mouseMoved(motion->x(), motion->y());
        return true;
    case QEvent::Wheel:
        followCam_->wheel(-double(static_cast<QWheelEvent*>(event)->angleDelta().y()) * 100.0 / 120.0);
        return true;
    default: return false;
    }
}

void TestSession::shiftPressed(bool autoRepeat, bool typing) {
    if (testing()) followCam_->shiftPressed(autoRepeat, typing);
}

void TestSession::showBanner() {
    QString text = QString::fromStdString("Testing \"" + project_->name + "\"");
    if (run_) {
        text += QString::fromUtf8(" \u00B7 ") + QString::fromStdString(Engine::runClockText(*run_, bestSplits_));
        if (best_) text += QString::fromUtf8(" \u00B7 best ") + secondsText(*best_);
        text += QString::fromUtf8(" \u00B7 R to restart");
    }
    editor_.testInfo->setText(text + QString::fromUtf8(" \u00B7 Esc to stop"));
    editor_.placeBanner();
}

// The stored best run's splits, which the run's race at each checkpoint
// (kept with best runs since splits came in).
void TestSession::loadBestSplits() {
    bestSplits_.clear();
    const Engine::Json best = bestRun();
    if (const Engine::Json* splits = best.find("splits"); splits && splits->isArray())
        for (const Engine::Json& split : splits->asArray())
            if (split.isNumber() && std::isfinite(split.asNumber())) bestSplits_.push_back(split.asNumber());
}

void TestSession::restart() {
    if (!testing()) return;
    // A run just finished as the best is raced from the next run on.
    if (newBestSplits_) bestSplits_ = *std::exchange(newBestSplits_, std::nullopt);
    player_->clock = {};  // the moving parts from their rest, as at the start
    if (run_) run_->restart(*player_);
    else player_->spawn();
    if (ghost_) ghost_->reset();
    showBanner();
}

// The world clock a kept best run began at: [steps, summed seconds], or 0
// for one kept without it.
Engine::WorldClock TestSession::keptClock(const Engine::Json& best) {
    const Engine::Json* clock = best.find("clock");
    if (!clock || !clock->isArray() || clock->asArray().size() != 2) return {};
    const Engine::Json& steps = clock->asArray()[0];
    const Engine::Json& summed = clock->asArray()[1];
    if (!steps.isNumber() || !summed.isNumber() || !std::isfinite(summed.asNumber())) return {};
    const std::optional<int64_t> whole = Engine::clockFromJson(&steps);
    return whole ? Engine::WorldClock{*whole, summed.asNumber()} : Engine::WorldClock{};
}

// Kept in the local store with the digest of the map it was run on.
Engine::Json TestSession::bestRun() const {
    Engine::Json best = store_.get("studio-best-" + project_->id, Engine::Json());
    const Engine::Json* digest = best.isObject() ? best.find("map") : nullptr;
    if (!digest || !digest->isString() || digest->asString() != Engine::mapDigest(doc_.map()))
        return Engine::Json(Engine::Json::Object{});
    return best;
}

// What a course's rules did, said to the user; a finish better than the
// best so far on this map is kept (and raced as the ghost next time).
void TestSession::runEvent(const Engine::RunEvent& event) {
    if (hooks_.toast) hooks_.toast(Studio::runEventText(event, *run_));
    if (event.kind != Engine::RunEventKind::Finish) return;
    const double time = run_->clock();
    const Engine::Json best = bestRun();
    const Engine::Json* bestTime = best.find("time");
    if (!bestTime || !bestTime->isNumber() || time < bestTime->asNumber()) {
        best_ = time;
        newBestSplits_ = run_->splits();
        Engine::Json::Array splits;
        splits.reserve(run_->splits().size());
        for (double split : run_->splits()) splits.emplace_back(split);
        Engine::Json::Object kept{{"time", Engine::Json(time)},
                                  {"map", Engine::Json(Engine::mapDigest(doc_.map()))},
                                  {"frames", Engine::framesToJson(run_->log())}};
        kept.emplace_back("splits", Engine::Json(std::move(splits)));
        // Where the world clock stood at the log's first frame, for the ghost
        // to meet the moving parts where the run met them.
        if (const Engine::WorldClock& clock = run_->logClock(); clock != Engine::WorldClock{}) {
            Engine::Json::Array at;
            at.emplace_back(double(clock.steps));
            at.emplace_back(clock.summed);
            kept.emplace_back("clock", Engine::Json(std::move(at)));
        }
        store_.set("studio-best-" + project_->id, Engine::Json(std::move(kept)));
    }
}

void TestSession::step(double dt) {
    player_->lockFacing = followCam_->shiftLock ? std::optional(followCam_->facing()) : std::nullopt;
    Engine::MoveInput move = Engine::moveInput(keys_, followCam_->yaw, nullptr);
    const Engine::RunFrame frame{dt, move, keys_.held("Space")};
    player_->update(frame.dt, frame.move, frame.jump);
    if (run_) {
        if (auto event = run_->afterUpdate(*player_, frame)) runEvent(*event);
        if (ghost_) ghost_->follow(run_->clock());
        showBanner();
    } else if (player_->pos.y < FALL_LIMIT) {
        player_->spawn();
        if (hooks_.toast) hooks_.toast(QString::fromUtf8("Fell off \u2013 back to spawn"));
    } else if (player_->squeezed()) {
        player_->spawn();
    }
    view_.world().showMotionAt(player_->clock.seconds());
    followCam_->update(player_->pos);
    view_.view().followSun(glm::vec3(player_->pos));
}

}  // namespace Studio
