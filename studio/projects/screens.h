// The two full-window screens over the editor: the login card and the home
// screen with the user's games. Both scroll vertically when taller than the
// window. They build and theme widgets; the shell wires their actions.
#pragma once

#include <QFrame>
#include <QScrollArea>

#include <functional>
#include <vector>

class QGridLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;

namespace Studio {

class LoginScreen : public QScrollArea {
    Q_OBJECT
public:
    explicit LoginScreen(QWidget* parent = nullptr);

    static constexpr const char* FIRST_MESSAGE = "No account yet? Sign up on the website first.";

    QLineEdit* nameField;
    QLineEdit* passwordField;
    QPushButton* loginButton;
    QLabel* message;
};

// One game card: a bold name and muted lines; local cards have a delete
// button shown while the pointer is over the card.
class GameCard : public QFrame {
    Q_OBJECT
public:
    GameCard(const QString& name, const QStringList& lines, bool deletable, QWidget* parent = nullptr);
    QPushButton* deleteButton = nullptr;
    // A picture of the game above its name.
    void setPicture(const QImage& picture);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
};

// Cards in as many columns of at least 200 px as fit, 10 px apart.
class CardGrid : public QWidget {
    Q_OBJECT
public:
    explicit CardGrid(QWidget* parent = nullptr);
    void setCards(std::vector<QWidget*> cards);
    const std::vector<QWidget*>& cards() const { return cards_; }
    int columns() const { return columns_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void relayout(int width);

    QGridLayout* grid_;
    std::vector<QWidget*> cards_;
    int columns_ = 0;
};

class HomeScreen : public QScrollArea {
    Q_OBJECT
public:
    explicit HomeScreen(QWidget* parent = nullptr);

    QLabel* userText;
    QPushButton* themeButton;
    QPushButton* logoutButton;
    QPushButton* newGameButton;
    QPushButton* openFileButton;
    CardGrid* localGrid;
    QLabel* emptyNote;
    QLabel* publishedNote;
    CardGrid* publishedGrid;
    // One button a shipped example map; the studio adds them.
    QWidget* examples;
};

}  // namespace Studio
