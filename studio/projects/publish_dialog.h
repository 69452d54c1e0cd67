// The Publish dialog: a title and a description for the open game, Cancel
// and Publish, and a message line for advice, progress and errors. Once
// published it says under which name, and offers the command line friends
// run to play it and the game's web address, each with a Copy button.
#pragma once

#include "studio/common/overlays.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace Studio {

class PublishDialog : public Dialog {
    Q_OBJECT
public:
    explicit PublishDialog(QWidget* window);

    QLineEdit* titleField;
    QLineEdit* descriptionField;
    QPushButton* cancelButton;
    QPushButton* publishButton;
    QLabel* message;
    QLineEdit* playLine;    // read-only; shown once published
    QPushButton* copyButton;
    QLineEdit* webLine;     // the game's page on the server's website, once published
    QPushButton* webCopyButton;
    QLabel* webNote;

    // The game is published as `slug`; `command` plays it. The card widens
    // (to the window's edge at most) so the whole command can be read.
    // `page`: the game's web address (none: no line for it).
    void showPublished(const QString& slug, const QString& command, const QString& page = {});
    // What a friend types in the project's folder, once scripts/run.sh has
    // built it: "build/host/tamberly play --server URL --game SLUG".
    static QString playCommand(const QString& server, const QString& slug);
    // The game's page on the server's website: "http://HOST:PORT/games/SLUG"
    // for a ws:// server, https for wss://; empty for anything else.
    static QString pageAddress(const QString& server, const QString& slug);

signals:
    void publishRequested();

protected:
    void escaped() override;
};

}  // namespace Studio
