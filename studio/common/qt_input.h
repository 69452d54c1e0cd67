// Translation of Qt's input into the engine's: physical key codes ("KeyW",
// "Space", "ShiftLeft") from a key event, and pointer lock emulated with a
// hidden, re-centred cursor, since Qt has none of its own.
#pragma once

#include "engine/follow_cam.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <string>

class QKeyEvent;
class QMouseEvent;

namespace Studio {

// The physical key code of a key event: from the native scan code where the
// platform gives one (X11 and Wayland: evdev codes + 8), else from Qt's key
// for synthesized events. Empty for keys play does not know.
std::string physicalKeyCode(const QKeyEvent& event);
std::string physicalKeyCodeForQtKey(int qtKey);

class QtPointerLock : public Engine::PointerLock {
public:
    explicit QtPointerLock(QWidget* surface) : surface_(surface) {}

    void request() override;
    void release() override;
    bool locked() const override { return locked_; }

    // For a mouse move while locked: the motion since the last one, and the
    // cursor goes back to the centre. Nothing when not locked.
    std::optional<QPointF> relativeMotion(const QMouseEvent& event);

private:
    QPoint centre() const;

    QPointer<QWidget> surface_;
    bool locked_ = false;
};

}  // namespace Studio
