// How loosely typed JSON values are read as numbers, names and colours, with
// the conversions a JavaScript engine applies (Number(v), String(v)). Every
// field of a map goes through one of these rules when it is normalized.
#pragma once

#include "engine/json.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Engine {

// Numeric conversion of a value, or nothing when it "does not count": a
// missing value (nullptr), an object, a list of two or more, text that is not
// a number, or anything converting to a non-finite number.
std::optional<double> toFiniteNumber(const Json* value);

// The number rule: the value's finite numeric conversion, else `fallback`.
double num(const Json* value, double fallback);

// The text rule: missing, null, false, 0 and "" give `fallback`; text is kept;
// numbers and true become their text form; the result is cut to `limit`
// UTF-16 code units.
std::string textRule(const Json* value, std::string_view fallback, size_t limit);
// The same for a value that is text.
std::string textRule(std::string_view text, std::string_view fallback, size_t limit);

// The colour rule: a COLORS word gives its colour; anything else is read by
// the number rule (default 0xa3a2a5), truncated, and reduced modulo 2^24.
uint32_t colourRule(const Json* value);
// The same for a value that is a finite number.
uint32_t colourOfNumber(double value);

// JavaScript's String(v) of a JSON value ("1,2" for [1, 2], "" for null
// inside a list, "[object Object]" for an object).
std::string jsText(const Json& value);

// Length of UTF-8 text in UTF-16 code units.
size_t utf16Length(std::string_view text);
// The longest prefix of at most `limit` UTF-16 code units.
std::string_view cutUtf16(std::string_view text, size_t limit);

// Text without white space and line terminators at either end, as
// JavaScript's String.prototype.trim gives it (U+00A0, U+3000, U+FEFF...).
std::string_view trimSpace(std::string_view text);

// JavaScript's Number(text) for a string: white space trimmed, "" is 0,
// decimal, 0x/0o/0b integers; NaN when it does not read as a number.
double textToNumber(std::string_view text);

}  // namespace Engine
