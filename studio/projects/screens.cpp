#include "studio/projects/screens.h"
#include "studio/common/plain_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace Studio {

namespace {

QWidget* screenBody(QScrollArea* area) {
    area->setObjectName("screenScroll");
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* body = new QWidget(area);
    body->setObjectName("screenBody");
    area->setWidget(body);
    return body;
}

}  // namespace

LoginScreen::LoginScreen(QWidget* parent) : QScrollArea(parent) {
    QWidget* body = screenBody(this);
    auto* outer = new QVBoxLayout(body);
    outer->addStretch();
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* card = new QFrame(body);
    card->setObjectName("card");
    card->setFixedWidth(340);
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(0);
    auto* title = plainLabel("Tamberly Studio", card);
    title->setObjectName("cardTitle");
    layout->addWidget(title);
    layout->addSpacing(4);
    auto* paragraph = plainLabel("Log in with your account from the website.", card);
    paragraph->setObjectName("note");
    paragraph->setWordWrap(true);
    layout->addWidget(paragraph);
    layout->addSpacing(14);
    nameField = new QLineEdit(card);
    nameField->setPlaceholderText("Username");
    nameField->setMaxLength(16);
    nameField->setStyleSheet("padding: 7px;");
    passwordField = new QLineEdit(card);
    passwordField->setPlaceholderText("Password");
    passwordField->setMaxLength(64);
    passwordField->setEchoMode(QLineEdit::Password);
    passwordField->setStyleSheet("padding: 7px;");
    loginButton = new QPushButton("Log in", card);
    loginButton->setProperty("kind", "primary");
    layout->addWidget(nameField);
    layout->addSpacing(8);
    layout->addWidget(passwordField);
    layout->addSpacing(8);
    layout->addWidget(loginButton);
    layout->addSpacing(10);
    message = plainLabel(FIRST_MESSAGE, card);
    message->setObjectName("message");
    message->setMinimumHeight(18);
    message->setWordWrap(true);
    layout->addWidget(message);
    row->addWidget(card);
    row->addStretch();
    outer->addLayout(row);
    outer->addStretch();
    connect(nameField, &QLineEdit::returnPressed, passwordField, [this] { passwordField->setFocus(); });
}

namespace {

// A card's first line: plain text that wraps anywhere when a word is wider
// than the card (a long name without spaces), instead of being clipped.
class WrapAnywhereLabel : public QLabel {
public:
    WrapAnywhereLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
        setTextFormat(Qt::PlainText);
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        QRect r = fontMetrics().boundingRect(QRect(0, 0, std::max(1, width), 1 << 20), FLAGS, text());
        return r.height() + contentsMargins().top() + contentsMargins().bottom();
    }
    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text()), heightForWidth(width())}; }
    QSize minimumSizeHint() const override { return {0, fontMetrics().height()}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setPen(palette().color(foregroundRole()));
        painter.drawText(contentsRect(), FLAGS, text());
    }

private:
    static constexpr int FLAGS = Qt::AlignLeft | Qt::AlignTop | Qt::TextWrapAnywhere;
};

}  // namespace

GameCard::GameCard(const QString& name, const QStringList& lines, bool deletable, QWidget* parent) : QFrame(parent) {
    setObjectName("projectCard");
    setMinimumHeight(76);
    setCursor(Qt::PointingHandCursor);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(0);
    auto* title = new WrapAnywhereLabel(name, this);
    title->setObjectName("cardName");
    layout->addWidget(title);
    layout->addSpacing(4);
    for (const QString& line : lines) {
        auto* l = plainLabel(line, this);
        l->setObjectName("cardLine");
        QFont small = l->font();
        small.setPixelSize(12);
        l->setFont(small);
        layout->addWidget(l);
    }
    layout->addStretch();
    if (deletable) {
        deleteButton = new QPushButton(QString::fromUtf8("\u2715"), this);
        deleteButton->setObjectName("cardDelete");
        deleteButton->setToolTip("Delete");
        deleteButton->adjustSize();
        deleteButton->hide();
    }
}

