// Editing in the 3D view: the fly camera, the tools and their handles, the
// view's mouse in build mode (picking, the marquee, drags, looking around,
// flying along the view), the Step and Turn fields, the editing commands,
// and what the selection looks like (outlines, corner marks, the reach
// guide).
//
// Owns: the fly camera, the transform handles, the reach guide, the view's
// editing and the editing commands, the selection's corner marks; the
// stored Step and Turn ("studio-step", "studio-rot").
// Calls: the document (through its commands and selection), the view (its
// world, camera, overlay and outlines), the editor screen's tools, fields
// and marquee, the pointer lock it shares with test mode, and the studio
// through its hooks (whether the editor shows).
#pragma once

#include "engine/registries.h"
#include "studio/editor/editing_commands.h"
#include "studio/editor/fly_camera.h"
#include "studio/editor/motion_guides.h"
#include "studio/editor/reach_guide.h"
#include "studio/editor/transform_handles.h"
#include "studio/editor/viewport_editing.h"

#include <QObject>
#include <QPointF>

#include <functional>
#include <memory>
#include <optional>

class QEvent;

namespace Engine {
class KeyTable;
}

namespace Studio {

class EditorScreen;
class LocalStore;
class QtPointerLock;
class SelectionMarks;
class View3D;

class EditorSession : public QObject {
    Q_OBJECT
public:
    struct Hooks {
        std::function<bool()> editorShown;
    };

    EditorSession(EditorDocument& doc, View3D& view, EditorScreen& editor, LocalStore& store, QtPointerLock& lock,
                  const Engine::Registries& registries, const Engine::JumpModel& jump, Hooks hooks, QObject* parent = nullptr);
    ~EditorSession() override;

    void setTool(Tool tool);
    Tool tool() const { return editing_->tool; }
    double step() const { return editing_->step; }
    double rotStep() const { return editing_->rotStep; }
    // The Step and Turn fields committed: rewritten with the value in use,
    // which is stored.
    void commitStep();
    void commitTurn();
    void focusOn() { fly_.focusOn(doc_.selectionBounds()); }
    // A game just opened: the camera starts over, looking at all of it.
    void frameGame(const Bounds& all);

    // The view's mouse while building; true when it was used.
    bool viewEvent(QEvent* event);
    // One frame of building: the fly camera moves with the keys.
    void fly(double dt, const Engine::KeyTable& keys, bool typing);
    // The handles, the reach guide and the corner marks follow the
    // selection and the camera (each frame, and at once on a change).
    void followSelection(bool build);
    void placeMarks(bool shown);
    void drawOutlines();
    // "Preview motion": the parts with a motion move on the world clock in
    // the editor, without a test; stopped, they are back at rest.
    void setPreview(bool on);
    bool previewing() const { return preview_.has_value(); }
    // One frame of building or testing: the preview's clock goes on (a test
    // ends the preview).
    void previewStep(double dt, bool build);

    FlyCamera& flyCamera() { return fly_; }
    TransformHandles& handles() { return *handles_; }
    ReachGuide& reachGuide() { return *reach_; }
    MotionGuides& motionGuides() { return *motion_; }
    ViewportEditing& editing() { return *editing_; }
    EditingCommands& commands() { return *commands_; }
    SelectionMarks& marks() { return *marks_; }

private:
    void showMarquee();
    // The label beside the pointer while a move drag goes on.
    void showMovedBy(QPointF pointer);
    // The status bar's line for the handle under the pointer (none: empty).
    void nameHandle(std::optional<HandleTag> over);

    EditorDocument& doc_;
    View3D& view_;
    std::optional<double> preview_;  // the preview's world clock, while it runs
    EditorScreen& editor_;
    LocalStore& store_;
    QtPointerLock& lock_;
    Hooks hooks_;
    FlyCamera fly_;
    std::unique_ptr<TransformHandles> handles_;
    std::unique_ptr<ReachGuide> reach_;
    std::unique_ptr<MotionGuides> motion_;
    std::unique_ptr<ViewportEditing> editing_;
    std::unique_ptr<EditingCommands> commands_;
    SelectionMarks* marks_;  // a child of the view
};

}  // namespace Studio
