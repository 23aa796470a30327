#pragma once

#include "fx/dsp/vector_math.hpp"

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

constexpr double kLog10Of2 = 0.30102999566398120;
constexpr double kLog2Of10 = 3.3219280948873623;

using vmath::log2_positive;

// 2^x for |x| < 1000, Taylor to degree 9 (under 1e-11).
template <class D, class U>
[[gnu::always_inline]] inline D exp2_bounded(D x) {
    return vmath::exp2_bounded<D, U, 9>(x);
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

// level_to_db over the lanes of F (floats; D and U: as many doubles and 64-bit lanes).
template <class D, class U, class F>
[[gnu::always_inline]] inline F levels_lanes(F x, float quiet) {
    const auto keep = (x >= quiet) & (x <= 3.40282347e38f);
    const F a = x > 1e-6f ? x : F{} + 1e-6f;
    const F safe = keep ? a : F{} + 1.0f;
    const F l = __builtin_convertvector(log10_positive<D, U>(__builtin_convertvector(safe, D)), F);
    return keep ? 20.0f * l : F{} - 120.0f;
}

// db_to_gain(x) * scale over the lanes into out; false (out untouched) when a lane lies
// outside the polynomial's range, which the scalar form then takes.
template <class D, class U, class F>
[[gnu::always_inline]] inline bool gains_lanes(F x, float scale, F& out) {
    constexpr std::size_t w = sizeof(F) / sizeof(float);
    const F t = x / 20.0f;
    const auto inside = (t > -300.0f) & (t < 300.0f);
    bool all_inside = true;
    for (std::size_t j = 0; j < w; ++j) all_inside = all_inside && inside[j] != 0;
    if (!all_inside) return false;
    out = __builtin_convertvector(exp10_bounded<D, U>(__builtin_convertvector(t, D)), F) * scale;
    return true;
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
