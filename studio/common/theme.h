// The studio's two colour themes, one set of named colours each, and the
// style sheet built from them. Every corner is square; one 13 px font.
#pragma once

#include <QColor>
#include <QString>

namespace Studio {

struct Theme {
    QColor bg, bar, panel, head, border, line, text, muted, hover, on, onb, sel, dark, input, inb;
};

const Theme& lightTheme();
const Theme& darkTheme();
inline const Theme& themeFor(bool dark) { return dark ? darkTheme() : lightTheme(); }

inline const QColor DANGER{0xc0, 0x39, 0x2b};
inline const QColor SKY{0x8f, 0xd3, 0xff};

// The application style sheet for a theme.
QString styleSheet(const Theme& t);

}  // namespace Studio
