/*
 * Computes filter and window coefficients into freshly allocated vectors; the kernel weights each
 * sinc value by a Bessel-series window scaled by the caller's norm.
 */
#include "fx/dsp/tables.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::fx {

double bessel_i0(double x) {
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 23; ++k) {
        // Multiplying by (x/2/k)^2 each step builds the series term without a factorial: x = 2
        // adds 1, 0.25, then 0.0278.
        const double r = x / 2.0 / static_cast<double>(k);
        term *= r * r;
        sum += term;
        if (term < 1e-12 * sum) break;
    }
    return sum;
}

std::vector<float> fill_sinc_kernel(std::size_t tap_count, float centre, double window_norm) {
    std::vector<float> taps(tap_count);
    for (std::size_t i = 0; i < tap_count; ++i) {
        const float c = static_cast<float>(i) - centre;
        // 1.3665929 is 0.435 pi: the cut-off as a fraction of Nyquist.
        const float s = c == 0.0f ? 0.435f : std::sin(1.3665929f * c) / (3.1415927f * c);
        const float r = c / centre;
        // The clamp keeps the square root real for taps further than `centre` from the middle.
        const float inner = std::max(0.0f, 1.0f - r * r);
        const double window = bessel_i0(kSincKernelBeta * std::sqrt(static_cast<double>(inner)));
        taps[i] = s * static_cast<float>(static_cast<double>(static_cast<float>(window)) / window_norm);
    }
    return taps;
}

std::vector<float> fill_hann_window(std::size_t length) {
    std::vector<float> w(length);
    for (std::size_t i = 0; i < length; ++i) {
        // Dividing by length, not length - 1, leaves out the closing zero: length 4 gives 0, 0.5,
        // 1, 0.5.
        const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(length);
        w[i] = static_cast<float>(0.5 - 0.5 * std::cos(phase));
    }
    return w;
}

}  // namespace tv::fx
