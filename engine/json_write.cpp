// JSON writer: the output of JSON.stringify without indentation.
#include "engine/json.h"
#include "engine/float_text.h"
#include "engine/json_number.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace Engine {

// Special values and the sign are dealt with first, because shortestDigits needs a finite,
// non-zero magnitude. After that, the digit count k and the decimal exponent n alone choose
// between the four layouts.
std::string numberToText(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Negative zero compares equal to zero, so it loses its sign here.
    if (value == 0) return "0";
    std::string out;
    if (value < 0) {
        out += '-';
        value = -value;
    }
    std::string digits;
    int n = 0;
    shortestDigits(value, digits, n);
    int k = int(digits.size());
    if (k <= n && n <= 21) {
        out += digits;
        // Whole numbers are padded up to the units place: 1e20 has k = 1 and n = 21, so twenty
        // zeros follow the "1".
        out.append(size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        // The point falls inside the digits: "12345" with n = 4 becomes "1234.5".
        out.append(digits, 0, size_t(n));
        out += '.';
        out.append(digits, size_t(n), std::string::npos);
    } else if (-6 < n && n <= 0) {
        out += "0.";
        // 0.00012 has digits "12" and n = -3, so three zeros go between the point and the digits.
        out.append(size_t(-n), '0');
        out += digits;
    } else {
        // Exponent form starts at 1e21 (n = 22) and, for small values, below 1e-6: 1.5e-7 has n =
        // -6 and comes out as "1.5e-7".
        out += digits[0];
        if (k > 1) {
            out += '.';
            out.append(digits, 1, std::string::npos);
        }
        out += 'e';
        out += n - 1 >= 0 ? '+' : '-';
        out += std::to_string(std::abs(n - 1));
    }
    return out;
}

char* formatRareNumber(double value, char* buf) {
    if (!std::isfinite(value)) return std::copy_n("null", 4, buf);
    // In this range JavaScript writes the shortest round-trip digits in
    // plain decimal notation, which is what to_chars gives in fixed format
    // (below 1e15 every integer digit is significant, so nothing is padded).
#if !TAMBERLY_OWN_FLOAT_TEXT
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-6 && magnitude < 1e15) {
        auto [end, ec] = std::to_chars(buf, buf + JSON_NUMBER_MAX, value, std::chars_format::fixed);
        if (ec == std::errc()) return end;
    }
#endif
    std::string text = numberToText(value);
    return std::copy(text.begin(), text.end(), buf);
}

void writeJsonNumber(double value, std::string& out) {
    char buf[JSON_NUMBER_MAX];
    out.append(buf, formatJsonNumber(value, buf));
}

void writeJsonString(std::string_view text, std::string& out) {
    static constexpr char HEX[] = "0123456789abcdef";
    out += '"';
    // Start of the stretch not yet copied. Bytes that need no escape are only passed over, then
    // appended in one go before the next escape or after the loop.
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        uint8_t c = uint8_t(text[i]);
        const char* esc = nullptr;
        switch (c) {
        case '"': esc = "\\\""; break;
        case '\\': esc = "\\\\"; break;
        case '\b': esc = "\\b"; break;
        case '\f': esc = "\\f"; break;
        case '\n': esc = "\\n"; break;
        case '\r': esc = "\\r"; break;
        case '\t': esc = "\\t"; break;
        default: break;
        }
        if (esc) {
            out.append(text.data() + run, i - run);
            out += esc;
            run = i + 1;
        } else if (c < 0x20) {
            out.append(text.data() + run, i - run);
            out += "\\u00";
            out += HEX[c >> 4];
            out += HEX[c & 15];
            run = i + 1;
        } else if (c == 0xED && i + 2 < text.size() && (uint8_t(text[i + 1]) & 0xE0) == 0xA0) {
            // A lone surrogate kept in generalized UTF-8: JSON.stringify
            // writes it as a \u escape.
            uint32_t cp = 0xD000 | ((uint8_t(text[i + 1]) & 0x3F) << 6) | (uint8_t(text[i + 2]) & 0x3F);
            out.append(text.data() + run, i - run);
            out += "\\u";
            out += HEX[(cp >> 12) & 15];
            out += HEX[(cp >> 8) & 15];
            out += HEX[(cp >> 4) & 15];
            out += HEX[cp & 15];
            // Together with the loop's own increment this passes all three bytes, and the next run
            // starts right after them.
            i += 2;
            run = i + 1;
        }
    }
    out.append(text.data() + run, text.size() - run);
    out += '"';
}

// Appends to the caller's string and recurses into arrays and objects, so stack use grows with the
// nesting of the value.
void writeJson(const Json& value, std::string& out) {
    switch (value.type()) {
    case Json::Type::Null: out += "null"; break;
    case Json::Type::Bool: out += value.asBool() ? "true" : "false"; break;
    case Json::Type::Number: writeJsonNumber(value.asNumber(), out); break;
    case Json::Type::String: writeJsonString(value.asString(), out); break;
    case Json::Type::Array: {
        out += '[';
        bool first = true;
        for (const auto& item : value.asArray()) {
            // The comma goes before an item rather than after it, which leaves no trailing comma
            // and makes an empty array "[]".
            if (!first) out += ',';
            first = false;
            writeJson(item, out);
        }
        out += ']';
        break;
    }
    case Json::Type::Object: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.asObject()) {
            if (!first) out += ',';
            first = false;
            // Keys need the same escaping as string values, since they may hold quotes or control
            // characters.
            writeJsonString(key, out);
            out += ':';
            writeJson(item, out);
        }
        out += '}';
        break;
    }
    }
}

std::string writeJson(const Json& value) {
    std::string out;
    writeJson(value, out);
    return out;
}

}  // namespace Engine
