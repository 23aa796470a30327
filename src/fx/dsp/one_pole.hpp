#pragma once

#include <cmath>

namespace tv::fx {

// One-pole coefficients: the share of the distance to the target covered per sample,
// 1 - e^(-1/n) for a time constant of n samples. Each form keeps the precision and the
// exact expression its callers were voiced with, so that moving to it changes no bit.

// Single precision, 1 - e^(-1/n); n at most 2^-23 (or not a number) gives 1, a jump.
inline float one_pole_coefficient(float samples) {
    if (!(samples > 0x1p-23f)) return 1.0f;
    return 1.0f - std::exp(-1.0f / samples);
}

// Double precision through expm1, for a time in milliseconds at a rate in Hz: the
// expression -expm1(-1000 / (ms fs)), unguarded (callers keep ms and fs positive).
inline double one_pole_coefficient_ms(double ms, double sample_rate) {
    return -std::expm1(-1000.0 / (ms * sample_rate));
}

// The pole itself, e^(-1/n), for recursions written as y = (y - x) p + x.
inline float one_pole_pole(float samples) { return std::exp(-1.0f / samples); }

// One-pole glide {current, target, coefficient}: per sample current += (target -
// current) coefficient. Plain data; owners may set the target directly.
struct OnePoleSmoother {
    float current = 0;
    float target = 0;
    float coefficient = 1;

    static float coefficient_for(float seconds, float sample_rate) {
        return one_pole_coefficient(seconds * sample_rate);
    }
    void set_time(float seconds, float sample_rate) { coefficient = coefficient_for(seconds, sample_rate); }
    float next() {
        current = current + (target - current) * coefficient;
        return current;
    }
    // Snaps to a finite target.
    void reset() {
        if (std::isfinite(target)) current = target;
    }
};

}  // namespace tv::fx
