/*
 * Runs a stereo delay one frame at a time: advance the LFO, read both lines, filter the feedback,
 * write both lines, update the ducking envelope, mix. Both reads come before both writes, so the
 * crossfeed sees the two channels at the same instant. Delay targets are derived from the tempo on
 * each frame and handed to the crossfades, while filter and ducking coefficients change only
 * through apply_params.
 */
#include "fx/time/stereo_delay.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "fx/dsp/delay_time.hpp"

namespace tv::fx {
namespace {

bool changed(double a, double b) { return !(a == b); }

// Lets decaying states end at exact zero instead of lingering in subnormal numbers, which many
// processors handle slowly.
float flush(float v) { return std::fpclassify(v) == FP_SUBNORMAL ? 0.0f : v; }

float time_coefficient(double ms, double fs) { return static_cast<float>(one_pole_coefficient_ms(ms, fs)); }

float low_cut_coefficient(double f, double fs) {
    return static_cast<float>(one_pole_coefficient_hz(f, fs));
}

// y equals 1 - cos(2 pi f / fs), and the root gives the one-pole coefficient whose response is 3
// dB down at f. At f = fs / 4, y is 1 and the result is sqrt(3) - 1, about 0.732.
float high_cut_coefficient(double f, double fs) {
    const double s = std::sin(std::numbers::pi * f / fs);
    const double y = 2.0 * s * s;
    return static_cast<float>(std::sqrt((2.0 + y) * y) - y);
}

// Extra divisor at full envelope: 6 dB gives about 0.995, so process_frame scales the wet signal
// by 1 / 1.995, which is -6 dB. Depth 0 gives 0 and no ducking.
float duck_amount_for(double depth_db) { return static_cast<float>(std::pow(10.0, depth_db / 20.0) - 1.0); }

// Larger of the two magnitudes (the right one when the left is NaN), capped at 1.
float duck_level(float l, float r) {
    const float al = std::fabs(l);
    const float ar = std::fabs(r);
    const float m = std::isnan(al) ? ar : (ar > al ? ar : al);
    return m > 1.0f ? 1.0f : m;
}

enum Slot : std::size_t {
    kLeftMs = 0,
    kRightMs = 1,
    kFeedback = 2,
    kCrossfeed = 3,
    kLowCut = 4,
    kHighCut = 5,
    kRate = 6,
    kDepth = 7,
    kRightPhase = 8,
    kDuckDepth = 9,
    kDuckRecovery = 10,
    kWidth = 11,
    kMix = 12,
    kLeftBeats = 13,
    kRightBeats = 14,
};

}  // namespace

std::uint32_t delay_crossfade_length(double sample_rate) {
    return static_cast<std::uint32_t>(std::round(24.0 * sample_rate / 1000.0));
}

Result<HistoryLayout, LayoutError> plan_long_delay_storage(float sample_rate) {
    const std::array<double, 2> ms{StereoDelayState::history_ms, StereoDelayState::history_ms};
    return history_layout(ms, static_cast<double>(sample_rate));
}

// All coefficients are derived here because apply_params refreshes only those whose value differs
// from params_. The fades settle on 0 as a placeholder, since the tempo is known only in
// process_frame.
StereoDelayState::StereoDelayState(const HistoryLayout& layout, std::span<const double, value_count> values)
    : sample_rate_(layout.sample_rate), fade_len_(delay_crossfade_length(layout.sample_rate)) {
    auto group = make_delay_history_group<2>(std::array<std::size_t, 2>{layout.lengths[0], layout.lengths[1]});
    left_ = std::move(group[0]);
    right_ = std::move(group[1]);
    const double fs = sample_rate_;
    low_cut_coef_ = low_cut_coefficient(values[kLowCut], fs);
    high_cut_coef_ = high_cut_coefficient(values[kHighCut], fs);
    const double phase = values[kRightPhase] * std::numbers::pi / 180.0;
    right_phase_sin_ = std::sin(phase);
    right_phase_cos_ = std::cos(phase);
    duck_amount_ = duck_amount_for(values[kDuckDepth]);
    duck_attack_ = time_coefficient(3.0, fs);
    duck_release_ = time_coefficient(values[kDuckRecovery], fs);
    std::copy(values.begin(), values.end(), params_.begin());
    left_fade_.settle(0.0, fade_len_);
    right_fade_.settle(0.0, fade_len_);
}

void StereoDelayState::apply_params(std::span<const double, value_count> v) {
    const double fs = sample_rate_;
    const auto& p = params_;
    if (changed(v[kLowCut], p[kLowCut])) low_cut_coef_ = low_cut_coefficient(v[kLowCut], fs);
    if (changed(v[kHighCut], p[kHighCut])) high_cut_coef_ = high_cut_coefficient(v[kHighCut], fs);
    if (changed(v[kRightPhase], p[kRightPhase])) {
        const double phase = v[kRightPhase] * std::numbers::pi / 180.0;
        right_phase_sin_ = std::sin(phase);
        right_phase_cos_ = std::cos(phase);
    }
    if (changed(v[kDuckDepth], p[kDuckDepth])) duck_amount_ = duck_amount_for(v[kDuckDepth]);
    if (changed(v[kDuckRecovery], p[kDuckRecovery])) duck_release_ = time_coefficient(v[kDuckRecovery], fs);
    // Stored last, since the comparisons above need the previous values.
    std::copy(v.begin(), v.end(), params_.begin());
}

StereoDelayState::Reads StereoDelayState::read_line(const DelayHistory& h, DelayTimeCrossfade& fade, double target,
                                                    double modulation) {
    // The offset keeps every read between 2 and 2D - 2 samples back.
    const auto at = [&](double d) -> Reads {
        // With d = 100, a modulation of -150 is limited to -98 and reads 2 back; +150 is limited
        // to 98 and reads 198 back.
        const double m = std::min(std::max(modulation, 2.0 - d), d - 2.0);
        const double delay = d + m;
        return {h.read_cubic(delay), read_linear_back(h, delay)};
    };
    const DelayTimeCrossfade::Step s = fade.step(target, fade_len_);
    if (!s.fading) return at(s.to);
    const Reads a = at(s.from);
    const Reads b = at(s.to);
    return {a.wet + (b.wet - a.wet) * s.weight, a.feedback + (b.feedback - a.feedback) * s.weight};
}

// The low cut subtracts a one-pole low-pass from the signal, then the high cut smooths the rest.
// Both keep state per channel, so each channel must pass exactly once a frame.
float StereoDelayState::filter_feedback(float fb, std::size_t ch) {
    float& s = low_cut_state_[ch];
    if (low_cut_coef_ != 0.0f) {
        s = flush(s + low_cut_coef_ * (fb - s));
        fb = fb - s;
    } else {
        // Cleared so that switching the cut on again starts from zero rather than from an old
        // level.
        s = 0.0f;
    }
    float& h = high_cut_state_[ch];
    h = flush(h + high_cut_coef_ * (fb - h));
    return h;
}

std::pair<float, float> StereoDelayState::process_frame(float left, float right, double tempo_bpm) {
    const auto& p = params_;
    const double fs = sample_rate_;
    const double phase = lfo_phase_;
    lfo_phase_ = phase + p[kRate] / fs;
    if (lfo_phase_ >= 1.0) lfo_phase_ -= 1.0;

    const double t = fs * p[kDepth] * 0.001;
    const double sn = std::sin(2.0 * std::numbers::pi * phase);
    const double cs = std::cos(2.0 * std::numbers::pi * phase);
    const double mod_l = t * sn;
    // Sine of the LFO phase plus the right phase, by the angle-sum rule; 90 degrees leaves just
    // cs.
    const double mod_r = t * (cs * right_phase_sin_ + sn * right_phase_cos_);

    const double target_l = delay_samples_from_time(p[kLeftMs], p[kLeftBeats], tempo_bpm, fs);
    const double target_r = delay_samples_from_time(p[kRightMs], p[kRightBeats], tempo_bpm, fs);
    // Without this the first frame would fade in from the placeholder delay of 0.
    if (!started_) {
        left_fade_.settle(target_l, fade_len_);
        right_fade_.settle(target_r, fade_len_);
        started_ = true;
    }

    Reads l = read_line(left_, left_fade_, target_l, mod_l);
    l.feedback = filter_feedback(l.feedback, 0);
    Reads r = read_line(right_, right_fade_, target_r, mod_r);
    r.feedback = filter_feedback(r.feedback, 1);

    const auto c = static_cast<float>(p[kCrossfeed]);
    const auto g = static_cast<float>(p[kFeedback]);
    // Crossfeed 0 keeps each channel's own echo, 1 swaps them, and 0.25 takes a quarter from the
    // other side.
    left_.write((r.feedback * c + (1.0f - c) * l.feedback) * g + left);
    right_.write((l.feedback * c + (1.0f - c) * r.feedback) * g + right);

    const float level = duck_level(left, right);
    duck_env_ = flush(duck_env_ + (level - duck_env_) * (level > duck_env_ ? duck_attack_ : duck_release_));

    const auto a = static_cast<float>(p[kMix]);
    // Placed after the writes and the envelope, so the echoes keep running at mix 0 and are there
    // when the mix rises.
    if (a == 0.0f) return {left, right};
    const float k = 1.0f / (duck_env_ * duck_amount_ + 1.0f);
    float wl = l.wet * k;
    float wr = r.wet * k;
    const auto w = static_cast<float>(p[kWidth]);
    // Width 0 leaves mid on both sides, 2 doubles the side part.
    if (w != 1.0f) {
        const float mid = (wl + wr) * 0.5f;
        const float side = (wl - wr) * 0.5f * w;
        wl = mid + side;
        wr = mid - side;
    }
    return {left * (1.0f - a) + wl * a, right * (1.0f - a) + wr * a};
}

void StereoDelayState::reset() {
    left_.clear();
    right_.clear();
    duck_env_ = 0.0f;
    low_cut_state_ = {0.0f, 0.0f};
    high_cut_state_ = {0.0f, 0.0f};
    lfo_phase_ = 0.0;
    // Makes the next frame settle both fades on its own targets, so they need no reset here.
    started_ = false;
}

}  // namespace tv::fx
