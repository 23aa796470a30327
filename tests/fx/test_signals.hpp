/*
 * Supplies repeatable input signals to the effect tests and measures what comes out, either at one
 * frequency or as a level over the whole span.
 */
#pragma once

#include <cmath>
#include <complex>
#include <cstddef>
#include <numbers>
#include <random>
#include <vector>

namespace tv::fx::test {

// Uniform white noise in [-amplitude, amplitude], reproducible.
inline std::vector<float> white_noise(std::size_t n, float amplitude = 0.5f, unsigned seed = 7) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> d(-amplitude, amplitude);
    std::vector<float> out(n);
    for (float& x : out) x = d(rng);
    return out;
}

inline float sine_at(double amplitude, double hz, double fs, std::size_t n) {
    return static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(n) / fs));
}

// Amplitude of the component at `hz` in x (a single-bin DFT over the whole span).
inline double tone_amplitude(const std::vector<float>& x, double hz, double fs) {
    std::complex<double> acc{0.0, 0.0};
    for (std::size_t i = 0; i < x.size(); ++i) {
        acc += static_cast<double>(x[i]) * std::polar(1.0, -2.0 * std::numbers::pi * hz * static_cast<double>(i) / fs);
    }
    // A sine of amplitude A sums to about A * n / 2 here, its other half sitting at -hz, hence the
    // factor 2. The result is exact when x spans whole cycles; x must not be empty.
    return 2.0 * std::abs(acc) / static_cast<double>(x.size());
}

inline double rms(const std::vector<float>& x) {
    double s = 0.0;
    for (float v : x) s += static_cast<double>(v) * static_cast<double>(v);
    // Empty input gives 0 instead of 0 / 0.
    return x.empty() ? 0.0 : std::sqrt(s / static_cast<double>(x.size()));
}

}  // namespace tv::fx::test
