// Labels that show their text as it is. Names, titles, descriptions and
// messages come from users, maps and the server; a label left to guess
// (Qt::AutoText) would render "<i>" as italics or load an "<img src>".
#pragma once

#include <QLabel>

namespace Studio {

inline QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

inline QLabel* plainLabel(QWidget* parent) { return plainLabel(QString(), parent); }

}  // namespace Studio
