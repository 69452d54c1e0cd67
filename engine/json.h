// A JSON value with the semantics of a JavaScript engine's JSON.
//
// Maps, stores, game files and server messages are JSON that other programs
// wrote and will read, so reading and writing here behave as JSON.parse and
// JSON.stringify do:
// - objects keep their keys in insertion order; a repeated key keeps the place
//   of its first occurrence and the value of its last;
// - numbers are doubles; a number too large for a double reads as +/-infinity
//   (and is written back as null, as JavaScript writes Infinity);
// - strings are UTF-8; a lone UTF-16 surrogate from a "\udXXX" escape is kept
//   in its generalized UTF-8 form so that it is written back as the same escape.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace Engine {

class Json {
public:
    using Array = std::vector<Json>;
    using Member = std::pair<std::string, Json>;
    using Object = std::vector<Member>;
    enum class Type { Null, Bool, Number, String, Array, Object };

    Json() = default;
    Json(std::nullptr_t) {}
    Json(bool b) : value_(b) {}
    Json(double d) : value_(d) {}
    Json(int i) : value_(double(i)) {}
    Json(int64_t i) : value_(double(i)) {}
    Json(uint32_t i) : value_(double(i)) {}
    Json(const char* s) : value_(std::string(s)) {}
    Json(std::string s) : value_(std::move(s)) {}
    Json(std::string_view s) : value_(std::string(s)) {}
    Json(Array a) : value_(std::move(a)) {}
    Json(Object o) : value_(std::move(o)) {}

    static Json array() { return Json(Array{}); }
    static Json object() { return Json(Object{}); }

    Type type() const { return Type(value_.index()); }
    bool isNull() const { return type() == Type::Null; }
    bool isBool() const { return type() == Type::Bool; }
    bool isNumber() const { return type() == Type::Number; }
    bool isString() const { return type() == Type::String; }
    bool isArray() const { return type() == Type::Array; }
    bool isObject() const { return type() == Type::Object; }

    // Accessors for a known type; calling one for another type is a bug.
    bool asBool() const { return std::get<bool>(value_); }
    double asNumber() const { return std::get<double>(value_); }
    const std::string& asString() const { return std::get<std::string>(value_); }
    const Array& asArray() const { return std::get<Array>(value_); }
    Array& asArray() { return std::get<Array>(value_); }
    const Object& asObject() const { return std::get<Object>(value_); }
    Object& asObject() { return std::get<Object>(value_); }

    // The member with this key, or nullptr when this is not an object or the
    // key is missing.
    const Json* find(std::string_view key) const;
    // Sets a member of an object: replaces the value in place when the key
    // exists, else appends it.
    void set(std::string_view key, Json value);
    // Appends to an array.
    void push(Json value) { asArray().push_back(std::move(value)); }

    bool operator==(const Json& other) const = default;

private:
    std::variant<std::nullptr_t, bool, double, std::string, Array, Object> value_;
};

struct JsonError {
    std::string message;  // "Unexpected token } at position 12" and the like
    size_t offset = 0;    // byte offset into the text
};

// Reads one JSON text. Any valid JSON is accepted (leading and trailing white
// space included); anything else gives an error naming the byte offset.
std::variant<Json, JsonError> parseJson(std::string_view text);

// Writes a value as JSON.stringify does without indentation.
std::string writeJson(const Json& value);
void writeJson(const Json& value, std::string& out);

// Number and string pieces of the writer, shared by writers of plain structs.
void writeJsonNumber(double value, std::string& out);
// The most bytes a number takes (see formatJsonNumber in json_number.h).
inline constexpr size_t JSON_NUMBER_MAX = 48;
void writeJsonString(std::string_view text, std::string& out);
// A decimal number ("-12.5e3", "5.", ".5"), correctly rounded and independent
// of the C locale; too large gives +/-infinity and too small gives zero.
double decimalToDouble(std::string_view text);
// A number as JavaScript's String(n) writes it: shortest round-trip digits,
// "Infinity", "-Infinity", "NaN", and 0 for negative zero.
std::string numberToText(double value);

}  // namespace Engine
