// JSON reader: a recursive-descent parser over the UTF-8 text.
#include "engine/json.h"
#include "engine/float_text.h"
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
    const bool negative = !text.empty() && text[0] == '-';
    const double value = decimalValue(negative ? text.substr(1) : text);
    return negative ? -value : value;
}

std::variant<Json, JsonError> parseJson(std::string_view text) {
    JsonReader reader(text);
    Json out;
    if (!reader.parseDocument(out)) return reader.error();
    return out;
}

}  // namespace Engine
