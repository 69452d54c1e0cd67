#include "engine/float_text.h"

#include <dragonbox/dragonbox.h>
#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace Engine {

void shortestDigitsOwn(double value, std::string& digits, int& n) {
    const auto decimal = jkj::dragonbox::to_decimal(std::fabs(value));
    digits = std::to_string(decimal.significand);
    n = decimal.exponent + int(digits.size());
}

double decimalValueOwn(std::string_view body) {
    double value = 0;
    fast_float::from_chars(body.data(), body.data() + body.size(), value);
    return value;
}

#if !TAMBERLY_OWN_FLOAT_TEXT

void shortestDigitsLibrary(double value, std::string& digits, int& n) {
    char buf[64];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    (void)ec;
    std::string_view sci(buf, size_t(end - buf));  // "d.ddde+XX"
    const size_t e = sci.find('e');
    digits.clear();
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    int exp10 = 0;
    std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exp10);
    n = exp10 + 1;
}

double decimalValueLibrary(std::string_view body) {
    double value = 0;
    auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // Decide between overflow and underflow by the decimal magnitude:
        // the place of the first non-zero digit plus the exponent.
        size_t e = body.find_first_of("eE");
        std::string_view mantissa = body.substr(0, e);
        long exponent = e == std::string_view::npos ? 0 : std::strtol(std::string(body.substr(e + 1)).c_str(), nullptr, 10);
        size_t point = mantissa.find('.');
        long intDigits = long(point == std::string_view::npos ? mantissa.size() : point);
        long place = 0;
        for (char c : mantissa) {
            if (c == '.') continue;
            if (c != '0') break;
            ++place;
        }
        value = intDigits - place + exponent > 0 ? HUGE_VAL : 0.0;
    }
    return value;
}

#endif

}  // namespace Engine
