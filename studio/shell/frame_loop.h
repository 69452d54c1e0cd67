// The editor's frame loop: one frame each display refresh while the editor
// shows, stepping the fly camera or test mode (the step capped at 0.05 s)
// and drawing the 3D view in two passes. The next frame is asked for once
// the view's last one is on screen, not sooner than the refresh interval
// after the one before; a save about to fall due goes first.
//
// Owns: the loop's timer and clocks. Calls: the view (its frames and the
// hook before each draw), the document (when its save falls due), and the
// studio through its hooks (whether the editor draws, and each step).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>

namespace Studio {

class EditorDocument;
class View3D;

class FrameLoop : public QObject {
    Q_OBJECT
public:
    static constexpr double MAX_STEP = 0.05;

    struct Hooks {
        std::function<bool()> drawing;            // the editor shows a game, all of it
        std::function<void(double dt)> step;      // the frame's update of the editor or the test
    };

    FrameLoop(View3D& view, EditorDocument& doc, QWidget& window, Hooks hooks, QObject* parent = nullptr);
    ~FrameLoop() override;

    // One frame of `elapsedSeconds` (capped); nothing is stepped or drawn
    // unless the editor is shown. Returns the step taken.
    double frame(double elapsedSeconds);
    void request();
    // The editor shows again: its next frame is its first (the slowest).
    void editorShown() { editorDrawn_ = false; }
    void stop();

signals:
    // Each step the loop takes (seconds).
    void stepped(double dt);

private:
    void tick();

    View3D& view_;
    QPointer<View3D> watched_;  // the view may go first when the window is torn down
    EditorDocument& doc_;
    QWidget& window_;
    Hooks hooks_;
    QTimer loop_;
    QElapsedTimer clock_, sinceFrame_;
    int lastFrameMs_ = 0;       // the last frame, stepped and drawn
    bool editorDrawn_ = false;  // a frame drawn since the editor last showed
};

}  // namespace Studio
