// The engine's own angle functions: close to the true values, exact on
// quarter turns, the C library's special cases, and the same bits wherever
// the engine is built (the recorded table).
#include "engine/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>

using namespace Engine;

namespace {

// A fixed stream of doubles in [lo, hi), the same on every run.
struct Stream {
    uint64_t state = 0x9E3779B97F4A7C15ull;
    double next(double lo, double hi) {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return lo + (hi - lo) * double(state >> 11) * 0x1.0p-53;
    }
};

// How many ulps of `expected` (at least the ulp of 2^-1022's neighbours)
// `got` is away from it.
double ulpsOff(double got, long double expected) {
    const double e = double(expected);
    const double ulp = std::nextafter(std::fabs(e), std::numeric_limits<double>::infinity()) - std::fabs(e);
    return double(std::fabs((long double)got - expected) / (long double)ulp);
}

constexpr const char* RECORDED =
    "3fd33ec389a5a81e 3fee84d9692357e1 3feab2a9b25a9ab9 bfe1a43870d371f9 3feffde4366ead9f 3f973b592eea064a "
    "3ef24d15211536db 3fefffffffeb111d 3fe6a09e5fdf0d72 3fe6a09e6d1f6a25 bfef7d42eaca5ced 3fc6c6daa62c1695 "
    "4005e4c36ca0118a bff91de1b4322686 3fe4978fa3269ee0 bff9239ec2716790 3fe6f0255dde9740 3fe0fdaa22168c00 ";

}  // namespace

TEST(PortableMath, SineAndCosineOfDegreesAreWithinThreeUlpsOfTheTrueValues) {
    const long double PI_L = 3.141592653589793238462643383279502884L;
    Stream stream;
    double worst = 0;
    for (int i = 0; i < 200000; ++i) {
        const double degrees = stream.next(-1080, 1080);
        const auto [s, c] = sinCosDegrees(degrees);
        // The true values, from the angle reduced exactly in degrees first.
        const long double t = (long double)std::fmod(degrees, 360.0) * PI_L / 180;
        const long double ts = std::sin(t), tc = std::cos(t);
        // Near a zero the error is measured against the unit circle.
        const double sOff = std::fabs(ts) < 1e-3 ? double(std::fabs(s - ts)) / 0x1.0p-53 : ulpsOff(s, ts);
        const double cOff = std::fabs(tc) < 1e-3 ? double(std::fabs(c - tc)) / 0x1.0p-53 : ulpsOff(c, tc);
        worst = std::max({worst, sOff, cOff});
        // The turn into radians rounds twice (the constant, the product).
        ASSERT_LE(sOff, 3.0) << degrees;
        ASSERT_LE(cOff, 3.0) << degrees;
    }
    std::printf("worst sin/cos error: %.3f ulp\n", worst);
}

TEST(PortableMath, QuarterTurnsAreExactAndWholeTurnsChangeNothing) {
    for (int k = -12; k <= 12; ++k) {
        const auto [s, c] = sinCosDegrees(90.0 * k);
        const int q = ((k % 4) + 4) % 4;
        EXPECT_EQ(s, (q == 1 ? 1.0 : q == 3 ? -1.0 : 0.0)) << k;
        EXPECT_EQ(c, (q == 0 ? 1.0 : q == 2 ? -1.0 : 0.0)) << k;
    }
    // Angles whose sums with whole turns are exact.
    for (double degrees : {17.25, -33.5, 123.375, 359.875})
        for (int turns : {-3, -1, 1, 2}) {
            const auto a = sinCosDegrees(degrees), b = sinCosDegrees(degrees + 360.0 * turns);
            EXPECT_EQ(a, b) << degrees << " and " << turns << " turns";
        }
    const auto [s, c] = sinCosDegrees(std::numeric_limits<double>::infinity());
    EXPECT_TRUE(std::isnan(s) && std::isnan(c));
}

