#pragma once

// angle_sin_cos on the lanes of a GCC vector: the same operations, so the same values.
// Always inlined into target-attributed callers.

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
    const D z = r * r;
    const D s =
        r * (1.0 + z * (-1.0 / 6.0 + z * (1.0 / 120.0 + z * (-1.0 / 5040.0 + z * (1.0 / 362880.0 +
        z * (-1.0 / 39916800.0 + z * (1.0 / 6227020800.0 + z * (-1.0 / 1307674368000.0 +
        z * (1.0 / 355687428096000.0)))))))));
    const D c =
        1.0 + z * (-0.5 + z * (1.0 / 24.0 + z * (-1.0 / 720.0 + z * (1.0 / 40320.0 + z * (-1.0 / 3628800.0 +
        z * (1.0 / 479001600.0 + z * (-1.0 / 87178291200.0 + z * (1.0 / 20922789888000.0 +
        z * (-1.0 / 6402373705728000.0)))))))));
    const U q = __builtin_bit_cast(U, rounded) & 3u;
    const auto odd = (q & 1u) != 0u;
    const D sin_v = odd ? c : s;
    const D cos_v = odd ? s : c;
    sin_out = q >= 2u ? -sin_v : sin_v;
    cos_out = (q == 1u) | (q == 2u) ? -cos_v : cos_v;
}

}  // namespace tv::fx

#pragma GCC diagnostic pop
