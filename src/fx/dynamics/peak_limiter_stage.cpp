#include "fx/dynamics/peak_limiter_stage.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {

namespace {

float one_pole(double samples) { return static_cast<float>(-std::expm1(-1.0 / samples)); }

float linear_ceiling(float ceiling) {
    if (!std::isfinite(ceiling)) return 0.95f;
    return std::clamp(ceiling, 0.01f, 1.0f);
}

std::uint32_t saturating_count(double value) {
    if (!(value > 0.0)) return 0;
    const double rounded = std::round(value);
    if (rounded >= 4294967295.0) return UINT32_MAX;
    return static_cast<std::uint32_t>(rounded);
}

}  // namespace

PeakLimiterStage::PeakLimiterStage(const PeakGuardSettings& settings, float sample_rate)
    : sample_rate_(std::isfinite(sample_rate) ? std::clamp(sample_rate, 1000.0f, 768000.0f) : 48000.0f),
      env_coeff_(one_pole(0.12 * static_cast<double>(sample_rate_))) {
    apply_settings(settings);
}

void PeakLimiterStage::set_release(float release_ms) {
    const float ms = std::isfinite(release_ms) ? std::clamp(release_ms, 1.0f, 5000.0f) : 60.0f;
    const double samples = static_cast<double>(ms) * static_cast<double>(sample_rate_) / 1000.0;
    release_coeff_ = one_pole(samples);
    slow_release_coeff_ = one_pole(6.0 * samples);
}

void PeakLimiterStage::apply_settings(PeakGuardSettings settings) {
    settings.sanitize();
    // The default ceiling is meant as 0.95 exactly, not its rounded decibel form.
    ceiling_ = settings.ceiling_db == peak_guard_default_ceiling_db
                   ? 0.95f
                   : linear_ceiling(std::pow(10.0f, settings.ceiling_db / 20.0f));
    set_release(settings.release_ms);
    hold_samples_ = saturating_count(static_cast<double>(settings.hold_ms) * sample_rate_ / 1000.0);
    hold_counter_ = std::min(hold_counter_, hold_samples_);
    adaptive_ = settings.adaptive_percent * 0.01f;
    if (adaptive_ == 0.0f) program_env_ = 0.0f;
}

void PeakLimiterStage::set_ceiling_release(float ceiling, float release_ms) {
    ceiling_ = linear_ceiling(ceiling);
    set_release(release_ms);
}

void PeakLimiterStage::clear_state() {
    gain_ = 1.0f;
    program_env_ = 0.0f;
    hold_counter_ = 0;
}

std::pair<float, float> PeakLimiterStage::process_frame(float left, float right) {
    if (!std::isfinite(left)) left = 0.0f;
    if (!std::isfinite(right)) right = 0.0f;
    const float peak = std::max(std::fabs(left), std::fabs(right));
    const float target = peak <= ceiling_ ? 1.0f : ceiling_ / std::max(ceiling_, peak);

    if (adaptive_ > 0.0f) {
        program_env_ += (std::min(2.0f * (1.0f - target), 1.0f) - program_env_) * env_coeff_;
    }

    if (target < 1.0f && target <= gain_) {
        gain_ = target;
        hold_counter_ = hold_samples_;
    } else if (hold_counter_ > 0) {
        --hold_counter_;
    } else {
        const float k = release_coeff_ + (slow_release_coeff_ - release_coeff_) * adaptive_ * program_env_;
        gain_ = std::min(target, gain_ + (1.0f - gain_) * k);
    }
    if (target == 1.0f && gain_ > 0.999999f) gain_ = 1.0f;

    return {std::clamp(left * gain_, -ceiling_, ceiling_), std::clamp(right * gain_, -ceiling_, ceiling_)};
}

}  // namespace tv::fx
