// A number of things as the studio says it: "1 part", "2 parts", "0 parts".
#pragma once

#include <string>

namespace Studio {

inline std::string countText(size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}
inline std::string partsText(size_t n) { return countText(n, "part", "parts"); }

}  // namespace Studio
