#include "engine/modules/delay_module.hpp"

#include "engine/modules/module_makers.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::engine {
namespace {

constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
// Tape wow: 0.65 Hz, 0.8 ms deep.
constexpr float kWowRadiansPerSecond = 4.08407f;
constexpr float kWowDepthSeconds = 0.0008f;

float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

float division_beats(float control) {
    const float index = std::round(control);
    if (!(index > 0.0f)) return 1.0f;  // "1/4"
    if (index == 1.0f) return 0.5f;    // "1/8"
    if (index == 2.0f) return 0.75f;   // "1/8 D"
    if (index == 3.0f) return 1.0f / 3.0f;  // "1/8 T"
    if (index == 4.0f) return 0.25f;   // "1/16"
    return 1.0f;
}

}  // namespace

DelayModule::DelayModule(float sample_rate)
    : sample_rate_(std::max(sample_rate, 8000.0f)),
      left_line_(std::max<std::size_t>(2048, static_cast<std::size_t>(2.0f * sample_rate_))),
      right_line_(left_line_.size()),
      wet_(sample_rate_) {
    delay_samples_ = time_ms_ * 0.001 * sample_rate_;
}

void DelayModule::set_controls(ControlValues values, const ModuleKindInfo& info) {
    time_ms_ = clamp_or(read_control(values, info, "time"), 20.0f, 1800.0f, time_ms_);
    feedback_ = clamp_or(read_control(values, info, "feedback"), 0.0f, 0.92f, feedback_);
    tone_hz_ = clamp_or(read_control(values, info, "tone"), 1200.0f, 10000.0f, tone_hz_);
    mix_ = clamp_or(read_control(values, info, "mix"), 0.0f, 1.0f, mix_);
    sync_ = read_control(values, info, "sync") >= 0.5f;
    division_beats_ = division_beats(read_control(values, info, "division"));
    mode_ = static_cast<DelayMode>(read_choice(values, info, "mode", 4));
    const float offset_ms = read_control(values, info, "offset");
    if (std::isfinite(offset_ms)) {
        offset_target_ = static_cast<double>(std::clamp(offset_ms, -100.0f, 100.0f)) * sample_rate_ / 1000.0;
        if (!processed_) offset_samples_ = offset_target_;
    }
    wet_.set(read_control(values, info, "lowcut"), read_control(values, info, "highcut"),
             read_control(values, info, "width"));
}

void DelayModule::set_tempo(double bpm) {
    if (std::isfinite(bpm)) tempo_bpm_ = bpm;
}

float DelayModule::target_time_ms() const {
    if (sync_) {
        const double beat_ms = 60000.0 / std::clamp(tempo_bpm_, 40.0, 260.0);
        return static_cast<float>(std::clamp(beat_ms * division_beats_, 20.0, 1800.0));
    }
    return mode_ == DelayMode::Slapback ? std::min(time_ms_, kSlapbackMaxMs) : time_ms_;
}

float DelayModule::read(const std::vector<float>& line, float delay) const {
    const std::size_t n = line.size();
    const auto whole = static_cast<std::size_t>(delay);
    const float frac = delay - static_cast<float>(whole);
    // write_ is the slot the next sample goes to, so k frames ago sits at write_ - k.
    const float a = line[(write_ + n - whole) % n];
    const float b = line[(write_ + n - whole - 1) % n];
    return a + (b - a) * frac;
}

