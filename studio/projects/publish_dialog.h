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

    // The game is published as `slug`; `command` plays it.
    void showPublished(const QString& slug, const QString& command);

signals:
    void publishRequested();

};

}  // namespace Studio
