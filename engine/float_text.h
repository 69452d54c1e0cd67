// Doubles to and from decimal text, two ways: through the C++ library's
// <charconv>, and through the header-only fast_float (correctly rounded
// reading) and dragonbox (shortest round-trip digits) for toolchains whose
// library lacks floating-point charconv, as the browser build's does. The two
// give the same doubles and the same digits (tests/engine check it); a build
// defining TAMBERLY_OWN_FLOAT_TEXT uses the second and has no first.
#pragma once

#include <string>
#include <string_view>

namespace Engine {

// The shortest round-trip digits of a finite |value| > 0 and the decimal
// exponent n such that |value| = 0.d1d2d3... x 10^n.
void shortestDigitsOwn(double value, std::string& digits, int& n);
// The nearest double to the unsigned decimal `body` (digits, an optional
// fraction and exponent, as a JSON number has them); infinity past the
// largest double and 0 below the smallest.
double decimalValueOwn(std::string_view body);
#if !TAMBERLY_OWN_FLOAT_TEXT
void shortestDigitsLibrary(double value, std::string& digits, int& n);
double decimalValueLibrary(std::string_view body);
#endif

inline void shortestDigits(double value, std::string& digits, int& n) {
#if TAMBERLY_OWN_FLOAT_TEXT
    shortestDigitsOwn(value, digits, n);
#else
    shortestDigitsLibrary(value, digits, n);
#endif
}

inline double decimalValue(std::string_view body) {
#if TAMBERLY_OWN_FLOAT_TEXT
    return decimalValueOwn(body);
#else
    return decimalValueLibrary(body);
#endif
}

}  // namespace Engine
