#include "engine/portable_math.h"

#include <cmath>
#include <limits>

namespace Engine {

namespace {

constexpr double PI = 3.14159265358979311600e+00;       // the double nearest π
constexpr double PI_LO = 1.2246467991473531772e-16;     // π - PI
constexpr double HALF_PI = 1.57079632679489655800e+00;
constexpr double TWO_PI = 6.28318530717958623200e+00;
constexpr double RADIANS_PER_DEGREE = PI / 180;

// sin and cos on [-π/4, π/4]: the minimax polynomials of Sun's freely
// distributable fdlibm (k_sin.c, k_cos.c), error below 2^-58.
double kernelSin(double x) {
    constexpr double S1 = -1.66666666666666324348e-01, S2 = 8.33333333332248946124e-03,
                     S3 = -1.98412698298579493134e-04, S4 = 2.75573137070700676789e-06,
                     S5 = -2.50507602534068634195e-08, S6 = 1.58969099521155010221e-10;
    const double z = x * x;
    const double v = z * x;
    const double r = S2 + z * (S3 + z * (S4 + z * (S5 + z * S6)));
    return x + v * (S1 + z * r);
}

double kernelCos(double x) {
    constexpr double C1 = 4.16666666666666019037e-02, C2 = -1.38888888888741095749e-03,
                     C3 = 2.48015872894767294178e-05, C4 = -2.75573143513906633035e-07,
                     C5 = 2.08757232129817482790e-09, C6 = -1.13596475577881948265e-11;
    const double z = x * x;
    const double r = z * (C1 + z * (C2 + z * (C3 + z * (C4 + z * (C5 + z * C6)))));
    const double hz = 0.5 * z;
    const double w = 1.0 - hz;
    return w + (((1.0 - w) - hz) + z * r);
}

// atan on [0, ∞], after fdlibm's s_atan.c: the argument is brought near 0,
// 0.5, 1 or 1.5 (or past 2.4375, to -1/x) and a polynomial in its square
// does the rest.
double atanNonNegative(double x) {
    constexpr double ATAN_HI[] = {4.63647609000806093515e-01, 7.85398163397448278999e-01, 9.82793723247329054082e-01,
                                  1.57079632679489655800e+00};
    constexpr double ATAN_LO[] = {2.26987774529616870924e-17, 3.06161699786838301793e-17, 1.39033110312309984516e-17,
                                  6.12323399573676603587e-17};
    constexpr double AT[] = {3.33333333333329318027e-01,  -1.99999999998764832476e-01, 1.42857142725034663711e-01,
                             -1.11111104054623557880e-01, 9.09088713343650656196e-02,  -7.69187620504482999495e-02,
                             6.66107313738753120669e-02,  -5.83357013379057348645e-02, 4.97687799461593236017e-02,
                             -3.65315727442169155270e-02, 1.62858201153657823623e-02};
    if (x >= 7.3786976294838206464e19) return ATAN_HI[3] + ATAN_LO[3];  // 2^66 and past: π/2
    if (x < 3.7252902984e-09) return x;                                  // below 2^-28: x itself
    int id;
    if (x < 0.4375) {
        id = -1;
    } else if (x < 1.1875) {
        if (x < 0.6875) {
            id = 0;
            x = (2.0 * x - 1.0) / (2.0 + x);
        } else {
            id = 1;
            x = (x - 1.0) / (x + 1.0);
        }
    } else if (x < 2.4375) {
        id = 2;
        x = (x - 1.5) / (1.0 + 1.5 * x);
    } else {
        id = 3;
        x = -1.0 / x;
    }
    const double z = x * x;
    const double w = z * z;
    const double s1 = z * (AT[0] + w * (AT[2] + w * (AT[4] + w * (AT[6] + w * (AT[8] + w * AT[10])))));
    const double s2 = w * (AT[1] + w * (AT[3] + w * (AT[5] + w * (AT[7] + w * AT[9]))));
    if (id < 0) return x - x * (s1 + s2);
    return ATAN_HI[id] - ((x * (s1 + s2) - ATAN_LO[id]) - x);
}

}  // namespace

std::pair<double, double> sinCosDegrees(double degrees) {
    if (!std::isfinite(degrees)) return {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN()};
    // Both steps are exact: fmod always is, and the whole number of quarter
    // turns taken off leaves a remainder that fits the same ulps.
    const double turn = std::fmod(degrees, 360.0);
    const double quarters = std::nearbyint(turn / 90.0);
    const double rest = turn - quarters * 90.0;  // within [-45, 45], give or take an ulp of the division
    const double t = rest * RADIANS_PER_DEGREE;
    const double s = kernelSin(t), c = kernelCos(t);
    switch ((int(quarters) % 4 + 4) % 4) {
    case 0: return {s, c};
    case 1: return {c, -s};
    case 2: return {-s, -c};
    default: return {-c, s};
    }
}

double portableAtan2(double y, double x) {
    if (std::isnan(x) || std::isnan(y)) return x + y;
    if (y == 0) {
        if (!std::signbit(x)) return y;              // ±0
        return std::signbit(y) ? -PI : PI;           // toward -x
    }
    if (x == 0) return y > 0 ? HALF_PI : -HALF_PI;
    if (std::isinf(x)) {
        const double along = std::isinf(y) ? (x > 0 ? PI / 4 : 3 * PI / 4) : (x > 0 ? 0.0 : PI);
        return std::signbit(y) ? -along : along;
    }
    if (std::isinf(y)) return y > 0 ? HALF_PI : -HALF_PI;
    const double a = atanNonNegative(std::fabs(y / x));
    if (x > 0) return y > 0 ? a : -a;
    return y > 0 ? PI - (a - PI_LO) : (a - PI_LO) - PI;
}

double wrapAngle(double radians) { return std::remainder(radians, TWO_PI); }

double flatLength(double x, double z) { return std::sqrt(x * x + z * z); }

}  // namespace Engine
