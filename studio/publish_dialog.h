// The Publish dialog: a title and a description for the open game, Cancel
// and Publish, and a message line for advice, progress and errors.
#pragma once

#include "studio/overlays.h"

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

signals:
    void publishRequested();

};

}  // namespace Studio
