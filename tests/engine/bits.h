// A double's bits in hex, as the tests that record them across builds
// write them.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

inline std::string hexBits(double x) {
    uint64_t bits = 0;
    std::memcpy(&bits, &x, sizeof bits);
    char text[20];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(bits));
    return text;
}
