#pragma once

#include "fx/dsp/sine_series.hpp"

#include <array>
#include <cstddef>

namespace tv::fx {

// Single-precision sines for the modulation LFOs, in runs. Every value is the float
// the C library's sinf returns for the same argument (which the LFOs were voiced with):
// the library's own reduction and polynomial run in double on the vector paths, and any
// argument whose result lies next to a rounding edge, or beyond the fast range, is
// handed to the library itself. `in` and `out` must not overlap.
void sine_run(const float* in, float* out, std::size_t n);

// sin and cos of a double angle within a few turns of 0, without the library call: the
// quadrant taken off with pi/2 in three parts, then the Taylor series of sin and cos on
// [-pi/4, pi/4] to the term under 1e-17. Branch-free; within two units of the last place
// of the library's values.
inline std::array<double, 2> angle_sin_cos(double x) {
    constexpr double kInverseHalfPi = 0.6366197723675814;
    constexpr double kP1 = 1.5707963267341256;     // pi/2 to 33 bits
    constexpr double kP2 = 6.077100506303966e-11;   // the next 33 bits
    constexpr double kP3 = 2.0222662487959506e-21;  // the rest
    constexpr double kRound = 0x1.8p52;             // adding it rounds to a whole number
    const double k = (x * kInverseHalfPi + kRound) - kRound;
    const double r = ((x - k * kP1) - k * kP2) - k * kP3;
    double s, c;
    sine_series(r, s);
    cosine_series(r, c);
    const auto q = static_cast<long>(k) & 3;
    const double sin_v = (q & 1) != 0 ? c : s;
    const double cos_v = (q & 1) != 0 ? s : c;
    return {q >= 2 ? -sin_v : sin_v, (q == 1 || q == 2) ? -cos_v : cos_v};
}

}  // namespace tv::fx
