// The two ways of turning doubles into text and back agree exactly: the C++
// library's, which the native build uses, and fast_float with dragonbox,
// which the browser build uses for want of the first.
#include "engine/float_text.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

using namespace Engine;

namespace {

uint64_t nextRandom(uint64_t& state) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state ^ (state >> 29);
}

// Doubles of every kind: any bit pattern, studs at 3 decimals, the edges of
// the range, and the neighbours of powers of ten.
std::vector<double> doubles() {
    std::vector<double> out = {std::numeric_limits<double>::max(), std::numeric_limits<double>::min(),
                               std::numeric_limits<double>::denorm_min(), 5e-324, 1e-310, 0.1, 0.2, 0.3, 1.0 / 3,
                               2.0 / 3, 9007199254740993.0, 1e21, 1e-7, 123456.789, 5e-7};
    for (int e = -320; e <= 308; ++e) {
        const double p = std::pow(10.0, e);
        out.insert(out.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, HUGE_VAL)});
    }
    uint64_t state = 42;
    for (int i = 0; i < 100000; ++i) {
        const double bits = std::bit_cast<double>(nextRandom(state) & 0x7fffffffffffffffull);
        if (std::isfinite(bits) && bits != 0) out.push_back(bits);
        out.push_back(double(int64_t(nextRandom(state) % 2000000) - 1000000) / 1000);
    }
    return out;
}

}  // namespace

TEST(FloatText, BothWaysGiveTheSameShortestDigits) {
    std::string own, library;
    int ownN = 0, libraryN = 0;
    for (double v : doubles()) {
        if (v == 0) continue;
        shortestDigitsOwn(v, own, ownN);
        shortestDigitsLibrary(v, library, libraryN);
        ASSERT_EQ(own, library) << std::bit_cast<uint64_t>(v);
        ASSERT_EQ(ownN, libraryN) << std::bit_cast<uint64_t>(v);
    }
}

TEST(FloatText, BothWaysReadTheSameDoubles) {
    std::vector<std::string> texts = {
        "0", "0.0", "1e400", "1e-400", "17976931348623158e292", "1.7976931348623159e308", "2.4703282292062327e-324",
        "2.4703282292062328e-324", "123456789012345678901234567890", "0.000000000000000000000000000001234567890123456789",
        "9007199254740993", "9007199254740993.000000000000001", "1E5", "1e+5", "1.5e-5", "4.9406564584124654e-324",
        "2.2250738585072011e-308", "2.2250738585072012e-308", "1" + std::string(400, '0'), "0." + std::string(400, '0') + "1"};
    for (double v : doubles()) {
        char buf[64];
        for (auto format : {std::chars_format::scientific, std::chars_format::fixed, std::chars_format::general}) {
            auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), format);
            if (ec == std::errc()) texts.emplace_back(buf, end);
        }
        // A digit more or less than the shortest reads to a neighbour or a tie.
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 17);
        if (ec == std::errc()) texts.emplace_back(buf, end);
    }
    for (const std::string& text : texts) {
        const double own = decimalValueOwn(text), library = decimalValueLibrary(text);
        ASSERT_EQ(std::bit_cast<uint64_t>(own), std::bit_cast<uint64_t>(library)) << text;
    }
}
