// Text trimmed of white space of every kind (spaces, tabs, line breaks and
// the like) at both ends, as names, titles and logins are.
#pragma once

#include "engine/value_rules.h"

#include <QString>

namespace Studio {

// The one rule shared with the game server (JavaScript's trim).
inline QString trimmed(const QString& s) {
    QByteArray bytes = s.toUtf8();
    std::string_view kept = Engine::trimSpace(std::string_view(bytes.constData(), size_t(bytes.size())));
    return QString::fromUtf8(kept.data(), qsizetype(kept.size()));
}

}  // namespace Studio
