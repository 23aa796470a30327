/*
 * Precomputes windowed-sinc taps for four quarter-sample phases, then filters the latest 25
 * samples with all four on each push and returns the largest magnitude.
 */
#include "fx/dynamics/true_peak_interpolator.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace tv::fx {

namespace {

float sinc(float x) {
    if (std::fabs(x) < 1e-8f) return 1.0f;
    const float px = std::numbers::pi_v<float> * x;
    return std::sin(px) / px;
}

}  // namespace

TruePeakInterpolator::TruePeakInterpolator() {
    for (std::size_t i = 0; i < phases; ++i) {
        float sum = 0.0f;
        for (std::size_t j = 0; j < taps; ++j) {
            // Phase i centres the sinc at tap 12 - i/4: phase 0 on tap 12, phase 1 at 11.75,
            // towards the older samples.
            const float x = static_cast<float>(j) - 12.0f + static_cast<float>(i) / 4.0f;
            const float window =
                0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(j) / 24.0f);
            taps_[j][i] = sinc(x) * window;
            sum += taps_[j][i];
        }
        // Scaling each phase to a tap sum of 1 makes a constant input come out at its own level.
        if (std::fabs(sum) > 1e-9f) {
            for (std::size_t j = 0; j < taps; ++j) taps_[j][i] /= sum;
        }
    }
}

float TruePeakInterpolator::push(float sample) {
    ring_[index_] = sample;
    // The second copy keeps 25 consecutive samples readable from any index_ without wrapping.
    ring_[index_ + taps] = sample;
    index_ = (index_ + 1) % taps;
    const float* window = ring_.data() + index_;  // oldest first
    // Four phases side by side; each lane sums in tap order, as a scalar loop would.
    using Lanes = float __attribute__((vector_size(16)));
    Lanes y{};
    for (std::size_t j = 0; j < taps; ++j) {
        Lanes t;
        std::memcpy(&t, taps_[j].data(), sizeof t);
        y += window[j] * t;
    }
    float peak = 0.0f;
    for (std::size_t i = 0; i < phases; ++i) peak = std::max(peak, std::fabs(y[i]));
    return peak;
}

void TruePeakInterpolator::clear() {
    ring_.fill(0.0f);
    index_ = 0;
}

}  // namespace tv::fx
