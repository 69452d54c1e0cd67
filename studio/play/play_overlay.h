// What a multiplayer game shows over the play view: the connection's status
// (top left), who is here (top right), the last chat lines (bottom left) and
// a chat line that Enter opens. Every text is shown as plain text.
#pragma once

#include "net/multiplayer.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <deque>

class QLabel;
class QLineEdit;

namespace Studio {

class PlayView;

// "Connecting…", "Online · 2 other players", "Offline · trying again…", …
QString statusText(Net::Status status, size_t others, bool retrying);

// Its labels are children of the view; this object places them and keeps
// them up to date.
class PlayOverlay : public QObject {
    Q_OBJECT
public:
    static constexpr size_t CHAT_LINES = 6;

    PlayOverlay(PlayView& view, Net::Multiplayer& session);

    void setStatus(Net::Status status, size_t others);
    void setNotice(const QString& text);  // replaces the status until the next change
    void setRoster(const QStringList& names);
    void addChat(const QString& name, const QString& text);
    void openChat();

    QLabel* status() const { return status_; }
    QLabel* roster() const { return roster_; }
    QLabel* chat() const { return chat_; }
    QLineEdit* chatField() const { return field_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();
    void closeChat();

    PlayView& view_;
    Net::Multiplayer& session_;
    QLabel* status_;
    QLabel* roster_;
    QLabel* chat_;
    QLineEdit* field_;
    std::deque<QString> lines_;
};

}  // namespace Studio
