#include "studio/common/theme.h"

namespace Studio {

const Theme& lightTheme() {
    static const Theme t{QColor("#e9e9e9"), QColor("#ffffff"), QColor("#f7f7f7"), QColor("#ececec"), QColor("#d4d4d4"),
                         QColor("#e3e3e3"), QColor("#1e1e1e"), QColor("#777777"), QColor("#e3f3e8"), QColor("#d2ecd9"),
                         QColor("#8fcca2"), QColor("#4fab6e"), QColor("#3d8555"), QColor("#ffffff"), QColor("#c8c8c8")};
    return t;
}

const Theme& darkTheme() {
    static const Theme t{QColor("#1f1f1f"), QColor("#2b2b2b"), QColor("#252526"), QColor("#2f2f30"), QColor("#3c3c3c"),
                         QColor("#333333"), QColor("#e4e4e4"), QColor("#9a9a9a"), QColor("#2d4535"), QColor("#2f5a3c"),
                         QColor("#4f8f63"), QColor("#4fab6e"), QColor("#3d8555"), QColor("#1c1c1c"), QColor("#4a4a4a")};
    return t;
}

QString styleSheet(const Theme& t) {
    auto c = [](const QColor& color) { return color.name(); };
    QString s;
    s += QString("* { font-family: 'Segoe UI', 'DejaVu Sans', sans-serif; font-size: 13px; color: %1; }\n").arg(c(t.text));
    s += QString("QWidget#shell, QWidget#screen, QScrollArea#screenScroll, QWidget#screenBody { background: %1; }\n").arg(c(t.bg));
    s += QString("QWidget#topBar, QWidget#ribbon, QWidget#statusBar, QWidget#homeHeader, QFrame#card, QFrame#dialogCard,"
                 " QFrame#menu { background: %1; }\n").arg(c(t.bar));
    s += QString("QWidget#topBar { border-bottom: 1px solid %1; }\n").arg(c(t.border));
    s += QString("QWidget#ribbon { border-bottom: 1px solid %1; }\n").arg(c(t.border));
    s += QString("QWidget#statusBar { border-top: 1px solid %1; }\n").arg(c(t.border));
    s += QString("QWidget#statusBar QLabel { color: %1; font-size: 12px; }\n").arg(c(t.muted));
    s += QString("QWidget#homeHeader { border-bottom: 1px solid %1; }\n").arg(c(t.border));
    s += QString("QFrame#card, QFrame#dialogCard { border: 1px solid %1; border-radius: 0; }\n").arg(c(t.border));
    s += QString("QFrame#projectCard { background: %1; border: 1px solid %2; }\n").arg(c(t.bar), c(t.border));
    s += QString("QFrame#projectCard:hover { border-color: %1; }\n").arg(c(t.sel));
    s += QString("QLabel#cardTitle { font-size: 18px; }\nQLabel#dialogTitle { font-size: 15px; }\n");
    s += QString("QLabel#homeTitle { font-weight: bold; font-size: 15px; }\n");
    s += QString("QLabel#listHeading { font-size: 14px; }\n");
    s += QString("QLabel#note, QLabel#cardLine, QLabel#message { color: %1; }\n").arg(c(t.muted));
    s += QString("QLabel#cardName { font-weight: bold; }\n");
    s += QString("QWidget#rightColumn { background: %1; border-left: 1px solid %2; }\n").arg(c(t.panel), c(t.border));
    s += QString("QLabel#panelHeader { background: %1; border-bottom: 1px solid %2; padding: 5px 8px; font-weight: 600; }\n")
             .arg(c(t.head), c(t.border));
    s += QString("QFrame#panelDivider { background: %1; }\n").arg(c(t.border));
    s += QString("QWidget#panelBody, QWidget#panelViewport { background: %1; }\n").arg(c(t.panel));
    s += QString("QWidget#propCell { border-bottom: 1px solid %1; }\n").arg(c(t.line));
    s += QString("QWidget#testBanner { background: %1; border: 1px solid %2; }\n").arg(c(t.bar), c(t.border));
    s += QString("QLabel#propKey, QLabel#propNone { color: %1; }\n").arg(c(t.muted));
    // Buttons: plain, primary, danger, top bar, tool.
    s += QString("QPushButton { border: 1px solid %1; background: %2; padding: 6px 14px; border-radius: 0; }\n")
             .arg(c(t.inb), c(t.panel));
    s += QString("QPushButton:hover { background: %1; }\n").arg(c(t.hover));
    s += QString("QPushButton[kind=\"primary\"], QPushButton[kind=\"primary\"]:hover { background: %1; border-color: %1; color: #ffffff; }\n")
             .arg(c(t.sel));
    s += QString("QPushButton[kind=\"danger\"], QPushButton[kind=\"danger\"]:hover { background: #c0392b; border-color: #c0392b; color: #ffffff; }\n");
    s += QString("QPushButton[kind=\"bar\"] { border: none; background: transparent; padding: 5px 10px; }\n");
    s += QString("QPushButton[kind=\"bar\"]:hover { background: %1; }\n").arg(c(t.hover));
    s += QString("QPushButton#testButton, QPushButton#testButton:hover { background: %1; color: #ffffff; border: none; padding: 5px 10px; }\n")
             .arg(c(t.dark));
    s += QString("QPushButton#publishButton, QPushButton#publishButton:hover { background: %1; color: #ffffff; border: none; padding: 5px 10px; margin-left: 2px; }\n")
             .arg(c(t.sel));
    s += QString("QToolButton#tool { border: 1px solid transparent; background: transparent; font-size: 12px; border-radius: 0; }\n");
    s += QString("QToolButton#tool:hover { background: %1; }\n").arg(c(t.hover));
    s += QString("QToolButton#tool:checked { background: %1; border-color: %2; }\n").arg(c(t.on), c(t.onb));
    s += QString("QWidget#ribbonGroup { border-right: 1px solid %1; }\n").arg(c(t.border));
    s += QString("QWidget#ribbonFields QLabel { font-size: 12px; }\n");
    // Fields.
    s += QString("QLineEdit, QDoubleSpinBox { background: %1; border: 1px solid %2; padding: 2px 4px; border-radius: 0;"
                 " selection-background-color: %3; }\n").arg(c(t.input), c(t.inb), c(t.sel));
    s += QString("QComboBox { background: %1; border: 1px solid %2; padding: 2px 4px; border-radius: 0; color: %3; }\n"
                 "QComboBox QAbstractItemView { background: %1; color: %3; selection-background-color: %4; }\n")
             .arg(c(t.input), c(t.inb), c(t.text), c(t.sel));
    s += QString("QLineEdit#gameName { border: 1px solid transparent; background: transparent; padding: 3px 6px; }\n");
    s += QString("QLineEdit#gameName:hover, QLineEdit#gameName:focus { border: 1px solid %1; background: %2; }\n")
             .arg(c(t.inb), c(t.input));
    // Menus.
    s += QString("QFrame#menu { border: 1px solid %1; }\n").arg(c(t.border));
    s += QString("QPushButton[kind=\"menuEntry\"] { border: none; background: transparent; padding: 5px 12px; text-align: left; }\n");
    s += QString("QPushButton[kind=\"menuEntry\"]:hover { background: %1; }\n").arg(c(t.hover));
    s += QString("QPushButton[kind=\"menuEntry\"]:disabled { color: %1; background: transparent; }\n").arg(c(t.muted));
    s += QString("QLabel#keyHint { color: %1; }\n").arg(c(t.muted));
    s += QString("QFrame#menuSeparator { background: %1; }\n").arg(c(t.line));
    s += QString("QPushButton#cardDelete { border: none; background: transparent; color: %1; padding: 2px 6px; }\n").arg(c(t.muted));
    s += QString("QPushButton#cardDelete:hover { color: #c0392b; background: transparent; }\n");
    s += QString("QScrollArea { border: none; }\nQToolTip { color: %1; background: %2; border: 1px solid %3; }\n")
             .arg(c(t.text), c(t.bar), c(t.border));
    return s;
}

}  // namespace Studio
