// The studio's shared ways of speaking to the user, laid over the whole
// window: the toast (one message line that fades out 2200 ms after the
// latest call and never takes the mouse), the ask dialog (Cancel or a
// danger button, no other way out) and pop-up menus (placed inside the
// window, closed by any press outside them).
#pragma once

#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

class QPropertyAnimation;
class QPushButton;
class QGraphicsOpacityEffect;

namespace Studio {

class Toast : public QLabel {
    Q_OBJECT
public:
    static constexpr int SHOW_MS = 2200;
    static constexpr int FADE_MS = 200;

    explicit Toast(QWidget* window);
    void showMessage(const QString& text);
    bool isShowing() const { return showing_; }
    // Centred, 40 px above the bottom of the window as it is now.
    void place();

private:
    void fadeTo(double opacity);

    QTimer hideTimer_;
    QGraphicsOpacityEffect* opacity_;
    QPropertyAnimation* fade_;
    bool showing_ = false;
};

// A dialog: a veil over the whole window (35 % black, swallowing presses)
// with a card centred on it, 340 px wide or 92 % of the window.
class Dialog : public QWidget {
    Q_OBJECT
public:
    explicit Dialog(QWidget* window);
    QFrame* card() const { return card_; }
    void setCardWidth(int width) { cardWidth_ = width; }
    // The card takes the size of what it holds now (rows added or shown
    // since it was placed), centred again.
    void fitCard();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* event) override;  // a press on the veil does nothing
    void resizeEvent(QResizeEvent*) override;
    void keyPressEvent(QKeyEvent* event) override;      // Escape: escaped()
    // Escape was pressed in the dialog: as its Cancel, where it has one.
    virtual void escaped() {}

private:
    QFrame* card_;
    int cardWidth_ = 340;
};

// The ask dialog: a title, a text, Cancel and a danger button; answers once
// through `done`. With a second choice (`otherText`), that choice sits
// between the two and the yes button is the safe one, drawn as primary;
// `other` runs when it is chosen, and `done` is not called then.
class AskDialog : public Dialog {
    Q_OBJECT
public:
    AskDialog(QWidget* window, const QString& title, const QString& text, const QString& yesText,
              std::function<void(bool)> done, const QString& otherText = {}, std::function<void()> other = {});

    QPushButton* yesButton() const { return yes_; }
    QPushButton* cancelButton() const { return cancel_; }
    QPushButton* otherButton() const { return other_; }  // none without a second choice

protected:
    void escaped() override { answer(false); }

private:
    void answer(bool yes);

    QPushButton* yes_;
    QPushButton* cancel_;
    QPushButton* other_ = nullptr;
    std::function<void(bool)> done_;
    std::function<void()> otherDone_;
};

struct MenuItem {
    QString label;
    QString key;  // key hint shown on the right
    bool disabled = false;
    std::function<void()> run;
    bool separator = false;

    static MenuItem rule() { return {{}, {}, false, {}, true}; }
};

class PopupMenu : public QFrame {
    Q_OBJECT
public:
    // Builds the menu and places its top-left corner at (x, y) in the
    // window, moved left or up to end 4 px inside the window's edges.
    PopupMenu(QWidget* window, int x, int y, const std::vector<MenuItem>& items);
    ~PopupMenu() override;

    QPushButton* entry(const QString& label) const;

signals:
    void closeRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // A press on the menu itself (a separator, the padding) stays here: it
    // must not travel on to the window, where it would count as outside.
    void mousePressEvent(QMouseEvent* event) override;
};

}  // namespace Studio
