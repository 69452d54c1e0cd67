#include "studio/projects/publish_dialog.h"
#include "studio/common/plain_label.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace Studio {

PublishDialog::PublishDialog(QWidget* window) : Dialog(window) {
    setObjectName("publishDialog");
    QFrame* box = card();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(0);
    auto* heading = plainLabel("Publish game", box);
    heading->setObjectName("dialogTitle");
    layout->addWidget(heading);
    layout->addSpacing(10);
    titleField = new QLineEdit(box);
    titleField->setPlaceholderText("Game title");
    titleField->setMaxLength(40);
    titleField->setStyleSheet("padding: 7px;");
    descriptionField = new QLineEdit(box);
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
    cancelButton = new QPushButton("Cancel", box);
    publishButton = new QPushButton("Publish", box);
    publishButton->setProperty("kind", "primary");
    row->addWidget(cancelButton);
    row->addWidget(publishButton);
    layout->addLayout(row);
    layout->addSpacing(8);
    message = plainLabel(box);
    message->setObjectName("message");
    message->setMinimumHeight(16);
    message->setWordWrap(true);
    layout->addWidget(message);
    auto* playRow = new QHBoxLayout;
    playRow->setSpacing(6);
    playLine = new QLineEdit(box);
    playLine->setObjectName("playLine");
    playLine->setReadOnly(true);
    playLine->setStyleSheet("padding: 5px; font-family: monospace;");
    copyButton = new QPushButton("Copy", box);
    playRow->addWidget(playLine, 1);
    playRow->addWidget(copyButton);
    layout->addSpacing(6);
    layout->addLayout(playRow);
    playLine->hide();
    copyButton->hide();
    connect(copyButton, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(playLine->text());
        copyButton->setText("Copied");
    });
    // The game's page on the server's website, the other thing to share.
    auto* webRow = new QHBoxLayout;
    webRow->setSpacing(6);
    webLine = new QLineEdit(box);
    webLine->setObjectName("webLine");
    webLine->setReadOnly(true);
    webLine->setStyleSheet("padding: 5px; font-family: monospace;");
    webCopyButton = new QPushButton("Copy", box);
    webRow->addWidget(webLine, 1);
    webRow->addWidget(webCopyButton);
    webNote = plainLabel("and see it on the website:", box);
    layout->addSpacing(8);
    layout->addWidget(webNote);
    layout->addSpacing(4);
    layout->addLayout(webRow);
    webNote->hide();
    webLine->hide();
    webCopyButton->hide();
    connect(webCopyButton, &QPushButton::clicked, this, [this] {
        QGuiApplication::clipboard()->setText(webLine->text());
        webCopyButton->setText("Copied");
    });
    // Wide enough for "Copied" from the start: the row keeps its place.
    for (QPushButton* copy : {copyButton, webCopyButton}) {
        copy->setText("Copied");
        copy->setMinimumWidth(copy->sizeHint().width());
        copy->setText("Copy");
    }
    connect(publishButton, &QPushButton::clicked, this, &PublishDialog::publishRequested);
    // Enter in the description publishes; Enter in the title does nothing.
    connect(descriptionField, &QLineEdit::returnPressed, this, &PublishDialog::publishRequested);
}

void PublishDialog::showPublished(const QString& slug, const QString& command, const QString& page) {
    webLine->setText(page);
    webLine->setCursorPosition(0);
    webLine->setVisible(!page.isEmpty());
    webNote->setVisible(!page.isEmpty());
    webCopyButton->setVisible(!page.isEmpty());
    webCopyButton->setText("Copy");
    message->setText("Published as \"" + slug + "\". Friends play it with:");
    playLine->setText(command);
    playLine->setCursorPosition(0);
    playLine->show();
    copyButton->show();
    copyButton->setText("Copy");
    publishButton->setText("Publish again");
    cancelButton->setText("Close");
    // Wide enough for the command, its padding and frame, Copy beside it
    // and the card's margins.
    const int line = playLine->fontMetrics().horizontalAdvance(command) + 2 * 5 + 8;
    setCardWidth(std::max(340, line + 6 + std::max(copyButton->sizeHint().width(), copyButton->minimumWidth()) + 2 * 22));
    fitCard();
}

void PublishDialog::escaped() { cancelButton->click(); }

QString PublishDialog::playCommand(const QString& server, const QString& slug) {
    return "build/host/tamberly play --server " + server + " --game " + slug;
}

QString PublishDialog::pageAddress(const QString& server, const QString& slug) {
    const QUrl url(server);
    if (!url.isValid() || url.host().isEmpty() || (url.scheme() != "ws" && url.scheme() != "wss")) return {};
    QUrl page;
    page.setScheme(url.scheme() == "wss" ? "https" : "http");
    page.setHost(url.host());
    page.setPort(url.port());
    page.setPath("/games/" + slug);
    return page.toString();
}

}  // namespace Studio
