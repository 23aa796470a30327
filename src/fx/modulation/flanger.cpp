/*
 * Delays each channel through its own ring and sweeps the read point with one sine LFO, whose
 * right-hand copy is shifted in phase. process_frame advances the phase, delay_samples turns each
 * LFO value into a delay, and process_channel reads the ring before writing the input plus
 * low-passed feedback. apply_params caches the low-pass coefficient and the phase offset's sine
 * and cosine.
 */
#include "fx/modulation/flanger.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace tv::fx {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kDegToRad = 0.017453292519943295;

// NaN differs from itself here, so a NaN-filled params_ makes the first apply_params derive its
// coefficients.
bool differs(double a, double b) { return !(a == b); }

float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

// One-pole coefficient for a cut-off in Hz. y equals 1 - cos(2 pi hz / fs), written with a squared
// sine to keep precision at low frequencies. A quarter of the sample rate gives y = 1 and a
// coefficient of about 0.732.
float lowpass_from(double hz, double fs) {
    const double sn = std::sin(std::numbers::pi * hz / fs);
    const double y = 2.0 * sn * sn;
    return static_cast<float>(std::sqrt((2.0 + y) * y) - y);
}

double history_rate(double fs) {
    if (!std::isfinite(fs)) return 48000.0;
    return std::clamp(fs, 8000.0, 384000.0);
}

}  // namespace

Result<HistoryLayout, LayoutError> flanger_history_layout(double sample_rate) {
    const std::array<double, 2> ms{kFlangerHistoryMs, kFlangerHistoryMs};
    return history_layout(ms, sample_rate);
}

FlangerState::FlangerState(const HistoryLayout& layout, Values values)
    : left_(layout.lengths[0]), right_(layout.lengths[1]), sample_rate_(history_rate(layout.sample_rate)) {
    params_.fill(kNaN);
    apply_params(values);
}

void FlangerState::apply_params(Values v) {
    if (differs(v[kLowpassHz], params_[kLowpassHz])) lowpass_coeff_ = lowpass_from(v[kLowpassHz], sample_rate_);
    if (differs(v[kRightPhaseDeg], params_[kRightPhaseDeg])) {
        right_sin_ = std::sin(v[kRightPhaseDeg] * kDegToRad);
        right_cos_ = std::cos(v[kRightPhaseDeg] * kDegToRad);
    }
    std::copy(v.begin(), v.end(), params_.begin());
}

void FlangerState::reset() {
    left_.clear();
    right_.clear();
    feedback_state_.fill(0.0f);
    lfo_phase_ = 0.0;
}

double FlangerState::delay_samples(double lfo) const {
    const double base = params_[kBaseDelayMs] * sample_rate_ * 0.001;
    // Limits the swing so the delay stays at 2 samples or more at the LFO's lowest point. At 48000
    // Hz a 1 ms base is 48 samples, so a 2 ms depth of 96 is cut to 46.
    const double swing = std::fmin(params_[kDepthMs] * sample_rate_ * 0.001, base - 2.0);
    return lfo * swing + base;
}

float FlangerState::process_channel(DelayHistory& h, float& feedback, float x, double delay) {
    // The domains keep the delay within 2 samples and 20 ms; the clamp keeps
    // out-of-domain values inside the ring as well.
    const double top = static_cast<double>(h.length()) - 2.0;
    // The negated test also turns a NaN delay into 1.
    if (!(delay >= 1.0)) delay = 1.0;
    if (delay > top) delay = top;
    float wet = h.read_cubic(delay);

    const std::size_t n = h.length();
    const std::size_t e = DelayHistory::saturate_index(delay);
    const std::size_t pos = h.position();
    const auto samples = h.samples();
    // The feedback tap interpolates linearly: a delay of 10.25 takes a quarter step from 10
    // samples back towards 11. Adding n or 2 * n keeps the unsigned index from going below zero.
    const float a = samples[(pos + n - e % n) % n];
    const float b = samples[(pos + 2 * n - e % n - 1) % n];
    const float lin = a + (b - a) * static_cast<float>(delay - static_cast<double>(e));
    feedback = flush(feedback + (lin - feedback) * lowpass_coeff_);

    h.write(static_cast<float>(static_cast<double>(x) + static_cast<double>(feedback) * params_[kFeedback]));
    // 0 keeps the wet sign and 1 flips it. The feedback has already been taken, so the loop is
    // unaffected.
    wet = static_cast<float>(static_cast<double>(wet) * (1.0 - 2.0 * params_[kInvertWet]));
    return wet;
}

std::array<float, 2> FlangerState::process_frame(float left, float right) {
    const double p = lfo_phase_;
    double next = p + params_[kRateHz] / sample_rate_;
    if (next >= 1.0) next -= 1.0;
    lfo_phase_ = next;

    const double s = std::sin(2.0 * std::numbers::pi * p);
    const double c = std::cos(2.0 * std::numbers::pi * p);
    // Sine of the phase plus the right offset by the angle-sum identity, reusing the frame's sine
    // and cosine.
    const double right_lfo = right_sin_ * c + right_cos_ * s;

    const float wet_left = process_channel(left_, feedback_state_[0], left, delay_samples(s));
    const float wet_right = process_channel(right_, feedback_state_[1], right, delay_samples(right_lfo));

    const float mix = static_cast<float>(params_[kMix]);
    // Returns the input exactly, but only after both histories were written, so raising the mix
    // later finds current audio in them.
    if (mix == 0.0f) return {left, right};
    return {left * (1.0f - mix) + wet_left * mix, wet_right * mix + (1.0f - mix) * right};
}

}  // namespace tv::fx