TEST(PortableMath, Atan2IsWithinTwoUlpsAndKeepsTheLibrarysSpecialCases) {
    Stream stream;
    double worst = 0;
    for (int i = 0; i < 200000; ++i) {
        // Magnitudes from 1e-6 to 1e6 in every quadrant.
        const double y = std::copysign(std::exp(stream.next(-14, 14)), stream.next(-1, 1));
        const double x = std::copysign(std::exp(stream.next(-14, 14)), stream.next(-1, 1));
        const double off = ulpsOff(portableAtan2(y, x), std::atan2((long double)y, (long double)x));
        worst = std::max(worst, off);
        ASSERT_LE(off, 2.0) << y << ", " << x;
    }
    std::printf("worst atan2 error: %.3f ulp\n", worst);

    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double y, x;
    } cases[] = {{0.0, 1}, {-0.0, 1}, {0.0, -1}, {-0.0, -1}, {0.0, 0.0}, {-0.0, -0.0}, {0.0, -0.0}, {1, 0}, {-1, -0.0},
                 {1, inf}, {-1, inf}, {1, -inf}, {-1, -inf}, {inf, 1}, {-inf, -1}, {inf, inf}, {-inf, -inf}, {inf, -inf},
                 {1, 1}, {-1, -1}, {1e-300, 1e300}, {1e300, 1e-300}};
    for (const Case& c : cases) {
        const double got = portableAtan2(c.y, c.x), want = std::atan2(c.y, c.x);
        EXPECT_TRUE(got == want && std::signbit(got) == std::signbit(want)) << c.y << ", " << c.x << ": " << got << " not " << want;
    }
    EXPECT_TRUE(std::isnan(portableAtan2(std::nan(""), 1)));
    EXPECT_TRUE(std::isnan(portableAtan2(1, std::nan(""))));
}

TEST(PortableMath, WrappingKeepsTheAngleInAHalfTurnEitherWay) {
    const double PI = std::numbers::pi;
    struct Case {
        double in, out;
    } cases[] = {{0, 0}, {1, 1}, {-1, -1}, {PI + 1, 1 - PI}, {-PI - 1, PI - 1}, {3 * PI - 0.5, PI - 0.5}, {7 * PI / 2, -PI / 2}};
    for (const Case& c : cases) EXPECT_NEAR(wrapAngle(c.in), c.out, 1e-15) << c.in;
    for (double a : {0.5, 10.0, -100.0, 1e4}) EXPECT_LE(std::fabs(wrapAngle(a)), PI) << a;
    EXPECT_EQ(flatLength(3, 4), 5.0);
}

// The bits these give, recorded once: any build (another compiler, another
// C library, WebAssembly) must give exactly these, or runs would not replay
// alike there. Printed with TAMBERLY_RECORD_BITS=1.
TEST(PortableMath, GiveTheSameBitsOnEveryBuild) {
    const double inputs[] = {17.5, 123.456, -271.3, 0.001, 44.999999, 1e6 + 0.25};
    const std::pair<double, double> atanInputs[] = {{0.3, -0.7}, {-0.999, 0.001}, {0.6, 0.8}, {-2.5, -1e-3}};
    std::string bits;
    auto add = [&](double v) {
        char hex[24];
        uint64_t word = 0;  // std::bit_cast is not in every toolchain this builds with
        std::memcpy(&word, &v, sizeof word);
        std::snprintf(hex, sizeof hex, "%016llx ", (unsigned long long)word);
        bits += hex;
    };
    for (double d : inputs) {
        const auto [s, c] = sinCosDegrees(d);
        add(s);
        add(c);
    }
    for (const auto& [y, x] : atanInputs) add(portableAtan2(y, x));
    add(wrapAngle(7.0));
    add(wrapAngle(-100.0));
    if (std::getenv("TAMBERLY_RECORD_BITS")) std::printf("%s\n", bits.c_str());
    EXPECT_EQ(bits, RECORDED);
}
