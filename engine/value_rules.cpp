/*
 * Turns loosely typed JSON values into numbers, text and colours with JavaScript's conversions.
 * textToNumber trims text and hands it to a radix or a decimal parser; toFiniteNumber uses it for
 * strings and one-element lists and drops whatever is not finite, and num puts the fallback in
 * that gap. colourRule ends in num as well, while textRule goes through jsText and then cutUtf16,
 * so limits count UTF-16 units although the strings are UTF-8. The functions share no state and
 * can be called in any order.
 */
#include "engine/value_rules.h"

#include "engine/map.h"

#include <cmath>
#include <cstdlib>

namespace Engine {

namespace {

// The code point at text[i] (generalized UTF-8, as the JSON reader keeps it)
// and its length in bytes.
uint32_t decodeAt(std::string_view text, size_t i, size_t& length) {
    uint8_t c = uint8_t(text[i]);
    // A byte past the end counts as zero bits, so a sequence cut off by the end of the text is not
    // read out of bounds. The bytes E3 80 80 give 3 << 12 with two zero parts, which is 0x3000.
    auto cont = [&](size_t k) { return i + k < text.size() ? uint32_t(uint8_t(text[i + k]) & 0x3F) : 0u; };
    if (c < 0x80) return length = 1, c;
    if (c < 0xE0) return length = 2, ((c & 0x1F) << 6) | cont(1);
    if (c < 0xF0) return length = 3, ((c & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    return length = 4, ((c & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
}

// JavaScript's StrWhiteSpaceChar: white space and line terminators.
bool isJsSpace(uint32_t cp) {
    switch (cp) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return cp >= 0x2000 && cp <= 0x200A;
    }
}

std::string_view trimJsSpace(std::string_view text) {
    size_t begin = 0;
    while (begin < text.size()) {
        size_t len;
        if (!isJsSpace(decodeAt(text, begin, len))) break;
        begin += len;
    }
    size_t end = text.size();
    while (end > begin) {
        // Step back to the start of the last code point.
        size_t start = end - 1;
        while (start > begin && (uint8_t(text[start]) & 0xC0) == 0x80) --start;
        size_t len;
        if (!isJsSpace(decodeAt(text, start, len))) break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

}  // namespace

std::string_view trimSpace(std::string_view text) { return trimJsSpace(text); }

namespace {

// Adds up in a double, so a long literal loses precision instead of wrapping around. "FF" in radix
// 16 goes 15, then 15 * 16 + 15 = 255. Anything that is not a letter or digit becomes 99, above
// each radix used here, and so gives NaN; that includes a sign.
double radixInteger(std::string_view digits, int radix) {
    if (digits.empty()) return std::nan("");
    double value = 0;
    for (char c : digits) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'z' ? c - 'a' + 10 : c >= 'A' && c <= 'Z' ? c - 'A' + 10 : 99;
        if (d >= radix) return std::nan("");
        value = value * radix + d;
    }
    return value;
}

// Checks the whole grammar itself before decimalToDouble sees the text. "-1.5e3" loses its sign,
// counts one digit in each of the three places, ends exactly at the end of the text and gives
// -1500.
double decimalNumber(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s == "Infinity") return negative ? -INFINITY : INFINITY;
    // StrUnsignedDecimalLiteral: digits [. digits] | . digits, then an exponent.
    size_t i = 0, intDigits = 0, fracDigits = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++intDigits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++fracDigits;
    }
    // One digit on either side of the point is enough: "5." and ".5" pass, "." alone does not.
    if (intDigits + fracDigits == 0) return std::nan("");
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t expDigits = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i, ++expDigits;
        if (expDigits == 0) return std::nan("");
    }
    // Text left over means it was not a number as a whole: "12px" stops at 2 of 4 characters and
    // gives NaN.
    if (i != s.size()) return std::nan("");
    double value = decimalToDouble(s);
    return negative ? -value : value;
}

}  // namespace

double textToNumber(std::string_view text) {
    std::string_view s = trimJsSpace(text);
    if (s.empty()) return 0;
    // A bare "0x" is too short for the prefixes and goes to the decimal parser, which gives NaN
    // because of the leftover x. A signed "-0x10" ends there too, with the same result.
    if (s.size() > 2 && s[0] == '0') {
        switch (s[1]) {
        case 'x': case 'X': return radixInteger(s.substr(2), 16);
        case 'o': case 'O': return radixInteger(s.substr(2), 8);
        case 'b': case 'B': return radixInteger(s.substr(2), 2);
        default: break;
        }
    }
    return decimalNumber(s);
}

std::string jsText(const Json& value) {
    switch (value.type()) {
    case Json::Type::Null: return "null";
    case Json::Type::Bool: return value.asBool() ? "true" : "false";
    case Json::Type::Number: return numberToText(value.asNumber());
    case Json::Type::String: return value.asString();
    case Json::Type::Object: return "[object Object]";
    case Json::Type::Array: {
        // Array.prototype.join: null elements give empty text.
        std::string out;
        bool first = true;
        // Lists inside lists are flattened by the recursion: [1, [2, 3]] gives "1,2,3".
        for (const Json& item : value.asArray()) {
            if (!first) out += ',';
            first = false;
            if (!item.isNull()) out += jsText(item);
        }
        return out;
    }
    }
    return {};
}

std::optional<double> toFiniteNumber(const Json* value) {
    if (!value) return std::nullopt;
    // Starts as NaN so that objects and lists of two or more, which leave it alone, end as nothing
    // at the finite check.
    double n = NAN;
    switch (value->type()) {
    case Json::Type::Number: n = value->asNumber(); break;
    case Json::Type::Null: n = 0; break;
    case Json::Type::Bool: n = value->asBool() ? 1 : 0; break;
    case Json::Type::String: n = textToNumber(value->asString()); break;
    case Json::Type::Object: break;
    case Json::Type::Array: {
        // A single element is read through its text form, not its own type: [[5]] gives 5, but
        // [true] becomes "true", which is no number, although a plain true gives 1.
        const auto& items = value->asArray();
        if (items.empty()) n = 0;
        else if (items.size() == 1) n = items[0].isNull() ? 0 : textToNumber(jsText(items[0]));
        break;
    }
    }
    if (!std::isfinite(n)) return std::nullopt;
    return n;
}

double num(const Json* value, double fallback) {
    if (value && value->isNumber() && std::isfinite(value->asNumber())) return value->asNumber();  // the common case
    return toFiniteNumber(value).value_or(fallback);
}

size_t utf16Length(std::string_view text) {
    size_t units = 0;
    for (char ch : text) {
        uint8_t c = uint8_t(ch);
        // Continuation bytes add nothing, so each character is counted once, at its lead byte.
        if ((c & 0xC0) != 0x80) units += c >= 0xF0 ? 2 : 1;  // 4-byte sequences are surrogate pairs
    }
    return units;
}

std::string_view cutUtf16(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text;  // never more units than bytes
    size_t units = 0, i = 0;
    while (i < text.size()) {
        size_t len;
        decodeAt(text, i, len);
        // With a limit of 2, "a" followed by a 4-byte character keeps only "a": the second would
        // bring the count to 3.
        size_t add = len == 4 ? 2 : 1;
        // A cut never splits a surrogate pair: a character that would
        // straddle the limit is left out whole.
        if (units + add > limit) break;
        units += add;
        i += len;
    }
    return text.substr(0, i);
}

std::string textRule(const Json* value, std::string_view fallback, size_t limit) {
    // These are the values JavaScript treats as false. An empty list is not among them, so it
    // gives its own text, which is empty, and not the fallback.
    if (!value || value->isNull() || (value->isBool() && !value->asBool()) ||
        (value->isNumber() && value->asNumber() == 0) || (value->isString() && value->asString().empty()))
        return std::string(cutUtf16(fallback, limit));
    if (value->isString()) return textRule(value->asString(), fallback, limit);
    return std::string(cutUtf16(jsText(*value), limit));
}

std::string textRule(std::string_view text, std::string_view fallback, size_t limit) {
    return std::string(cutUtf16(text.empty() ? fallback : text, limit));
}

uint32_t colourRule(const Json* value) {
    if (value && value->isString())
        for (const auto& [word, colour] : COLORS)
            if (value->asString() == word) return colour;
    // Text that matches no word may still be a number: "0xff" gives 255, while an unknown word
    // falls back to DEFAULT_COLOR.
    return colourOfNumber(num(value, double(DEFAULT_COLOR)));
}

uint32_t colourOfNumber(double value) {
    constexpr double SPAN = 16777216.0;  // 2^24
    if (value >= 0 && value < SPAN) return uint32_t(value);  // the usual case: truncation alone
    // fmod keeps the sign of its first argument, so negative values are lifted by one span: -1
    // becomes 16777215, which is 0xffffff. The value must be finite, since fmod of an infinity is
    // NaN and has no integer form.
    double n = std::fmod(std::trunc(value), SPAN);
    if (n < 0) n += SPAN;
    return uint32_t(n);
}

}  // namespace Engine
