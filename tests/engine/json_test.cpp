#include "engine/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using Engine::Json;

namespace {

Json parse(std::string_view text) {
    auto result = Engine::parseJson(text);
    if (auto* error = std::get_if<Engine::JsonError>(&result)) {
        ADD_FAILURE() << text << ": " << error->message;
        return {};
    }
    return std::get<Json>(result);
}

TEST(JsonWrite, NumbersAsJavaScriptWritesThem) {
    const std::pair<double, const char*> cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-5.0, "-5"},
        {0.1, "0.1"},
        {1.2, "1.2"},
        {0.1 + 0.2, "0.30000000000000004"},
        {123456789012345680000.0, "123456789012345680000"},
        {1e21, "1e+21"},
        {1.5e300, "1.5e+300"},
        {1e-6, "0.000001"},
        {1e-7, "1e-7"},
        {1.25e-7, "1.25e-7"},
        {5e-324, "5e-324"},
        {9007199254740993.0, "9007199254740992"},
        {1e15, "1000000000000000"},
        {-1.5e16, "-15000000000000000"},
        {std::numeric_limits<double>::infinity(), "null"},
        {std::nan(""), "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Engine::writeJson(Json(value)), text) << value;
}

TEST(JsonWrite, StringsEscapedAsJavaScriptEscapesThem) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain", "\"plain\""},
        {"quote\" back\\", "\"quote\\\" back\\\\\""},
        {"\b\f\n\r\t", "\"\\b\\f\\n\\r\\t\""},
        {std::string("\x01\x1f", 2) + "\x7f", "\"\\u0001\\u001f\x7f\""},
        {std::string("nul\0", 4), "\"nul\\u0000\""},
        {"/ \xe2\x80\xa8 \xf0\x9f\x98\x80", "\"/ \xe2\x80\xa8 \xf0\x9f\x98\x80\""},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(Engine::writeJson(Json(value)), text);
}

TEST(JsonRoundTrip, ParseThenWriteGivesJavaScriptsOutput) {
    const std::pair<const char*, const char*> cases[] = {
        {" { \"b\" : 1 , \"a\" : [ true , false , null ] } ", "{\"b\":1,\"a\":[true,false,null]}"},
        {"{\"a\":1,\"b\":2,\"a\":3}", "{\"a\":3,\"b\":2}"},  // repeated key: first place, last value
        {"1e400", "null"},
        {"-1e400", "null"},
        {"1e-400", "0"},
        {"-0", "0"},
        {"1.0", "1"},
        {"1E2", "100"},
        {"\"\\u00e9\\ud83d\\ude00\\/\"", "\"\xc3\xa9\xf0\x9f\x98\x80/\""},
        {"\"\\ud800\"", "\"\\ud800\""},      // lone surrogates survive
        {"\"\\udc00\\ud800x\"", "\"\\udc00\\ud800x\""},
        {"[[],{}]", "[[],{}]"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(Engine::writeJson(parse(in)), out) << in;
}

TEST(JsonRoundTrip, ManyKeysKeepOrderAndTakeLastValue) {
    std::string text = "{";
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
    text += "\"k3\":\"again\"}";
    Json v = parse(text);
    ASSERT_EQ(v.asObject().size(), 40u);
    EXPECT_EQ(v.asObject()[3].first, "k3");
    EXPECT_EQ(v.asObject()[3].second, Json("again"));
    EXPECT_EQ(v.asObject()[39].first, "k39");
}

TEST(JsonRead, RejectsTextThatIsNotJson) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "Unexpected end of JSON input"},
        {"{", "Unexpected end of JSON input"},
        {"[1,]", "Unexpected token ] in JSON at position 3"},
        {"{\"a\" 1}", "Unexpected token 1 in JSON at position 5"},
        {"01", "Unexpected token 1 in JSON at position 1"},
        {"nul", "Unexpected end of JSON input"},
        {"tru e", "Unexpected token   in JSON at position 3"},
        {"\"a\nb\"", "Unexpected token \n in JSON at position 2"},
        {"\"\\x\"", "Unexpected token x in JSON at position 2"},
        {"NaN", "Unexpected token N in JSON at position 0"},
        {"[1] 2", "Unexpected token 2 in JSON at position 4"},
        {"'a'", "Unexpected token ' in JSON at position 0"},
    };
    for (const auto& [in, message] : cases) {
        auto result = Engine::parseJson(in);
        ASSERT_TRUE(std::holds_alternative<Engine::JsonError>(result)) << in;
        EXPECT_EQ(std::get<Engine::JsonError>(result).message, message) << in;
    }
}

TEST(JsonRead, DeepNestingIsRefusedNotACrash) {
    std::string deep(100000, '[');
    auto result = Engine::parseJson(deep);
    ASSERT_TRUE(std::holds_alternative<Engine::JsonError>(result));
    EXPECT_EQ(std::get<Engine::JsonError>(result).message, "JSON nested too deeply");
}

}  // namespace
