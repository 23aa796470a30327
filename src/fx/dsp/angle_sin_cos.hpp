#pragma once

// sin and cos of a double angle within a few turns of 0, without the library call: the
// quadrant taken off with pi/2 in three parts, then the Taylor series of sin and cos on
// [-pi/4, pi/4] to the term under 1e-17. Branch-free; within two units of the last place
// of the library's values. One body for a double and for the lanes of a GCC vector: the
// same operations, so the same values. Always inlined into target-attributed callers.

#include "fx/dsp/sine_series.hpp"
#include "fx/dsp/vector_math.hpp"

#include <array>
#include <cstdint>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {

// D a double or a double vector, U the unsigned integer or vector of its width. The
// quadrant's two low bits are those of the rounding sum's mantissa, as
// static_cast<long>(k) & 3 gives them.
template <class D, class U>
[[gnu::always_inline]] inline void angle_sin_cos_lanes(const D& x, D& sin_out, D& cos_out) {
    constexpr double kInverseHalfPi = 0.6366197723675814;
    constexpr double kP1 = 1.5707963267341256;     // pi/2 to 33 bits
    constexpr double kP2 = 6.077100506303966e-11;   // the next 33 bits
    constexpr double kP3 = 2.0222662487959506e-21;  // the rest
    const D rounded = x * kInverseHalfPi + vmath::kRound;
    const D k = rounded - vmath::kRound;
    const D r = ((x - k * kP1) - k * kP2) - k * kP3;
    D s, c;
    sine_series(r, s);
    cosine_series(r, c);
    const U q = __builtin_bit_cast(U, rounded) & 3u;
    const auto odd = (q & 1u) != 0u;
    const D sin_v = odd ? c : s;
    const D cos_v = odd ? s : c;
    sin_out = q >= 2u ? -sin_v : sin_v;
    cos_out = (q == 1u) | (q == 2u) ? -cos_v : cos_v;
}

inline std::array<double, 2> angle_sin_cos(double x) {
    double s, c;
    angle_sin_cos_lanes<double, std::uint64_t>(x, s, c);
    return {s, c};
}

}  // namespace tv::fx

#pragma GCC diagnostic pop
