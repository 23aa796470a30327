/*
 * Runs each sample through the high-pass, the mid peak and the smoothed gain, then bends peaks
 * above 2 into a soft ceiling. The setters change filter designs or the gain target, and process
 * carries the filter and smoother state across calls.
 */
#include "fx/drive/clean_boost.hpp"

#include "fx/core/control_ranges.hpp"
#include "fx/dsp/biquad.hpp"

#include <algorithm>
#include <cmath>

namespace tv::fx {
namespace {

constexpr double kMidPushHz = 750.0;
constexpr double kMidPushQ = 0.9;

}  // namespace

// The designs made here must match the initial last_tight_hz_ and last_mid_push_db_, since the
// setters compare against those to decide on a redesign.
CleanBoost::CleanBoost(float sample_rate) : sample_rate_(std::max(sample_rate, 8000.0f)) {
    tight_.set(highpass_biquad(110.0, sample_rate_, 0.707));
    mid_push_.set(peaking_biquad(kMidPushHz, 2.0, sample_rate_, kMidPushQ));
    gain_.set_time(0.01f, sample_rate_);
    gain_.current = gain_.target = 1.0f;
}

void CleanBoost::set_gain(float gain_db, float level_db) {
    const float level = std::clamp(level_db, clean_boost_ranges.level_db.min, clean_boost_ranges.level_db.max);
    const float gain = std::clamp(gain_db, clean_boost_ranges.gain_db.min, clean_boost_ranges.gain_db.max);
    const float target = std::pow(10.0f, (level + gain) / 20.0f);
    // std::clamp lets a NaN through, so the check is made on the result. The largest sum, 30 dB,
    // gives about 31.6.
    if (std::isfinite(target)) gain_.target = target;
}

void CleanBoost::set_tight(float tight) {
    if (!std::isfinite(tight)) return;
    const float hz = std::clamp(tight, clean_boost_ranges.tight_hz.min, clean_boost_ranges.tight_hz.max);
    // The stored value moves only with a redesign, so small steps add up: from 110 Hz, 110.3 is
    // skipped and 110.6 redesigns.
    if (std::abs(hz - last_tight_hz_) > 0.5f) {
        tight_.set(highpass_biquad(hz, sample_rate_, 0.707));
        last_tight_hz_ = hz;
    }
}

void CleanBoost::set_mid_push(float push) {
    if (!std::isfinite(push)) return;
    const float db = std::clamp(push, clean_boost_ranges.mid_push_db.min, clean_boost_ranges.mid_push_db.max);
    if (std::abs(db - last_mid_push_db_) > 0.02f) {
        mid_push_.set(peaking_biquad(kMidPushHz, db, sample_rate_, kMidPushQ));
        last_mid_push_db_ = db;
    }
}

void CleanBoost::process(std::span<float> buffer) {
    for (float& x : buffer) {
        float y = mid_push_.process(tight_.process(x)) * gain_.next();
        const float a = std::abs(y);
        // The bend meets the straight part at 2 without a jump; a magnitude of 3 becomes 2 + 0.4 *
        // tanh(1), about 2.30.
        if (a > 2.0f) y = std::copysign(2.0f + 0.4f * std::tanh(a - 2.0f), y);
        x = y;
    }
}

void CleanBoost::reset() {
    tight_.clear();
    mid_push_.clear();
    gain_.reset();
}

}  // namespace tv::fx
