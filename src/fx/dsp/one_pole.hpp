#pragma once

#include <cmath>
#include <numbers>

namespace tv::fx {

// One-pole coefficients: the share of the distance to the target covered per sample,
// 1 - e^(-1/n) for a time constant of n samples. Each form keeps the precision and the
// exact expression its callers were voiced with, so that moving to one changes no bit.

// Double precision through expm1, for n samples (callers keep n positive).
inline double one_pole_coefficient(double samples) { return -std::expm1(-1.0 / samples); }

// The same for a time in milliseconds at a rate in Hz: -expm1(-1000 / (ms fs)).
inline double one_pole_coefficient_ms(double ms, double sample_rate) {
    return -std::expm1(-1000.0 / (ms * sample_rate));
}

// The same for a corner frequency: -expm1(-2 pi f / fs), the one-pole low-pass step.
inline double one_pole_coefficient_hz(double hz, double sample_rate) {
    return -std::expm1(-2.0 * std::numbers::pi * hz / sample_rate);
}

// Double precision as 1 - e^(-1/n) (the older voicing of the delays' glides).
inline double one_pole_coefficient_by_exp(double samples) { return 1.0 - std::exp(-1.0 / samples); }

// Single precision, 1 - e^(-1/n); n at most 2^-23 (or not a number) gives 1, a jump.
inline float one_pole_coefficient_float(float samples) {
    if (!(samples > 0x1p-23f)) return 1.0f;
    return 1.0f - std::exp(-1.0f / samples);
}

// The pole itself in single precision, e^(-1/n), for recursions y = (y - x) p + x.
inline float one_pole_pole(float samples) { return std::exp(-1.0f / samples); }

// Single-precision one-pole glide {current, target, coeff}: per sample current +=
// (target - current) coeff. Plain data; owners may set the target directly. (The double
// form with its settling steps is ParamSmoother.)
struct OnePoleSmoother {
    float current = 0;
    float target = 0;
    float coeff = 1;

    static float coefficient_for(float seconds, float sample_rate) {
        return one_pole_coefficient_float(seconds * sample_rate);
    }
    void set_time(float seconds, float sample_rate) { coeff = coefficient_for(seconds, sample_rate); }
    float next() {
        current += (target - current) * coeff;
        return current;
    }
    // Snaps to a finite target.
    void reset() {
        if (std::isfinite(target)) current = target;
    }
};

}  // namespace tv::fx
