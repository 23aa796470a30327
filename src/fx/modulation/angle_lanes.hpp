#pragma once

// angle_sin_cos on the lanes of a GCC vector: the same operations, so the same values.
// Always inlined into target-attributed callers.

#include "fx/dsp/sine_series.hpp"
#include "fx/dsp/vector_math.hpp"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"

namespace tv::fx {

// D a double vector, U the unsigned vector of its width. The quadrant's two low bits
// are those of the rounding sum's mantissa, as static_cast<long>(k) & 3 gives them.
template <class D, class U>
[[gnu::always_inline]] inline void angle_sin_cos_lanes(const D& x, D& sin_out, D& cos_out) {
    constexpr double kInverseHalfPi = 0.6366197723675814;
    constexpr double kP1 = 1.5707963267341256;
    constexpr double kP2 = 6.077100506303966e-11;
    constexpr double kP3 = 2.0222662487959506e-21;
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

}  // namespace tv::fx

#pragma GCC diagnostic pop
