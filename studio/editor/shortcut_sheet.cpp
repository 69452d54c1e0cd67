#include "studio/editor/shortcut_sheet.h"

#include "studio/editor/shortcuts.h"
#include "studio/common/plain_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Studio {

ShortcutSheet::ShortcutSheet(QWidget* window) : Dialog(window) {
    setObjectName("shortcutSheet");
    QFrame* box = card();
    setCardWidth(460);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(0);
    auto* heading = plainLabel("Keyboard shortcuts", box);
    heading->setObjectName("dialogTitle");
    layout->addWidget(heading);
    layout->addSpacing(10);
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(18);
    grid->setVerticalSpacing(3);
    int row = 0;
    for (const Shortcut& s : SHORTCUTS) {
        auto* keys = plainLabel(QString::fromUtf8(s.keys), box);
        keys->setObjectName("shortcutKeys");
        keys->setStyleSheet("font-weight: bold;");
        auto* action = plainLabel(QString::fromUtf8(s.action), box);
        grid->addWidget(keys, row, 0);
        grid->addWidget(action, row, 1);
        ++row;
    }
    layout->addLayout(grid);
    layout->addSpacing(12);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    close_ = new QPushButton("Close", box);
    close_->setProperty("kind", "primary");
    buttons->addWidget(close_);
    layout->addLayout(buttons);
    connect(close_, &QPushButton::clicked, this, [this] {
        // Hiding takes effect at once, while deleteLater waits for the event loop, so the button
        // is not destroyed inside its own clicked signal.
        hide();
        deleteLater();
    });
    // The sheet itself needs the focus for keyPressEvent to receive Escape and F1.
    setFocusPolicy(Qt::StrongFocus);
    show();
    raise();
    setFocus();
}

void ShortcutSheet::keyPressEvent(QKeyEvent* event) {
    // F1, the key listed for this sheet, closes it too; other keys go on to Dialog.
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_F1) {
        hide();
        deleteLater();
        return;
    }
    Dialog::keyPressEvent(event);
}

}  // namespace Studio
