// JSON reader: a recursive-descent parser over the UTF-8 text.
#include "engine/json.h"
#include "engine/json_reader.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <unordered_map>

namespace Engine {

// Looks up and sets object members by a linear scan in stored order, converts decimal text to
// doubles, and runs a JsonReader over a whole text to build a Json tree. parseJson returns either
// the finished tree or the reader's error with its offset. The reader's number scanner comes back
// to decimalToDouble for numbers with an exponent or more than 15 digits.
const Json* Json::find(std::string_view key) const {
    if (!isObject()) return nullptr;
    for (const auto& [k, v] : asObject())
        if (k == key) return &v;
    return nullptr;
}

void Json::set(std::string_view key, Json value) {
    auto& members = asObject();
    for (auto& [k, v] : members)
        if (k == key) {
            v = std::move(value);
            return;
        }
    members.emplace_back(std::string(key), std::move(value));
}

double decimalToDouble(std::string_view text) {
    bool negative = !text.empty() && text[0] == '-';
    std::string_view body = negative ? text.substr(1) : text;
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
        // "0.001e400" has one integer digit and three leading zeros, so 1 - 3 + 400 is positive
        // and gives infinity; "1e-400" gives 1 - 0 - 400, hence zero.
        value = intDigits - place + exponent > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

std::variant<Json, JsonError> parseJson(std::string_view text) {
    JsonReader reader(text);
    Json out;
    if (!reader.parseDocument(out)) return reader.error();
    return out;
}

}  // namespace Engine
