// The Publish dialog: a title and a description for the open game, Cancel
// and Publish, and a message line for advice, progress and errors.
#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;

namespace Studio {

class PublishDialog : public QWidget {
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

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent*) override;

private:
    QWidget* card_;
};

}  // namespace Studio
