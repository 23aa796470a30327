/*
 * Holds stereo output under a ceiling by one of two routes. process_block() cuts both channels to
 * the shorter length, then uses the zero-latency stage in live mode or process_true_peak(), which
 * runs the lookahead limiter beside a delayed copy of the input. configure() hands changed
 * settings to both limiters, so the idle one is up to date when the mode switches.
 */
#include "fx/dynamics/peak_guard.hpp"
#include "fx/dsp/one_pole.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {

// 384 frames times 1000 ms, divided by the rate: 48000 Hz gives 8 ms. Rates below 8000 Hz and
// non-finite ones count as 8000, so the result never exceeds 48 ms.
float peak_guard_lookahead_ms(float sample_rate) {
    const float rate = std::isfinite(sample_rate) ? std::max(sample_rate, 8000.0f) : 8000.0f;
    return 384000.0f / rate;
}

LimiterSettings PeakGuard::limiter_settings(const PeakGuardSettings& s) {
    LimiterSettings l;
    l.trim_db = 0.0f;
    l.ceiling_db = s.ceiling_db;
    l.release_ms = s.release_ms;
    l.hold_ms = s.hold_ms;
    l.program = s.adaptive_percent * 0.01f;
    l.transient_link = 1.0f;
    l.release_link = 1.0f;
    l.contour = 0.65f;
    return l;
}

PeakGuard::Lookahead::Lookahead(float sample_rate)
    : limiter(limiter_settings(PeakGuardSettings{}), sample_rate) {}

void PeakGuard::Lookahead::clear() {
    delay.fill({});
    index = 0;
    meter_left.clear();
    meter_right.clear();
}

PeakGuard::PeakGuard(float sample_rate)
    : stage_(PeakGuardSettings{}, sample_rate), lookahead_(std::make_unique<Lookahead>(sample_rate)) {
    const float rate = std::isfinite(sample_rate) ? std::max(sample_rate, 1.0f) : 1.0f;
    // The level glide has a time constant of 15 ms, 720 samples at 48000 Hz.
    const double samples = static_cast<double>(rate) * 0.015;
    level_.coeff = samples <= 0x1p-23 ? 1.0f : static_cast<float>(one_pole_coefficient(samples));
}

void PeakGuard::configure(bool enabled, PeakGuardSettings settings, float level) {
    settings.sanitize();
    if (std::isfinite(level)) level_.target = level;

    // Samples and gain history from the other mode would be stale, so all limiter state goes. The
    // flag also forces the store below, which is where the new mode reaches settings_.
    const bool mode_changed = settings.mode != settings_.mode;
    if (mode_changed) {
        lookahead_->limiter.reset();
        lookahead_->clear();
        stage_.clear_state();
    }
    const auto differs = [](float a, float b) { return !(a == b); };
    if (mode_changed || differs(settings.ceiling_db, settings_.ceiling_db) ||
        differs(settings.release_ms, settings_.release_ms) || differs(settings.hold_ms, settings_.hold_ms) ||
        differs(settings.adaptive_percent, settings_.adaptive_percent)) {
        stage_.apply_settings(settings);
        lookahead_->limiter.apply_params(limiter_settings(settings));
        settings_ = settings;
    }
    if (enabled != enabled_) {
        // Only the live stage restarts here; the delay line runs on, since its entries carry their
        // own on/off flag.
        stage_.clear_state();
        enabled_ = enabled;
    }
}

void PeakGuard::reset() {
    stage_.clear_state();
    lookahead_->limiter.reset();
    lookahead_->clear();
    level_.current = level_.target;
}

PeakGuardReport PeakGuard::process_block(std::span<float> left, std::span<float> right, bool bypass) {
    PeakGuardReport report;
    const std::size_t n = std::min(left.size(), right.size());
    left = left.first(n);
    right = right.first(n);

    if (settings_.mode == PeakGuardMode::Live) {
        if (!enabled_ || bypass) return report;
        report.min_gain = stage_.process_block(left.data(), right.data(), n);
        return report;
    }
    process_true_peak(left, right, enabled_ && !bypass, report);
    return report;
}

void PeakGuard::process_true_peak(std::span<float> left, std::span<float> right, bool limited,
                                  PeakGuardReport& report) {
    Lookahead& la = *lookahead_;
    float true_peak = 0.0f;
    for (std::size_t i = 0; i < left.size(); ++i) {
        DelayEntry& cell = la.delay[la.index];
        // The cell about to be overwritten holds the frame from 384 frames ago, the one that
        // leaves the delay now, so it must be read first.
        const DelayEntry old = cell;
        // The flag travels with its frame, so switching the guard on or off reaches the output 384
        // frames later, on the very sample where it happened.
        cell = {left[i], right[i], static_cast<std::uint8_t>(limited)};
        la.index = la.index + 1 == lookahead_frames ? 0 : la.index + 1;

        const auto limited_pair = la.limiter.process_frame(left[i], right[i]);
        float out_left = old.left;
        float out_right = old.right;
        float gain = 1.0f;
        if (old.limited != 0) {
            out_left = limited_pair.first;
            out_right = limited_pair.second;
            // The gain is inferred as output over delayed input: 0.5 out for 1.0 in gives 0.5.
            // Near-silent inputs are skipped because the ratio would be meaningless or divide by
            // zero.
            if (std::fabs(old.left) > 1e-12f) gain = std::min(gain, std::fabs(out_left / old.left));
            if (std::fabs(old.right) > 1e-12f) gain = std::min(gain, std::fabs(out_right / old.right));
        }
        left[i] = out_left;
        right[i] = out_right;
        report.min_gain = std::min(report.min_gain, gain);
        true_peak = std::max(true_peak, la.meter_left.push(out_left));
        true_peak = std::max(true_peak, la.meter_right.push(out_right));
    }
    report.true_peak = true_peak;
    report.has_true_peak = 1;
}

}  // namespace tv::fx
