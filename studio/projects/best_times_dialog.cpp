#include "studio/projects/best_times_dialog.h"

#include "studio/common/count_text.h"
#include "studio/common/plain_label.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace Studio {

namespace {
constexpr size_t SHOWN = 10;  // the server sends ten; a longer list is cut
}

BestTimesDialog::BestTimesDialog(QWidget* window, const QString& title) : Dialog(window) {
    setObjectName("bestTimesDialog");
    QFrame* box = card();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(22, 22, 22, 22);
    layout->setSpacing(0);
    auto* heading = plainLabel("Best times", box);
    heading->setObjectName("dialogTitle");
    layout->addWidget(heading);
    layout->addSpacing(4);
    auto* game = plainLabel(title, box);
    game->setWordWrap(true);
    layout->addWidget(game);
    layout->addSpacing(12);
    rows_ = new QGridLayout;
    rows_->setHorizontalSpacing(12);
    rows_->setVerticalSpacing(4);
    rows_->setColumnStretch(1, 1);
    layout->addLayout(rows_);
    message = plainLabel(QString::fromUtf8("Asking the server\u2026"), box);
    message->setObjectName("message");
    message->setMinimumHeight(16);
    message->setWordWrap(true);
    layout->addWidget(message);
    layout->addSpacing(14);
    auto* row = new QHBoxLayout;
    row->addStretch();
    closeButton = new QPushButton("Close", box);
    closeButton->setProperty("kind", "primary");
    row->addWidget(closeButton);
    layout->addLayout(row);
}

void BestTimesDialog::showReply(const Engine::Json& reply) {
    const Engine::Json* ok = reply.find("ok");
    const Engine::Json* list = reply.find("list");
    if (!ok || !ok->isBool() || !ok->asBool() || !list || !list->isArray()) {
        const Engine::Json* error = reply.find("error");
        return showFailure(error && error->isString() ? QString::fromStdString(error->asString())
                                                      : QString("The server sent no best times."));
    }
    QFrame* box = card();
    for (const Engine::Json& entry : list->asArray()) {
        if (size_t(lines_.size()) >= SHOWN) break;
        const Engine::Json* name = entry.find("name");
        const Engine::Json* time = entry.find("time");
        if (!name || !name->isString() || !time || !time->isNumber() || !std::isfinite(time->asNumber())) continue;
        const int place = int(lines_.size()) + 1;
        const QString who = QString::fromStdString(name->asString());
        const QString when = secondsText(time->asNumber());
        auto* placeLabel = plainLabel(QString::number(place), box);
        auto* whoLabel = plainLabel(who, box);
        auto* whenLabel = plainLabel(when, box);
        whenLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        rows_->addWidget(placeLabel, place - 1, 0);
        rows_->addWidget(whoLabel, place - 1, 1);
        rows_->addWidget(whenLabel, place - 1, 2);
        // Shown now, not on the layout's next turn, so the card fits them.
        for (QLabel* l : {placeLabel, whoLabel, whenLabel}) l->show();
        lines_ << QString::fromUtf8("%1 \u00B7 %2 \u00B7 %3").arg(place).arg(who, when);
    }
    message->setText(lines_.isEmpty() ? QString("No one has finished this game yet.") : QString());
    message->setVisible(lines_.isEmpty());
    fitCard();
}

void BestTimesDialog::showFailure(const QString& text) {
    message->setText(text);
    message->show();
    fitCard();
}


QStringList BestTimesDialog::lines() const { return lines_; }

void BestTimesDialog::escaped() { closeButton->click(); }

}  // namespace Studio
