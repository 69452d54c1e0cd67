#include "studio/common/overlays.h"
#include "studio/common/plain_label.h"

#include <QApplication>
#include <QGraphicsDropShadowEffect>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QVBoxLayout>

namespace Studio {

// --- toast ------------------------------------------------------------------

Toast::Toast(QWidget* window) : QLabel(window) {
    setObjectName("toast");
    setTextFormat(Qt::PlainText);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setStyleSheet("QLabel#toast { background: #333333; color: #ffffff; padding: 7px 14px; }");
    opacity_ = new QGraphicsOpacityEffect(this);
    opacity_->setOpacity(0);
    setGraphicsEffect(opacity_);
    fade_ = new QPropertyAnimation(opacity_, "opacity", this);
    fade_->setDuration(FADE_MS);
    connect(fade_, &QPropertyAnimation::finished, this, [this] {
        if (!showing_) hide();
    });
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        showing_ = false;
        fadeTo(0);
    });
    hide();
}

void Toast::fadeTo(double opacity) {
    fade_->stop();
    fade_->setStartValue(opacity_->opacity());
    fade_->setEndValue(opacity);
    fade_->start();
}

void Toast::place() {
    adjustSize();
    QWidget* w = parentWidget();
    move((w->width() - width()) / 2, w->height() - 40 - height());
}

void Toast::showMessage(const QString& text) {
    setText(text);
    place();
    show();
    raise();
    showing_ = true;
    fadeTo(1);
    hideTimer_.start(SHOW_MS);  // counts from the latest call
}

// --- ask dialog --------------------------------------------------------------

Dialog::Dialog(QWidget* window) : QWidget(window) {
    card_ = new QFrame(this);
    card_->setObjectName("dialogCard");
    setGeometry(window->rect());
}

void Dialog::resizeEvent(QResizeEvent*) {
    card_->setFixedWidth(std::min(cardWidth_, int(width() * 0.92)));
    card_->adjustSize();
    card_->move((width() - card_->width()) / 2, (height() - card_->height()) / 2);
}

void Dialog::fitCard() {
    if (card_->layout()) card_->layout()->activate();
    resizeEvent(nullptr);  // the card's width, its size, its place
}

void Dialog::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(255 * 0.35)));
}

void Dialog::mousePressEvent(QMouseEvent* event) { event->accept(); }

void Dialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Escape) return QWidget::keyPressEvent(event);
    event->accept();
    escaped();
}

AskDialog::AskDialog(QWidget* window, const QString& title, const QString& text, const QString& yesText,
                     std::function<void(bool)> done, const QString& otherText, std::function<void()> other)
    : Dialog(window), done_(std::move(done)), otherDone_(std::move(other)) {
    setObjectName("dialogVeil");
    QFrame* card = this->card();
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(0);
    auto* heading = plainLabel(title, card);
    heading->setObjectName("dialogTitle");
    heading->setWordWrap(true);
    layout->addWidget(heading);
    layout->addSpacing(10);
    auto* paragraph = plainLabel(text, card);
    paragraph->setObjectName("note");
    paragraph->setWordWrap(true);
    layout->addWidget(paragraph);
    layout->addSpacing(12);
    auto* row = new QHBoxLayout;
    row->setSpacing(6);
    row->addStretch();
    cancel_ = new QPushButton("Cancel", card);
    yes_ = new QPushButton(yesText.isEmpty() ? QStringLiteral("Delete") : yesText, card);
    yes_->setProperty("kind", otherText.isEmpty() ? "danger" : "primary");
    if (!otherText.isEmpty()) setCardWidth(460);  // three buttons side by side
    row->addWidget(cancel_);
    if (!otherText.isEmpty()) {
        other_ = new QPushButton(otherText, card);
        row->addWidget(other_);
        connect(other_, &QPushButton::clicked, this, [this] {
            auto chosen = std::move(otherDone_);
            done_ = nullptr;
            hide();
            deleteLater();
            if (chosen) chosen();
        });
    }
    row->addWidget(yes_);
    layout->addLayout(row);
    connect(cancel_, &QPushButton::clicked, this, [this] { answer(false); });
    connect(yes_, &QPushButton::clicked, this, [this] { answer(true); });
    show();
    raise();
}

void AskDialog::answer(bool yes) {
    auto done = std::move(done_);
    done_ = nullptr;
    hide();
    deleteLater();
    if (done) done(yes);
}

// --- pop-up menu ---------------------------------------------------------------

PopupMenu::PopupMenu(QWidget* window, int x, int y, const std::vector<MenuItem>& items) : QFrame(window) {
    setObjectName("menu");
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setOffset(0, 4);
    shadow->setBlurRadius(14);
    shadow->setColor(QColor(0, 0, 0, int(255 * 0.25)));
    setGraphicsEffect(shadow);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(1, 3, 1, 3);
    layout->setSpacing(0);
    for (const MenuItem& item : items) {
        if (item.separator) {
            auto* holder = new QWidget(this);
            auto* h = new QVBoxLayout(holder);
            h->setContentsMargins(0, 3, 0, 3);
            auto* rule = new QFrame(holder);
            rule->setObjectName("menuSeparator");
            rule->setFixedHeight(1);
            h->addWidget(rule);
            layout->addWidget(holder);
            continue;
        }
        auto* entry = new QPushButton(this);
        entry->setProperty("kind", "menuEntry");
        entry->setObjectName(item.label);
        entry->setEnabled(!item.disabled);
        entry->setCursor(item.disabled ? Qt::ArrowCursor : Qt::PointingHandCursor);
        auto* row = new QHBoxLayout(entry);
        row->setContentsMargins(12, 5, 12, 5);
        row->setSpacing(20);
        auto* label = plainLabel(item.label, entry);
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
        if (item.disabled) label->setObjectName("keyHint");
        auto* key = plainLabel(item.key, entry);
        key->setObjectName("keyHint");
        key->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(label);
        row->addStretch();
        row->addWidget(key);
        entry->setMinimumHeight(label->sizeHint().height() + 10);
        entry->setMinimumWidth(label->sizeHint().width() + key->sizeHint().width() + 20 + 24);
        auto run = item.run;
        connect(entry, &QPushButton::clicked, this, [this, run] {
            emit closeRequested();  // the menu closes first, then the action runs
            if (run) run();
        });
        layout->addWidget(entry);
    }
    setMinimumWidth(190);
    adjustSize();
    int left = std::min(x, window->width() - width() - 4);
    int top = std::min(y, window->height() - height() - 4);
    move(left, top);
    show();
    raise();
    qApp->installEventFilter(this);
}

PopupMenu::~PopupMenu() { qApp->removeEventFilter(this); }

void PopupMenu::mousePressEvent(QMouseEvent* event) { event->accept(); }

QPushButton* PopupMenu::entry(const QString& label) const { return findChild<QPushButton*>(label); }

bool PopupMenu::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonPress) {
        auto* target = qobject_cast<QWidget*>(watched);
        if (target && target != this && !isAncestorOf(target) && target->window() == window()) emit closeRequested();
    }
    return QFrame::eventFilter(watched, event);
}

}  // namespace Studio
