/*
 * Turns a glide time into a per-sample coefficient and starts smoothers at rest.
 */
#include "fx/dsp/param_smoother.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {

double smoother_coefficient(double time_ms, double sample_rate) {
    if (!std::isfinite(time_ms) || !std::isfinite(sample_rate)) return 1.0;
    const double n = std::max(sample_rate, 1.0) * (std::max(time_ms, 0.0) * 0.001);
    // Zero time jumps, but half a sample still glides, with 1 - e^-2, about 0.865.
    if (std::isfinite(n) && n > 2.220446049250313e-16) return one_pole_coefficient(n);
    return 1.0;
}

// target copies the sanitised current, so current must stay declared first.
ParamSmoother::ParamSmoother(double initial, double time_ms, double sample_rate)
    : current(std::isfinite(initial) ? initial : 0.0),
      target(current),
      coeff(smoother_coefficient(time_ms, sample_rate)) {}

}  // namespace tv::fx
