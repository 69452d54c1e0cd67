/*
 * Checks how loosely typed JSON values become numbers, texts and colours, and how UTF-8 text is
 * measured in UTF-16 units. The three conversion tests walk a table: each row's JSON is parsed
 * into a local holder, and the rule under test gets a pointer to it, or null for an absent field.
 * Parsing real JSON text keeps escapes and overflowing numbers part of what is tested.
 */
#include "engine/map.h"
#include "engine/value_rules.h"

#include <gtest/gtest.h>

#include <cmath>

using Engine::Json;

namespace {

// std::get throws if parsing gave anything but a Json, so a malformed row fails its test instead
// of comparing a default.
Json parse(std::string_view text) { return std::get<Json>(Engine::parseJson(text)); }

// Each case is a JSON value; "missing" stands for an absent field.
const Json* valueOf(const char* json, Json& holder) {
    // Tested before parsing, since the bare word is not JSON. Absent and null must stay apart: the
    // number rule gives its fallback for one and 0 for the other.
    if (std::string_view(json) == "missing") return nullptr;
    holder = parse(json);
    return &holder;
}

// The fallback is 7, so 7 mostly means "rejected". Infinity is rejected too, while 1e-400
// underflows to an accepted 0. Arrays go through their text: [null] becomes "" and so 0, but
// [true] becomes "true" and is rejected.
TEST(NumberRule, ConvertsAsJavaScriptsNumberDoes) {
    const std::pair<const char*, double> cases[] = {
        {"5", 5},
        {"-2.5", -2.5},
        {"1e400", 7},  // too large for a double: does not count
        {"true", 1},
        {"false", 0},
        {"null", 0},
        {"missing", 7},
        {"\"\"", 0},
        {"\" \\t\\n\\r\\u000b\\f\\u00a0\\u2028\\u3000\\ufeff \"", 0},
        {"\"  12.5  \"", 12.5},
        {"\"\\u00a0 7 \\u2003\"", 7},
        {"\"+.5e1\"", 5},
        {"\"5.\"", 5},
        {"\".\"", 7},
        {"\"-0x10\"", 7},
        {"\"0x1F\"", 31},
        {"\"0XfF\"", 255},
        {"\"0o17\"", 15},
        {"\"0b101\"", 5},
        {"\"0b102\"", 7},
        {"\"0x\"", 7},
        {"\"Infinity\"", 7},
        {"\"-Infinity\"", 7},
        {"\"1e400\"", 7},
        {"\"1e-400\"", 0},
        {"\"1_000\"", 7},
        {"\"12px\"", 7},
        {"\"abc\"", 7},
        {"[]", 0},
        {"[null]", 0},
        {"[\" 4 \"]", 4},
        {"[[3]]", 3},
        {"[true]", 7},
        {"[1e400]", 7},
        {"[1,2]", 7},
        {"{}", 7},
        {"{\"a\":1}", 7},
    };
    for (const auto& [json, expected] : cases) {
        Json holder;
        EXPECT_EQ(Engine::num(valueOf(json, holder), 7), expected) << json;
    }
}

// Falsy values give the fallback, yet an empty array is truthy and gives empty text.
TEST(TextRule, DefaultsConversionsAndCuts) {
    const std::tuple<const char*, const char*, size_t> cases[] = {
        {"missing", "Part", 40},
        {"null", "Part", 40},
        {"false", "Part", 40},
        {"0", "Part", 40},
        {"-0", "Part", 40},
        {"\"\"", "Part", 40},
        {"\"Tower\"", "Tower", 40},
        {"\"  spaced  \"", "  spaced  ", 40},
        {"1.5", "1.5", 40},
        {"1e21", "1e+21", 40},
        {"1e400", "Infinity", 40},
        {"true", "true", 40},
        {"[1,[2,null],\"x\"]", "1,2,,x", 40},
        {"[]", "", 40},
        {"{}", "[object Object]", 40},
        {"\"abcdef\"", "abc", 3},
        // A surrogate pair counts two units and is never split.
        {"\"ab\\ud83d\\ude00c\"", "ab\xf0\x9f\x98\x80", 4},
        {"\"ab\\ud83d\\ude00c\"", "ab", 3},
        {"\"\\u00e9\\u00e9\\u00e9\"", "\xc3\xa9\xc3\xa9", 2},
    };
    for (const auto& [json, expected, limit] : cases) {
        Json holder;
        EXPECT_EQ(Engine::textRule(valueOf(json, holder), "Part", limit), expected) << json;
    }
}

// Numbers drop their fraction, then wrap modulo 2^24: -1.9 becomes -1, then 0xffffff. 1e20 exceeds
// 64-bit integers, so a plain integer cast would not do.
TEST(ColourRule, WordsNumbersAndText) {
    const std::pair<const char*, uint32_t> cases[] = {
        {"\"red\"", 0xd01012},
        {"\"black\"", 0x2a2a2a},
        {"\"Red\"", 0xa3a2a5},
        {"\"#ff0000\"", 0xa3a2a5},
        {"\"0xff0000\"", 0xff0000},
        {"\" 255 \"", 255},
        {"-1", 0xffffff},
        {"16777216", 0},
        {"16777217.9", 1},
        {"1.9", 1},
        {"-1.9", 0xffffff},
        {"-16777216", 0},
        {"1e20", 1048576u},  // 1e20 mod 2^24
        {"null", 0x000000},
        {"missing", 0xa3a2a5},
        {"true", 1},
        {"{}", 0xa3a2a5},
        {"1e400", 0xa3a2a5},
    };
    for (const auto& [json, expected] : cases) {
        Json holder;
        EXPECT_EQ(Engine::colourRule(valueOf(json, holder)), expected) << json;
    }
}

// The second text has five bytes but two units.
TEST(Utf16, LengthCountsSurrogatePairsAsTwo) {
    EXPECT_EQ(Engine::utf16Length("abc"), 3u);
    EXPECT_EQ(Engine::utf16Length("\xc3\xa9\xe2\x82\xac"), 2u);
    EXPECT_EQ(Engine::utf16Length("\xf0\x9f\x98\x80"), 2u);
}

}  // namespace
