/*
 * Lays a dimmed layer over the parent window with the publish form on a centred card. The
 * constructor builds the card and passes Publish clicks and Enter in the description on as
 * publishRequested; whoever handles the signal reads the public fields and writes to the message
 * label. The event handlers place the card, paint the layer and hold back mouse presses.
 */
#include "studio/publish_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace Studio {

PublishDialog::PublishDialog(QWidget* window) : QWidget(window) {
    setObjectName("publishDialog");
    card_ = new QFrame(this);
    card_->setObjectName("dialogCard");
    auto* layout = new QVBoxLayout(card_);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(0);
    auto* heading = new QLabel("Publish game", card_);
    heading->setObjectName("dialogTitle");
    layout->addWidget(heading);
    layout->addSpacing(10);
    titleField = new QLineEdit(card_);
    titleField->setPlaceholderText("Game title");
    titleField->setMaxLength(40);
    titleField->setStyleSheet("padding: 7px;");
    descriptionField = new QLineEdit(card_);
    descriptionField->setPlaceholderText("Short description");
    descriptionField->setMaxLength(300);
    descriptionField->setStyleSheet("padding: 7px;");
    layout->addWidget(titleField);
    layout->addSpacing(8);
    layout->addWidget(descriptionField);
    layout->addSpacing(8);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch();
    cancelButton = new QPushButton("Cancel", card_);
    publishButton = new QPushButton("Publish", card_);
    publishButton->setProperty("kind", "primary");
    row->addWidget(cancelButton);
    row->addWidget(publishButton);
    layout->addLayout(row);
    layout->addSpacing(8);
    message = new QLabel(card_);
    message->setObjectName("message");
    message->setMinimumHeight(16);
    message->setWordWrap(true);
    layout->addWidget(message);
    connect(publishButton, &QPushButton::clicked, this, &PublishDialog::publishRequested);
    // Enter in the description publishes; Enter in the title does nothing.
    connect(descriptionField, &QLineEdit::returnPressed, this, &PublishDialog::publishRequested);
    // Takes the parent's size as it is now, so window must not be null.
    setGeometry(window->rect());
}

void PublishDialog::resizeEvent(QResizeEvent*) {
    // The width is fixed first because the height of the wrapped message depends on it, and
    // centring needs the final size. A layer 1000 wide gives min(340, 920) = 340; one 300 wide
    // gives 276.
    card_->setFixedWidth(std::min(340, int(width() * 0.92)));
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

void PublishDialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Black at 35 % opacity: int(89.25) gives an alpha of 89.
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.35)));
}

// An ignored press would travel on to the parent widget; accepting it ends it here.
void PublishDialog::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace Studio
