// Numbers as the JSON writer writes them, inline for writers that write many
// of them (whole maps). Internal to the engine.
#pragma once

#include "engine/json.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Engine {

// Numbers that are neither whole nor in thousandths (or not finite), written
// out of line.
char* formatRareNumber(double value, char* buf);

// ".xyz" for each number of thousandths, trailing zeros left out, and its
// length.
struct Thousandths {
    char text[4];
    uint8_t length;
};
inline constexpr std::array<Thousandths, 1000> THOUSANDTHS = [] {
    std::array<Thousandths, 1000> table{};
    for (int n = 0; n < 1000; ++n) {
        Thousandths& t = table[size_t(n)];
        t.text[0] = '.';
        t.text[1] = char('0' + n / 100);
        t.text[2] = char('0' + n / 10 % 10);
        t.text[3] = char('0' + n % 10);
        t.length = 4;
        while (t.length > 1 && t.text[t.length - 1] == '0') --t.length;
    }
    return table;
}();

// The number as JSON.stringify writes it, into a buffer of at least
// JSON_NUMBER_MAX bytes; returns the end.
[[gnu::always_inline]] inline char* formatJsonNumber(double value, char* buf) {
    const double magnitude = std::fabs(value);
    // Small integers are by far the most common numbers in maps. (The
    // conversions stand in for std::trunc and std::round, which are calls
    // into the maths library on the baseline x86-64 this is built for.)
    if (magnitude < 1e15) {
        const int64_t whole = int64_t(value);
        if (double(whole) == value) return std::to_chars(buf, buf + JSON_NUMBER_MAX, whole).ptr;
    }
    // Coordinates the studio writes are rounded to 3 decimals. When the value
    // is exactly the double nearest to n / 1000, that decimal (at most 15
    // significant digits, so no shorter text reads back as the same double)
    // is the shortest round-trip form.
    if (magnitude < 1e11) {
        // value * 1000 rounded half away from zero (adding 0.5 is exact
        // below 2^52).
        const double scaled = value * 1000;
        const int64_t rounded = int64_t(scaled < 0 ? scaled - 0.5 : scaled + 0.5);
        if (double(rounded) / 1000 == value) {
            const uint64_t n = uint64_t(rounded < 0 ? -rounded : rounded);
            char* at = buf;
            *at = '-';
            at += value < 0;
            const uint64_t whole = n / 1000;
            if (whole < 10) *at++ = char('0' + whole);
            else at = std::to_chars(at, buf + JSON_NUMBER_MAX, whole).ptr;
            // Not a whole number here, so the thousandths are not all zeros.
            const Thousandths& fraction = THOUSANDTHS[n % 1000];
            std::memcpy(at, fraction.text, 4);
            return at + fraction.length;
        }
    }
    return formatRareNumber(value, buf);
}

}  // namespace Engine
