#include "studio/editor/editor_session.h"

#include "engine/camera_pose.h"
#include "engine/value_rules.h"
#include "studio/editor/editor_screen.h"
#include "studio/editor/orientation.h"
#include "studio/editor/selection_marks.h"
#include "studio/editor/view3d.h"
#include "studio/common/qt_input.h"
#include "studio/common/local_store.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QToolButton>
#include <QWheelEvent>

namespace Studio {

EditorSession::EditorSession(EditorDocument& doc, View3D& view, EditorScreen& editor, LocalStore& store, QtPointerLock& lock,
                             const Engine::Registries& registries, const Engine::JumpModel& jump, Hooks hooks, QObject* parent)
    : QObject(parent), doc_(doc), view_(view), editor_(editor), store_(store), lock_(lock), hooks_(std::move(hooks)) {
    handles_ = std::make_unique<TransformHandles>(view_.overlay());
    reach_ = std::make_unique<ReachGuide>(view_.overlay(), jump);
    motion_ = std::make_unique<MotionGuides>(view_.overlay());
    marks_ = new SelectionMarks(&view_);
    editing_ = std::make_unique<ViewportEditing>(doc_, view_.world(), *view_.view().camera, *handles_);
    editing_->marqueeChanged = [this] { showMarquee(); };
    editing_->drawOutlines = [this] { drawOutlines(); };
    commands_ = std::make_unique<EditingCommands>(doc_, *editing_, fly_, defaultTexture(registries));
    connect(editor_.tools[4], &QToolButton::clicked, this, [this] { commands_->insertPart(); });
    connect(editor_.tools[5], &QToolButton::clicked, this, [this] { commands_->newFolder(); });
    connect(editor_.tools[6], &QToolButton::clicked, this, [this] { commands_->duplicate(); });
    connect(editor_.tools[7], &QToolButton::clicked, this, [this] { commands_->deleteSelected(); });
    // Select, Step and Turn as they were left, the start pose.
    auto restoreField = [this](QLineEdit* field, const char* key, double fallback, double (*value)(const QString&)) {
        Engine::Json v = store_.get(key, Engine::Json(fallback));
        double in = value(v.isNumber() ? QString::fromStdString(Engine::numberToText(v.asNumber())) : QString());
        field->setText(QString::fromStdString(Engine::numberToText(in)));
        return in;
    };
    editing_->step = restoreField(editor_.stepField, "studio-step", STEP_DEFAULT, stepValue);
    editing_->rotStep = restoreField(editor_.turnField, "studio-rot", TURN_DEFAULT, rotStepValue);
    connect(editor_.stepField, &QLineEdit::editingFinished, this, [this] { commitStep(); });
    for (size_t i = 0; i < STEP_PRESETS.size(); ++i)
        connect(editor_.stepPresets[i], &QToolButton::clicked, this, [this, i] {
            editor_.stepField->setText(QString::fromStdString(Engine::numberToText(STEP_PRESETS[i])));
            commitStep();
        });
    // Moves without a button: the handle under the pointer is named.
    view_.setMouseTracking(true);
    connect(editor_.turnField, &QLineEdit::editingFinished, this, [this] { commitTurn(); });
    for (int i = 0; i < 4; ++i)
        connect(editor_.tools[size_t(i)], &QToolButton::clicked, this, [this, i] { setTool(Tool(i)); });
    Engine::applyPose(view_.view(), fly_.pose());
}

EditorSession::~EditorSession() = default;

void EditorSession::frameGame(const Bounds& all) {
    fly_.reset();
    fly_.focusOn(all);
    Engine::applyPose(view_.view(), fly_.pose());
}

void EditorSession::fly(double dt, const Engine::KeyTable& keys, bool typing) {
    fly_.fly(dt, keys, typing);
    // The camera at the fly pose; the sun 30 studs ahead of it.
    Engine::applyPose(view_.view(), fly_.pose());
}

void EditorSession::followSelection(bool build) {
    handles_->update(doc_, editing_->tool, build, glm::dvec3(view_.view().camera->position));
    reach_->update(doc_, build);
    motion_->update(view_.world().movers(), build);
    // A gesture that ended out of sight of the view (test mode began, say)
    // leaves no note behind.
    if (!handles_->shown()) nameHandle(std::nullopt);
    if (!editing_->dragging()) editor_.moveNote->hide();
}

void EditorSession::setPreview(bool on) {
    preview_ = on ? std::optional(0.0) : std::nullopt;
    view_.world().showMotionAt(0);
}

void EditorSession::previewStep(double dt, bool build) {
    if (!preview_) return;
    // A test took over: its clock places the parts now.
    if (!build) return preview_.reset();
    *preview_ += dt;
    view_.world().showMotionAt(*preview_);
}

void EditorSession::placeMarks(bool shown) {
    constexpr size_t MARKED = 64;  // more boxes than this: one mark around them all
    std::vector<QRectF> rects;
    if (shown) {
        const Engine::Render::PerspectiveCamera& camera = *view_.view().camera;
        const glm::mat4 toView = camera.viewMatrix();
        const double w = view_.width(), h = view_.height();
        std::vector<OutlineBox> boxes = doc_.outlineBoxes();
        if (boxes.size() > MARKED) {
            std::optional<Bounds> all = doc_.selectionBounds();
            boxes.clear();
            if (all) boxes.push_back({{all->center().x, all->center().y, all->center().z}, {all->size().x, all->size().y, all->size().z}, {0, 0, 0}});
        }
        for (const OutlineBox& b : boxes) {
            const std::array<Engine::Vec3, 3> axes = Engine::orientationColumns(b.r);
            const glm::dmat3 turn(axes[0][0], axes[0][1], axes[0][2], axes[1][0], axes[1][1], axes[1][2], axes[2][0],
                                  axes[2][1], axes[2][2]);
            double x0 = 1e30, y0 = 1e30, x1 = -1e30, y1 = -1e30;
            bool behind = false;
            for (int k = 0; k < 8; ++k) {
                const glm::dvec3 corner((k & 1 ? 0.5 : -0.5) * b.s[0], (k & 2 ? 0.5 : -0.5) * b.s[1], (k & 4 ? 0.5 : -0.5) * b.s[2]);
                const glm::vec3 at = glm::vec3(glm::dvec3(b.p[0], b.p[1], b.p[2]) + turn * corner);
                if ((toView * glm::vec4(at, 1)).z > -camera.near) {
                    behind = true;
                    break;
                }
                const glm::vec3 ndc = camera.project(at);
                const double px = (ndc.x + 1) / 2 * w, py = (1 - ndc.y) / 2 * h;
                x0 = std::min(x0, px);
                y0 = std::min(y0, py);
                x1 = std::max(x1, px);
                y1 = std::max(y1, py);
            }
            const QRectF r(QPointF(x0, y0), QPointF(x1, y1));
            if (!behind && x1 >= -20 && y1 >= -20 && x0 <= w + 20 && y0 <= h + 20) rects.push_back(r);
        }
    }
    marks_->setRects(std::move(rects));
}

void EditorSession::drawOutlines() {
    std::vector<std::array<Engine::Vec3, 3>> boxes;
    for (const OutlineBox& b : doc_.outlineBoxes()) boxes.push_back({b.p, b.s, b.r});
    view_.setOutlines(boxes, doc_.mode == EditorDocument::Mode::Build);
}

void EditorSession::setTool(Tool tool) {
    editing_->tool = tool;
    editor_.tools[size_t(tool)]->setChecked(true);
}

void EditorSession::commitStep() {
    editing_->step = stepValue(editor_.stepField->text());
    editor_.stepField->setText(QString::fromStdString(Engine::numberToText(editing_->step)));
    store_.set("studio-step", Engine::Json(editing_->step));
}

void EditorSession::commitTurn() {
    editing_->rotStep = rotStepValue(editor_.turnField->text());
    editor_.turnField->setText(QString::fromStdString(Engine::numberToText(editing_->rotStep)));
    store_.set("studio-rot", Engine::Json(editing_->rotStep));
}

void EditorSession::showMovedBy(QPointF pointer) {
    QLabel* note = editor_.moveNote;
    const std::optional<glm::dvec3> moved = editing_->movedBy();
    if (!moved) {
        note->hide();
        return;
    }
    note->setText(QString::fromStdString(movedText(*moved)));
    note->adjustSize();
    // Below and right of the pointer, kept inside the view.
    const int x = std::clamp(int(std::lround(pointer.x())) + 18, 0, std::max(0, view_.width() - note->width()));
    const int y = std::clamp(int(std::lround(pointer.y())) + 20, 0, std::max(0, view_.height() - note->height()));
    note->move(x, y);
    note->show();
    note->raise();
}

void EditorSession::nameHandle(std::optional<HandleTag> over) {
    editor_.handleNote->setText(over ? handleText(*over, editing_->step, editing_->rotStep) : QString());
}

void EditorSession::showMarquee() {
    QWidget* box = editor_.marquee;
    auto rect = editing_->marqueeRect();
    if (!rect) {
        box->hide();
        return;
    }
    const auto& [x, y, w, h] = *rect;
    box->setGeometry(int(std::lround(x)), int(std::lround(y)), int(std::lround(w)) + 1, int(std::lround(h)) + 1);
    box->show();
    box->raise();
}

// The view's mouse: the left button edits (picking, marquee, drags and
// handles), the right button looks around, the wheel flies along the view.
bool EditorSession::viewEvent(QEvent* event) {
    const bool build = hooks_.editorShown() && doc_.mode == EditorDocument::Mode::Build;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!build) return false;
        if (e->button() == Qt::LeftButton) {
            view_.setFocus(Qt::MouseFocusReason);
            editing_->setViewSize(view_.width(), view_.height());
            Qt::KeyboardModifiers held = e->modifiers();
            editing_->press(e->position().x(), e->position().y(),
                            {held.testFlag(Qt::ControlModifier), held.testFlag(Qt::ShiftModifier),
                             held.testFlag(Qt::AltModifier)});
            return true;
        }
        if (e->button() == Qt::RightButton) {
            fly_.looking = true;
            lock_.request();  // a refusal leaves the camera unturned
            return true;
        }
        return false;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (fly_.looking) {
            if (auto motion = lock_.relativeMotion(*e))
                if (build) fly_.look(motion->x(), motion->y());
            return true;
        }
        if (!build) {
            nameHandle(std::nullopt);
            return false;
        }
        editing_->setViewSize(view_.width(), view_.height());
        if (!editing_->busy()) {
            editing_->setMouse(e->position().x(), e->position().y());
            auto over = handles_->pick(editing_->ray());
            nameHandle(over ? std::optional(over->tag) : std::nullopt);
            if (!over && editing_->moveEndUnderMouse()) editor_.handleNote->setText(moveEndText(editing_->step));
            return true;
        }
        editing_->move(e->position().x(), e->position().y());
        showMovedBy(e->position());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() == Qt::LeftButton) {
            editing_->release(e->position().x(), e->position().y(), view_.rect().contains(e->position().toPoint()),
                              build);
            showMovedBy(e->position());
            return true;
        }
        if (e->button() == Qt::RightButton && fly_.looking) {
            fly_.looking = false;
            lock_.release();
            return true;
        }
        return false;
    }
    case QEvent::Leave: nameHandle(std::nullopt); return false;
    case QEvent::Wheel: {
        if (!build) return false;
        // A notch is 120 in Qt and scrolls about 100 pixels in a page;
        // scrolling toward the user is negative in Qt and flies backward.
        fly_.wheel(-double(static_cast<QWheelEvent*>(event)->angleDelta().y()) * 100.0 / 120.0);
        event->accept();
        return true;
    }
    default: return false;
    }
}

}  // namespace Studio
