#include "studio/play/play_overlay.h"

#include "engine/session_words.h"
#include "studio/play/play_view.h"
#include "studio/common/plain_label.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>

namespace Studio {

namespace {

constexpr const char* BOX_STYLE =
    "background: rgba(20, 24, 28, 170); color: #ffffff; border-radius: 6px; padding: 4px 8px; font-size: 13px;";

QLabel* box(QWidget* parent) {
    QLabel* label = plainLabel(parent);
    label->setStyleSheet(BOX_STYLE);
    // Clicks and drags that start on a label still reach the view, so the right button turns the
    // camera there too.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}

}  // namespace

QString statusText(Net::Status status, size_t others, bool retrying) {
    return QString::fromStdString(Engine::statusText(status, others, retrying));
}

PlayOverlay::PlayOverlay(PlayView& view, Net::Multiplayer& session)
    : QObject(&view), view_(view), session_(session), status_(box(&view)), roster_(box(&view)), chat_(box(&view)),
      field_(new QLineEdit(&view)) {
    chat_->setWordWrap(true);
    chat_->hide();
    roster_->hide();
    field_->setPlaceholderText(QStringLiteral("Say something, then Enter"));
    field_->setMaxLength(200);
    field_->setStyleSheet("background: rgba(20, 24, 28, 200); color: #ffffff; border: 1px solid #4fab6d; "
                          "border-radius: 6px; padding: 4px 8px; font-size: 13px;");
    field_->hide();
    // Both filters are needed: the view's for Enter and resizes, the field's for Enter and Escape
    // while it has the focus.
    field_->installEventFilter(this);
    view.installEventFilter(this);
    setStatus(session.status, session.others.size());
    place();
}

void PlayOverlay::setStatus(Net::Status status, size_t others) {
    status_->setText(Studio::statusText(status, others, session_.token.has_value()));
    status_->adjustSize();
    if (status != Net::Status::Online) setRoster({});
}

void PlayOverlay::setNotice(const QString& text) {
    status_->setText(text);
    status_->adjustSize();
}

void PlayOverlay::setRoster(const QStringList& names) {
    roster_->setText(names.isEmpty() ? QString() : QStringLiteral("Here: ") + names.join(QStringLiteral(", ")));
    roster_->setVisible(!names.isEmpty());
    roster_->adjustSize();
    place();
}

void PlayOverlay::addChat(const QString& name, const QString& text) {
    // Past CHAT_LINES the oldest line goes: the seventh message pushes out the first.
    lines_.push_back(name + QStringLiteral(": ") + text);
    while (lines_.size() > CHAT_LINES) lines_.pop_front();
    QStringList all(lines_.begin(), lines_.end());
    chat_->setText(all.join('\n'));
    chat_->show();
    place();
}

void PlayOverlay::openChat() {
    field_->show();
    // Taking the focus makes the view release all its held keys, so the character doesn't walk on
    // while the player types.
    field_->setFocus();
    place();
}

void PlayOverlay::closeChat() {
    field_->clear();
    field_->hide();
    view_.setFocus();
}

void PlayOverlay::place() {
    const int margin = 10, width = view_.width();
    status_->move(margin, margin);
    roster_->setMaximumWidth(std::max(120, width / 2));
    roster_->adjustSize();
    roster_->move(width - roster_->width() - margin, margin);
    const int chatWidth = std::min(480, width - 2 * margin);
    field_->setGeometry(margin, view_.height() - margin - 30, chatWidth, 30);
    // The width is fixed before adjustSize, because the height of wrapped text depends on it.
    chat_->setFixedWidth(chatWidth);
    chat_->adjustSize();
    // With the field open the chat moves up by 30 + 6: in a view 600 high the field starts at y
    // 560 and the chat ends at 554.
    const int above = field_->isVisible() ? field_->height() + 6 : 0;
    chat_->move(margin, view_.height() - margin - above - chat_->height());
    status_->raise();
    roster_->raise();
    chat_->raise();
    field_->raise();
}

bool PlayOverlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &view_ && event->type() == QEvent::Resize) place();
    if (event->type() != QEvent::KeyPress) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    // Repeats are left out, so an Enter held after sending doesn't open the field again.
    if (watched == &view_ && enter && !key->isAutoRepeat()) {
        openChat();
        return true;
    }
    // The line edit leaves Return to its parent, which would open the chat
    // again: the field handles it here and keeps it.
    if (watched == field_ && enter) {
        QString text = field_->text().trimmed();
        if (!text.isEmpty()) session_.sendChat(text.toStdString());
        closeChat();
        return true;
    }
    if (watched == field_ && key->key() == Qt::Key_Escape) {
        closeChat();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace Studio
