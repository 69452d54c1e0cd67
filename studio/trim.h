// Text trimmed of white space of every kind (spaces, tabs, line breaks and
// the like) at both ends, as names, titles and logins are.
#pragma once

#include <QString>

namespace Studio {

inline QString trimmed(const QString& s) {
    qsizetype begin = 0, end = s.size();
    while (begin < end && s.at(begin).isSpace()) ++begin;
    while (end > begin && s.at(end - 1).isSpace()) --end;
    return s.mid(begin, end - begin);
}

}  // namespace Studio
