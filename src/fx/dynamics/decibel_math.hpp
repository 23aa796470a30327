#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// The vector helpers are always inlined into their target-attributed callers.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {

// Decibel conversions of the dynamics kernels in double precision: the float result is
// the exactly rounded value or, rarely, its neighbour. One body serves D = double and
// the GCC vectors of doubles (the operators, comparisons and ?: work on both).
namespace decibel {

constexpr double kSqrt2 = 1.4142135623730951;
constexpr double kLn2 = 0.6931471805599453;
constexpr double kLog10Of2 = 0.30102999566398120;
constexpr double kLog2Of10 = 3.3219280948873623;
constexpr double kRound = 0x1.8p52;  // adding it rounds to an integer held in the low bits

template <class D>
[[gnu::always_inline]] inline D splat(double c) {
    return D{} + c;
}

// log2 of a positive normal number: exponent plus 2/ln2 atanh((m - 1)/(m + 1)) with the
// mantissa m in [sqrt(1/2), sqrt(2)); the series to s^11 leaves under 3e-11.
template <class D, class U>
[[gnu::always_inline]] inline D log2_positive(D a) {
    const U bits = __builtin_bit_cast(U, a);
    D m = __builtin_bit_cast(D, (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull);
    const D e0 = __builtin_bit_cast(D, (bits >> 52) | 0x4330000000000000ull) - 4503599627371519.0;
    const auto big = m > kSqrt2;
    m = big ? m * 0.5 : m;
    const D e = big ? e0 + 1.0 : e0;
    const D s = (m - 1.0) / (m + 1.0);
    const D z = s * s;
    D p = splat<D>(2.0 / (11.0 * kLn2));
    p = p * z + 2.0 / (9.0 * kLn2);
    p = p * z + 2.0 / (7.0 * kLn2);
    p = p * z + 2.0 / (5.0 * kLn2);
    p = p * z + 2.0 / (3.0 * kLn2);
    p = p * z + 2.0 / kLn2;
    return s * p + e;
}

// 2^x for |x| < 1000: 2^n times e^(f ln2), f in [-1/2, 1/2], Taylor to degree 9 (under 1e-11).
template <class D, class U>
[[gnu::always_inline]] inline D exp2_bounded(D x) {
    const D t = x + kRound;
    const D n = t - kRound;
    const D g = (x - n) * kLn2;
    D p = splat<D>(1.0 / 362880.0);
    p = p * g + 1.0 / 40320.0;
    p = p * g + 1.0 / 5040.0;
    p = p * g + 1.0 / 720.0;
    p = p * g + 1.0 / 120.0;
    p = p * g + 1.0 / 24.0;
    p = p * g + 1.0 / 6.0;
    p = p * g + 0.5;
    p = p * g + 1.0;
    p = p * g + 1.0;
    const U scale = (__builtin_bit_cast(U, t) + 1023u) << 52;
    return p * __builtin_bit_cast(D, scale);
}

// log10 of a positive normal number.
template <class D, class U>
[[gnu::always_inline]] inline D log10_positive(D a) {
    return log2_positive<D, U>(a) * kLog10Of2;
}

// 10^x for |x| < 300.
template <class D, class U>
[[gnu::always_inline]] inline D exp10_bounded(D x) {
    return exp2_bounded<D, U>(x * kLog2Of10);
}

}  // namespace decibel

// 20 log10(max(level, 1e-6)) as a float, -120 for a level that is not finite or lies
// below `quiet` (a level whose curve value is 0 either way).
[[gnu::always_inline]] inline float level_to_db(float level, float quiet) {
    if (!(level >= quiet) || !(level <= 3.40282347e38f)) return -120.0f;
    const float a = level > 1e-6f ? level : 1e-6f;
    return 20.0f * static_cast<float>(decibel::log10_positive<double, std::uint64_t>(a));
}

// 10^(db / 20) as a float (db / 20 rounded to float first, as a float power would take it).
[[gnu::always_inline]] inline float db_to_gain(float db) {
    const float t = db / 20.0f;
    if (!(t > -300.0f && t < 300.0f)) return t != t ? t : t > 0.0f ? 3.40282347e38f * 2.0f : 0.0f;
    return static_cast<float>(decibel::exp10_bounded<double, std::uint64_t>(t));
}

// The same over arrays, on the vector path in use.
void levels_to_db(const float* level, float* db, std::size_t n, float quiet);
// gain[i] = db_to_gain(db[i]) * scale.
void dbs_to_gain(const float* db, float* gain, std::size_t n, float scale);

}  // namespace tv::fx

#pragma GCC diagnostic pop
