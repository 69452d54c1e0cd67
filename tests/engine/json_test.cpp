#include "engine/json.h"
#include "engine/json_reader.h"
#include "engine/map.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>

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

// The writer's shortcuts for whole numbers and 3-decimal coordinates give
// what the general rule (shortest round-trip digits) gives, on both sides of
// their limits and for values they must pass on.
TEST(JsonWrite, ShortcutsAgreeWithTheGeneralRule) {
    std::mt19937_64 rng(11);
    std::vector<double> values = {0.0005, -0.0005, 0.001, -0.001, 0.0015, 2.5e-4, 99999999999.999, -99999999999.999,
                                  1e11, 1e11 - 0.001, 1e11 + 0.5, 999999999999999.0, -999999999999999.0, 1e15 - 0.5,
                                  4503599627370495.5, 0.5, -0.5, 1e-3 / 3, 123.4565, -123.4565};
    for (int i = 0; i < 20000; ++i) {
        const int64_t n = int64_t(rng() % 2000000000001) - 1000000000000;
        const double scale = std::pow(10.0, double(rng() % 12));
        values.push_back(double(n) / 1000);               // what the studio writes
        values.push_back(double(n) / 1000 / scale);        // smaller, most not 3 decimals
        values.push_back(double(n % 100000) / 1000 + 1e-9);  // nearly 3 decimals
        uint64_t bits = rng();
        double any;
        std::memcpy(&any, &bits, sizeof any);
        if (std::isfinite(any)) values.push_back(any);
    }
    for (double v : values) ASSERT_EQ(Engine::writeJson(Json(v)), Engine::numberToText(v)) << std::hexfloat << v;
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

// Every length of integer and fraction, followed by any byte (those next to
// the digits in value, those that carry when added to, the end of the text),
// reads as the correctly rounded value and stops after its last digit.
TEST(JsonRead, NumbersOfEveryLengthReadExactly) {
    const std::string digits = "98765432109876543210";
    const char afters[] = {',', ']', '}', ' ', '/', ':', ';', '?', '.', 'e', 'x', '\xFA', '\xFF', '\0'};
    int checked = 0;
    for (size_t whole = 1; whole <= 20; ++whole)
        for (size_t fraction = 0; fraction <= 18; ++fraction)
            for (const char* sign : {"", "-"}) {
                std::string number = sign + digits.substr(0, whole);
                if (fraction) number += "." + digits.substr(20 - fraction);
                for (char after : afters)
                    for (size_t tail : {0, 7}) {  // the text ends right after the byte, or 7 bytes later
                        const std::string text = number + after + std::string(tail, 'z');
                        const char* at = text.data();
                        double value = 0;
                        const bool ok = Engine::scanNumber(at, text.data() + text.size(), value);
                        const bool exponent = after == 'e';  // "1e" is not a number
                        const bool point = after == '.' && fraction == 0;  // nor is "1."
                        if (exponent || point) {
                            ASSERT_FALSE(ok) << text;
                            continue;
                        }
                        ASSERT_TRUE(ok) << text;
                        ASSERT_EQ(at - text.data(), long(number.size())) << text;
                        ASSERT_EQ(value, Engine::decimalToDouble(number)) << text;
                        ++checked;
                    }
            }
    EXPECT_GT(checked, 10000);
    // A leading zero stands alone; the digits after it are not part of it.
    const std::string zeros = "00123";
    const char* at = zeros.data();
    double value = 1;
    ASSERT_TRUE(Engine::scanNumber(at, zeros.data() + zeros.size(), value));
    EXPECT_EQ(at - zeros.data(), 1);
    EXPECT_EQ(value, 0);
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

// Runs `work` on a thread with a stack of `bytes`, as a worker thread or a
// platform with small stacks would. A build without threads (the browser's)
// runs it on its one stack, which is linked at the smallest size asked for.
void onStackOf(size_t bytes, std::function<void()> work) {
#if TAMBERLY_SINGLE_THREAD
    (void)bytes;
    work();
#else
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t thread;
    auto run = [](void* arg) -> void* {
        (*static_cast<std::function<void()>*>(arg))();
        return nullptr;
    };
    ASSERT_EQ(pthread_create(&thread, &attr, run, &work), 0);
    pthread_join(thread, nullptr);
    pthread_attr_destroy(&attr);
#endif
}

std::string nested(int depth, std::string_view open, std::string_view inner, std::string_view close) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// The deepest nesting accepted must fit a 1 MiB stack with room to spare in
// every build type (sanitizer builds have the largest frames), so it is run
// on half of that too; one level deeper is refused, and a hostile depth is
// refused before it can use the stack up. Writing back what was read recurses
// as deeply as reading did.
TEST(JsonRead, DeepNestingIsRefusedNotACrash) {
    const int limit = Engine::MAX_DEPTH;
    for (size_t stack : {size_t(1) << 20, size_t(512) << 10}) {
        SCOPED_TRACE(stack);
        onStackOf(stack, [&] {
            for (auto [open, close] : {std::pair{"[", "]"}, std::pair{"{\"a\":", "}"}}) {
                std::string deepest = nested(limit, open, "1", close);
                auto result = Engine::parseJson(deepest);
                ASSERT_TRUE(std::holds_alternative<Json>(result)) << open;
                EXPECT_EQ(Engine::writeJson(std::get<Json>(result)), deepest);

                for (int depth : {limit + 1, 100000}) {
                    auto refused = Engine::parseJson(nested(depth, open, "1", close));
                    ASSERT_TRUE(std::holds_alternative<Engine::JsonError>(refused)) << depth;
                    EXPECT_EQ(std::get<Engine::JsonError>(refused).message, "JSON nested too deeply");
                }
            }
            // The map reader walks nested values of parts without a tree.
            std::string map = R"({"v":2,"parts":[{"id":1,"p":)" + nested(100000, "[", "", "]") + "}]}";
            auto read = Engine::readMap(map);
            ASSERT_TRUE(std::holds_alternative<Engine::JsonError>(read));
            EXPECT_EQ(std::get<Engine::JsonError>(read).message, "JSON nested too deeply");
        });
    }
}

}  // namespace
