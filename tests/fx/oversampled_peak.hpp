#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>
#include <span>

namespace tv::test {

// Reference true-peak meter for tests: 8x band-limited reconstruction with a
// Blackman-windowed sinc of 2 x 48 taps, in double precision, independent of the
// code under test. Frames closer than 48 to either end are skipped.
inline double oversampled_peak(std::span<const float> x, std::size_t from = 0) {
    constexpr int half = 48;
    constexpr int factor = 8;
    const auto kernel = [](double t) {
        if (std::fabs(t) >= half) return 0.0;
        const double w = 0.42 + 0.5 * std::cos(std::numbers::pi * t / half) +
                         0.08 * std::cos(2.0 * std::numbers::pi * t / half);
        const double s = std::fabs(t) < 1e-12 ? 1.0 : std::sin(std::numbers::pi * t) / (std::numbers::pi * t);
        return s * w;
    };
    // taps[p][i + half - 1] weighs x[n + i] for the point n + p/8.
    double taps[factor][2 * half];
    for (int p = 0; p < factor; ++p) {
        for (int i = -half + 1; i <= half; ++i) {
            taps[p][i + half - 1] = kernel(static_cast<double>(p) / factor - static_cast<double>(i));
        }
    }
    double peak = 0.0;
    const std::size_t start = std::max<std::size_t>(from, half);
    for (std::size_t n = start; n + half < x.size(); ++n) {
        const float* window = x.data() + (n - half + 1);
        for (int p = 0; p < factor; ++p) {
            double y = 0.0;
            for (int i = 0; i < 2 * half; ++i) y += window[i] * taps[p][i];
            peak = std::max(peak, std::fabs(y));
        }
    }
    return peak;
}

}  // namespace tv::test
