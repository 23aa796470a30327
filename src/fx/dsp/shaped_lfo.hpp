#pragma once

#include <cmath>
#include <numbers>

namespace tv::fx {

// Skewed cosine LFO at position `a` in [0, 1): its top at 0, its bottom at the
// symmetry point s. Shape k blends toward the flattened curve 7c / (6|c| + 1).
inline double shaped_lfo(double a, double symmetry, double shape) {
    const double s = symmetry;
    const double u = a < s ? 0.5 * a / s : 0.5 + 0.5 * (a - s) / (1.0 - s);
    const double c = std::cos(2.0 * std::numbers::pi * u);
    return c + shape * (7.0 * c / (6.0 * std::fabs(c) + 1.0) - c);
}

// fmod into [0, 1).
inline double wrap_cycles(double x) {
    // The common cases without the call, with fmod's exact results.
    if (x >= 0.0 && x < 1.0) return x;
    if (x >= 1.0 && x < 2.0) return x - 1.0;
    double r = std::fmod(x, 1.0);
    if (r < 0.0) r += 1.0;
    return r;
}

}  // namespace tv::fx