void GameCard::setPicture(const QImage& picture) {
    auto* label = new QLabel(this);
    label->setObjectName("cardPicture");
    label->setAlignment(Qt::AlignCenter);
    label->setPixmap(QPixmap::fromImage(picture.scaled(176, 110, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    static_cast<QVBoxLayout*>(layout())->insertWidget(0, label);
    static_cast<QVBoxLayout*>(layout())->insertSpacing(1, 8);
}

void GameCard::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

void GameCard::enterEvent(QEnterEvent*) {
    if (!deleteButton) return;
    deleteButton->move(width() - deleteButton->width() - 4, 4);
    deleteButton->show();
    deleteButton->raise();
}

void GameCard::leaveEvent(QEvent*) {
    if (deleteButton) deleteButton->hide();
}

CardGrid::CardGrid(QWidget* parent) : QWidget(parent) {
    grid_ = new QGridLayout(this);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setSpacing(10);
}

void CardGrid::setCards(std::vector<QWidget*> cards) {
    for (QWidget* old : cards_) old->deleteLater();
    cards_ = std::move(cards);
    columns_ = 0;
    relayout(width());
}

void CardGrid::resizeEvent(QResizeEvent*) { relayout(width()); }

// As many columns as fit at 200 px or more, sharing the width equally
// whatever the cards hold.
void CardGrid::relayout(int width) {
    int columns = std::max(1, (width + 10) / (200 + 10));
    int cardWidth = std::max(0, (width - 10 * (columns - 1)) / columns);
    for (QWidget* card : cards_) card->setFixedWidth(cardWidth);
    if (columns == columns_ && grid_->count() == int(cards_.size())) return;
    columns_ = columns;
    while (grid_->count()) delete grid_->takeAt(0);  // the layout items, not the cards
    for (int c = 0; c < grid_->columnCount(); ++c) grid_->setColumnStretch(c, 0);
    for (size_t i = 0; i < cards_.size(); ++i)
        grid_->addWidget(cards_[i], int(i) / columns, int(i) % columns);
    for (int c = 0; c < columns; ++c) grid_->setColumnStretch(c, 1);
}

HomeScreen::HomeScreen(QWidget* parent) : QScrollArea(parent) {
    QWidget* body = screenBody(this);
    auto* outer = new QVBoxLayout(body);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto* header = new QWidget(body);
    header->setObjectName("homeHeader");
    header->setAttribute(Qt::WA_StyledBackground);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 10, 18, 11);
    headerRow->setSpacing(8);
    auto* title = plainLabel("Tamberly Studio", header);
    title->setObjectName("homeTitle");
    headerRow->addWidget(title, 1);
    userText = plainLabel(header);
    userText->setObjectName("note");
    themeButton = new QPushButton("Dark mode", header);
    logoutButton = new QPushButton("Log out", header);
    headerRow->addWidget(userText);
    headerRow->addWidget(themeButton);
    headerRow->addWidget(logoutButton);
    outer->addWidget(header);

    auto* content = new QWidget(body);
    content->setMaximumWidth(1100);
    content->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(18, 18, 18, 18);
    column->setSpacing(0);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(8);
    newGameButton = new QPushButton("+ New game", content);
    newGameButton->setProperty("kind", "primary");
    openFileButton = new QPushButton(QString::fromUtf8("Open file\u2026"), content);
    actions->addWidget(newGameButton);
    actions->addWidget(openFileButton);
    actions->addStretch();
    column->addLayout(actions);
    auto heading = [&](const QString& text) {
        column->addSpacing(18);
        auto* h = plainLabel(text, content);
        h->setObjectName("listHeading");
        column->addWidget(h);
        column->addSpacing(8);
    };
    heading("Your games on this computer");
    emptyNote = plainLabel(QString::fromUtf8("No games yet \u2013 click \"New game\"."), content);
    emptyNote->setObjectName("note");
    column->addWidget(emptyNote);
    localGrid = new CardGrid(content);
    column->addWidget(localGrid);
    heading("Examples to start from");
    examples = new QWidget(content);
    auto* exampleRow = new QHBoxLayout(examples);
    exampleRow->setContentsMargins(0, 0, 0, 0);
    exampleRow->setSpacing(8);
    exampleRow->addStretch();
    column->addWidget(examples);
    heading("Published games");
    publishedNote = plainLabel(content);
    publishedNote->setObjectName("note");
    column->addWidget(publishedNote);
    publishedGrid = new CardGrid(content);
    column->addWidget(publishedGrid);
    column->addStretch();
    // At most 1100 px wide, at the left.
    auto* contentRow = new QHBoxLayout;
    contentRow->addWidget(content, 1);
    contentRow->addStretch(0);
    outer->addLayout(contentRow);
    outer->addStretch();
}

}  // namespace Studio
