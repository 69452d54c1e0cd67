// The keyboard-shortcut sheet (Help > Keyboard shortcuts, F1): every key the
// editor knows, from the one table the menus and tooltips read too.
#pragma once

#include "studio/common/overlays.h"

class QPushButton;

namespace Studio {

class ShortcutSheet : public Dialog {
    Q_OBJECT
public:
    explicit ShortcutSheet(QWidget* window);
    QPushButton* closeButton() const { return close_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;  // Escape closes it

private:
    QPushButton* close_;
};

}  // namespace Studio
