// Counts and times as the studio says them: "1 part", "2 parts", "0 parts";
// "12.34 s".
#pragma once

#include "engine/run_words.h"

#include <QString>

#include <string>

namespace Studio {

inline std::string countText(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
inline std::string partsText(size_t n) { return countText(n, "part", "parts"); }

inline QString secondsText(double seconds) { return QString::fromStdString(Engine::secondsText(seconds)); }

}  // namespace Studio
