#pragma once

#include <cmath>
#include <complex>
#include <numbers>

namespace tv::fx::test {

// Steady-state complex response of a one-in-one-out filter at frequency_hz, measured
// by driving it with a cosine and correlating the output over whole periods (a
// single-bin DFT). Independent of how the filter computes its coefficients.
template <typename Filter>
std::complex<double> sine_response(Filter&& filter, double frequency_hz, double sample_rate,
                                   int settle_samples = 48000, int periods = 50) {
    const double w = 2.0 * std::numbers::pi * frequency_hz / sample_rate;
    long n = 0;
    for (; n < settle_samples; ++n) filter(std::cos(w * static_cast<double>(n)));
    const long length = std::lround(periods * sample_rate / frequency_hz);
    std::complex<double> acc{0.0, 0.0};
    for (long i = 0; i < length; ++i, ++n) {
        const double phase = w * static_cast<double>(n);
        acc += filter(std::cos(phase)) * std::polar(1.0, -phase);
    }
    return acc * (2.0 / static_cast<double>(length));
}

template <typename Filter>
double sine_gain_db(Filter&& filter, double frequency_hz, double sample_rate) {
    return 20.0 * std::log10(std::abs(sine_response(filter, frequency_hz, sample_rate)));
}

}  // namespace tv::fx::test
