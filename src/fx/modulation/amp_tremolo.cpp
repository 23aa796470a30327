/*
 * Multiplies two channels in place by a gain that a raised-cosine LFO swings between 1 and about 1
 * - depth. The settings are checked once in set and then read for a whole block in process, while
 * the phase carries over between blocks so their size leaves no seam.
 */
#include "fx/modulation/amp_tremolo.hpp"

#include "fx/core/control_ranges.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::fx {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;
constexpr float kTwoPi = 2.0f * kPi;

float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

}  // namespace

AmpTremolo::AmpTremolo(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {}

float AmpTremolo::shape_value(TremoloShape shape, float b) {
    switch (shape) {
        case TremoloShape::Opto: return std::pow(b, 1.45f);  // the photocell's slow release
        // Runs from about 0.007 at b = 0 to 0.999 at b = 1 and crosses one half at b = 2.5 / 6.
        case TremoloShape::Chop: return 0.5f + 0.5f * std::tanh(6.0f * b - 2.5f);
        case TremoloShape::Sine: break;
    }
    return b;
}

void AmpTremolo::set(const AmpTremoloSettings& s) {
    rate_hz_ = clamp_or(s.rate_hz, classic_modulation_ranges.tremolo_rate_hz.min, classic_modulation_ranges.tremolo_rate_hz.max, rate_hz_);
    depth_ = clamp_or(s.depth, 0.0f, 1.0f, depth_);
    pan_ = s.pan;
    const float shape = std::round(s.shape);
    // A NaN shape equals neither 0 nor 2 and so becomes Sine.
    shape_ = shape == 0.0f ? TremoloShape::Opto : shape == 2.0f ? TremoloShape::Chop : TremoloShape::Sine;
}

void AmpTremolo::process(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    const float step = kTwoPi * rate_hz_ / sample_rate_;
    for (std::size_t i = 0; i < n; ++i) {
        const float gain_left = 1.0f - shape_value(shape_, 0.5f - 0.5f * std::cos(phase_)) * depth_;
        const float gain_right =
            pan_ ? 1.0f - shape_value(shape_, 0.5f - 0.5f * std::cos(phase_ + kPi)) * depth_ : gain_left;
        left[i] *= gain_left;
        right[i] *= gain_right;
        phase_ = std::fmod(phase_ + step, kTwoPi);
    }
}

}  // namespace tv::fx
