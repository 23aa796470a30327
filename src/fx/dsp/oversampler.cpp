/*
 * Builds the filter taps for the 4x oversampler and manages the tuning and state of the three-band
 * crossover. Taps are computed once at construction and survive a reset, which clears only signal
 * history. Band edges should pass through crossover_frequencies first, because the crossover tunes
 * its five sections to whatever pair it is given.
 */
#include "fx/dsp/oversampler.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/dsp/tables.hpp"

namespace tv::fx {
namespace {

constexpr double kHalfbandBeta = 8.0;
constexpr double kSixthOctave = 1.122462048309373;

std::array<float, Oversampler::halfband_taps> halfband_coefficients() {
    std::array<float, Oversampler::halfband_taps> c{};
    const double norm = bessel_i0(kHalfbandBeta);
    for (std::size_t j = 0; j < c.size(); ++j) {
        // Offsets are the odd numbers -23 to 23, so e is never zero in the division below;
        // decimate_pair applies the centre tap of 0.5 itself.
        const double e = 2.0 * static_cast<double>(j) - 23.0;
        const double r = e / 23.0;
        const double window = bessel_i0(kHalfbandBeta * std::sqrt(std::max(0.0, 1.0 - r * r))) / norm;
        c[j] = static_cast<float>(std::sin(std::numbers::pi * e / 2.0) / (std::numbers::pi * e) * window);
    }
    return c;
}

void clear_section(Svf& s) {
    s.ic1 = 0.0;
    s.ic2 = 0.0;
}

}  // namespace

Oversampler::Oversampler()
    : kernel_(fill_sinc_kernel(kernel_taps, 39.0f, bessel_i0(kSincKernelBeta))),
      halfband_(halfband_coefficients()) {}

void Oversampler::reset() {
    final_ring_.fill(0.0f);
    final_pos_ = 0;
    stage_a_ = HalfbandStage{};
    stage_b_ = HalfbandStage{};
}

CrossoverFrequencies crossover_frequencies(float sample_rate, double low_hz, double high_hz) {
    double upper = 20000.0;
    if (std::isfinite(sample_rate)) {
        // The 8 kHz floor keeps upper at 3600 Hz or more, so the bounds of the clamp on high stay
        // in order.
        const double fs = std::clamp(static_cast<double>(sample_rate), 8000.0, 384000.0);
        upper = std::min(0.45 * fs, 20000.0);
    }
    const double high = std::clamp(std::isfinite(high_hz) ? high_hz : 2800.0, 80.0, upper);
    const double low_max = std::min(high / kSixthOctave, 18000.0);
    // At 8000 Hz, a request for 4000 and 5000 gives high 3600 and low about 3207.
    const double low = std::min(low_max, std::max(30.0, std::isfinite(low_hz) ? low_hz : 180.0));
    return {low, high};
}

ThreeBandCrossover::ThreeBandCrossover(CrossoverFrequencies frequencies, float sample_rate)
    : low_(sample_rate), high_(sample_rate), allpass_(sample_rate) {
    set_frequencies(frequencies);
}

void ThreeBandCrossover::set_frequencies(CrossoverFrequencies f) {
    low_.set_frequency(f.low);
    high_.set_frequency(f.high);
    // Must match the edge and Q of high_, whose two bands sum to this same allpass.
    allpass_.set(f.high, kLr4SectionQ);
}

void ThreeBandCrossover::reset() {
    clear_section(low_.first);
    clear_section(low_.second);
    clear_section(high_.first);
    clear_section(high_.second);
    clear_section(allpass_);
}

std::array<double, 10> ThreeBandCrossover::states() const {
    return {low_.first.ic1,  low_.first.ic2,  low_.second.ic1, low_.second.ic2, high_.first.ic1,
            high_.first.ic2, high_.second.ic1, high_.second.ic2, allpass_.ic1,   allpass_.ic2};
}

}  // namespace tv::fx
