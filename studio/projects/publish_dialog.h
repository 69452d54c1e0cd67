// The Publish dialog: a title and a description for the open game, Cancel
// and Publish, and a message line for advice, progress and errors. Once
// published it says under which name, and offers the command line friends
// run to play it, with a Copy button.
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

    // The game is published as `slug`; `command` plays it. The card widens
    // (to the window's edge at most) so the whole command can be read.
    void showPublished(const QString& slug, const QString& command);
    // What a friend types in the project's folder, once scripts/run.sh has
    // built it: "build/host/tamberly play --server URL --game SLUG".
    static QString playCommand(const QString& server, const QString& slug);

signals:
    void publishRequested();

protected:
    void escaped() override;
};

}  // namespace Studio
