#pragma once

#include <array>
#include <cmath>

#include "fx/dsp/param_smoother.hpp"

namespace tv::fx {

// One section of the sidechain/wet filter pair: a stereo one-pole with a smoothed
// normalised gain G = g / (1 + g) and a smoothed wet amount (0 bypassed .. 1 filtered).
struct OnePoleStage {
    double state_left = 0.0;
    double state_right = 0.0;
    ParamSmoother coefficient;
    ParamSmoother fade;

    std::array<double, 2> process_highpass(std::array<double, 2> x) { return process<true>(x); }
    std::array<double, 2> process_lowpass(std::array<double, 2> x) { return process<false>(x); }

private:
    template <bool kHighpass>
    std::array<double, 2> process(std::array<double, 2> x) {
        const double a = fade.next();
        if (fade.target == 0.0 && a <= 1e-10) {
            // Faded out: skip the filter entirely and leave it clean for the next fade-in.
            state_left = 0.0;
            state_right = 0.0;
            fade.current = 0.0;
            fade.target = 0.0;
            return x;
        }
        const double g = coefficient.next();
        return {channel<kHighpass>(x[0], state_left, g, a), channel<kHighpass>(x[1], state_right, g, a)};
    }

    template <bool kHighpass>
    static double channel(double x, double& s, double g, double a) {
        const double v = (x - s) * g;
        const double lp = s + v;
        double next = v + lp;
        if (std::fabs(next) < 1e-24) next = 0.0;
        s = next;
        if constexpr (kHighpass) {
            return a == 1.0 ? x - lp : x - a * lp;
        } else {
            return a == 1.0 ? lp : x + a * (lp - x);
        }
    }
};

}  // namespace tv::fx
