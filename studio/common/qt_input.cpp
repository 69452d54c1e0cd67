#include "studio/common/qt_input.h"

#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>


namespace Studio {

namespace {

struct EvdevCode {
    quint32 code;
    const char* name;
};

// Linux input event codes of the keys a keyboard shares across layouts.
constexpr EvdevCode EVDEV[] = {
    {1, "Escape"}, {2, "Digit1"}, {3, "Digit2"}, {4, "Digit3"}, {5, "Digit4"}, {6, "Digit5"}, {7, "Digit6"},
    {8, "Digit7"}, {9, "Digit8"}, {10, "Digit9"}, {11, "Digit0"}, {12, "Minus"}, {13, "Equal"}, {14, "Backspace"},
    {15, "Tab"}, {16, "KeyQ"}, {17, "KeyW"}, {18, "KeyE"}, {19, "KeyR"}, {20, "KeyT"}, {21, "KeyY"}, {22, "KeyU"},
    {23, "KeyI"}, {24, "KeyO"}, {25, "KeyP"}, {26, "BracketLeft"}, {27, "BracketRight"}, {28, "Enter"},
    {29, "ControlLeft"}, {30, "KeyA"}, {31, "KeyS"}, {32, "KeyD"}, {33, "KeyF"}, {34, "KeyG"}, {35, "KeyH"},
    {36, "KeyJ"}, {37, "KeyK"}, {38, "KeyL"}, {39, "Semicolon"}, {40, "Quote"}, {41, "Backquote"},
    {42, "ShiftLeft"}, {43, "Backslash"}, {44, "KeyZ"}, {45, "KeyX"}, {46, "KeyC"}, {47, "KeyV"}, {48, "KeyB"},
    {49, "KeyN"}, {50, "KeyM"}, {51, "Comma"}, {52, "Period"}, {53, "Slash"}, {54, "ShiftRight"},
    {56, "AltLeft"}, {57, "Space"}, {58, "CapsLock"}, {59, "F1"}, {60, "F2"}, {61, "F3"}, {62, "F4"}, {63, "F5"},
    {64, "F6"}, {65, "F7"}, {66, "F8"}, {67, "F9"}, {68, "F10"}, {87, "F11"}, {88, "F12"}, {97, "ControlRight"},
    {100, "AltRight"}, {102, "Home"}, {103, "ArrowUp"}, {104, "PageUp"}, {105, "ArrowLeft"}, {106, "ArrowRight"},
    {107, "End"}, {108, "ArrowDown"}, {109, "PageDown"}, {110, "Insert"}, {111, "Delete"}, {125, "MetaLeft"},
    {126, "MetaRight"},
};

bool scanCodesAreEvdev() {
    const QString platform = QGuiApplication::platformName();
    return platform == "xcb" || platform.startsWith("wayland");
}

}  // namespace

std::string physicalKeyCodeForQtKey(int key) {
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string("Key") + char('A' + (key - Qt::Key_A));
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return std::string("Digit") + char('0' + (key - Qt::Key_0));
    if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return "F" + std::to_string(key - Qt::Key_F1 + 1);
    switch (key) {
    case Qt::Key_Space: return "Space";
    case Qt::Key_Up: return "ArrowUp";
    case Qt::Key_Down: return "ArrowDown";
    case Qt::Key_Left: return "ArrowLeft";
    case Qt::Key_Right: return "ArrowRight";
    case Qt::Key_Shift: return "ShiftLeft";
    case Qt::Key_Control: return "ControlLeft";
    case Qt::Key_Alt: return "AltLeft";
    case Qt::Key_Meta: return "MetaLeft";
    case Qt::Key_Escape: return "Escape";
    case Qt::Key_Return: return "Enter";
    case Qt::Key_Enter: return "NumpadEnter";
    case Qt::Key_Backspace: return "Backspace";
    case Qt::Key_Tab: return "Tab";
    case Qt::Key_Delete: return "Delete";
    case Qt::Key_Insert: return "Insert";
    case Qt::Key_Home: return "Home";
    case Qt::Key_End: return "End";
    case Qt::Key_PageUp: return "PageUp";
    case Qt::Key_PageDown: return "PageDown";
    default: return {};
    }
}

std::string physicalKeyCode(const QKeyEvent& event) {
    quint32 scan = event.nativeScanCode();
    if (scan > 8 && scanCodesAreEvdev())
        for (const EvdevCode& e : EVDEV)
            if (e.code == scan - 8) return e.name;
    return physicalKeyCodeForQtKey(event.key());
}

QPoint QtPointerLock::centre() const {
    return surface_ ? surface_->mapToGlobal(QPoint(surface_->width() / 2, surface_->height() / 2)) : QPoint();
}

void QtPointerLock::request() {
    if (!surface_ || !surface_->isVisible() || !surface_->isActiveWindow()) return;  // refused
    surface_->setCursor(Qt::BlankCursor);
    surface_->grabMouse();
    QCursor::setPos(centre());
    locked_ = true;
}

void QtPointerLock::release() {
    if (!locked_) return;
    locked_ = false;
    if (!surface_) return;
    surface_->releaseMouse();
    surface_->unsetCursor();
}

std::optional<QPointF> QtPointerLock::relativeMotion(const QMouseEvent& event) {
    if (!locked_) return std::nullopt;
    QPointF delta = event.globalPosition() - QPointF(centre());
    if (delta.isNull()) return std::nullopt;  // the re-centring move itself
    QCursor::setPos(centre());
    return delta;
}

}  // namespace Studio