void DelayModule::process_stereo(std::span<float> left, std::span<float> right) {
    const std::size_t n = std::min(left.size(), right.size());
    const auto length = static_cast<double>(left_line_.size());
    const double r = sample_rate_;
    const double target = std::min(length - 8.0, std::max(16.0, target_time_ms() * 0.001 * r));
    const double glide = 1.0 - std::exp(-1.0 / (0.045 * r));

    float cutoff = tone_hz_;
    if (mode_ == DelayMode::Tape) cutoff = std::min(cutoff, 3800.0f);
    if (mode_ == DelayMode::Slapback) cutoff = std::min(cutoff, 4500.0f);
    const float damp = std::clamp(
        1.0f - std::exp(-kTwoPi * std::min(0.42f * sample_rate_, std::max(200.0f, cutoff)) / sample_rate_), 0.01f,
        0.99f);
    const float fb = mode_ == DelayMode::Slapback ? feedback_ * 0.45f : feedback_;
    const double offset_glide = 1.0 - std::exp(-1.0 / (24.0 * r / 1000.0));
    const float wow_depth = mode_ == DelayMode::Tape ? kWowDepthSeconds * sample_rate_ : 0.0f;
    const float right_scale = mode_ == DelayMode::PingPong ? 0.5f : 1.015f;
    const float dry = std::clamp(2.0f * (1.0f - mix_), 0.0f, 1.0f);
    const auto max_read = static_cast<float>(length - 4.0);

    // A delay that has not run yet starts on its time rather than gliding to it.
    if (!processed_) delay_samples_ = target;

    for (std::size_t i = 0; i < n; ++i) {
        // A non-finite sample would stay in the lines for good.
        const float xl = std::isfinite(left[i]) ? left[i] : 0.0f;
        const float xr = std::isfinite(right[i]) ? right[i] : 0.0f;
        delay_samples_ += (target - delay_samples_) * glide;
        tape_phase_ = std::fmod(tape_phase_ + kWowRadiansPerSecond / sample_rate_, kTwoPi);
        const float wow = wow_depth * std::sin(tape_phase_);
        processed_ = true;
        offset_samples_ += std::clamp((offset_target_ - offset_samples_) * offset_glide, -0.25, 0.25);

        const auto d = static_cast<float>(delay_samples_);
        const auto o = static_cast<float>(offset_samples_);
        const float dl = std::clamp(d + wow + std::max(0.0f, -o), 4.0f, max_read);
        const float dr = std::clamp(d * right_scale + wow + std::max(0.0f, o), 4.0f, max_read);
        damp_left_ += (read(left_line_, dl) - damp_left_) * damp;
        damp_right_ += (read(right_line_, dr) - damp_right_) * damp;

        float fl = damp_left_;
        float fr = damp_right_;
        if (mode_ == DelayMode::Tape) {
            fl = 0.9f * std::tanh(1.15f * damp_left_);
            fr = 0.9f * std::tanh(1.15f * damp_right_);
        } else if (mode_ == DelayMode::PingPong) {
            std::swap(fl, fr);
        }

        if (mode_ == DelayMode::PingPong) {
            // Only the left line takes the input, so the repeats bounce left, right, left...
            left_line_[write_] = std::clamp(fl * fb + (xl + xr) * 0.5f, -2.0f, 2.0f);
            right_line_[write_] = std::clamp(fr * fb, -2.0f, 2.0f);
        } else {
            left_line_[write_] = std::clamp(fl * fb + xl, -2.0f, 2.0f);
            right_line_[write_] = std::clamp(fr * fb + xr, -2.0f, 2.0f);
        }
        write_ = write_ + 1 == left_line_.size() ? 0 : write_ + 1;

        const auto [wl, wr] = wet_.process(damp_left_, damp_right_);
        left[i] = std::clamp(wl * mix_ + xl * dry, -1.8f, 1.8f);
        right[i] = std::clamp(wr * mix_ + xr * dry, -1.8f, 1.8f);
    }
}

void DelayModule::reset() {
    std::fill(left_line_.begin(), left_line_.end(), 0.0f);
    std::fill(right_line_.begin(), right_line_.end(), 0.0f);
    write_ = 0;
    damp_left_ = 0.0f;
    damp_right_ = 0.0f;
    tape_phase_ = 0.0f;
    offset_samples_ = offset_target_;
    processed_ = false;
    wet_.reset();
}

std::unique_ptr<RackModule> make_delay_module(float sample_rate) {
    return std::make_unique<DelayModule>(sample_rate);
}

}  // namespace tv::engine
