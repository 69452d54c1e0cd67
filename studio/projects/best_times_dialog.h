// The best times of the open published game, as the server keeps them: a
// card with the game's title, up to ten lines (place, player, time), a
// message line (asking, none yet, or why they could not be had) and Close.
// Names come from other players and are shown as plain text.
#pragma once

#include "engine/json.h"
#include "studio/common/overlays.h"

#include <QStringList>

class QGridLayout;
class QLabel;
class QPushButton;

namespace Studio {

class BestTimesDialog : public Dialog {
    Q_OBJECT
public:
    BestTimesDialog(QWidget* window, const QString& title);

    QLabel* message;
    QPushButton* closeButton;

    // The server's `times` reply: its list, or its error.
    void showReply(const Engine::Json& reply);
    void showFailure(const QString& text);
    // The lines shown, as "1 · ann · 3.50 s".
    QStringList lines() const;

protected:
    void escaped() override;

private:
    QGridLayout* rows_;
    QStringList lines_;
};

}  // namespace Studio
