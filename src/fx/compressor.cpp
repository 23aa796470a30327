/*
 * Turns a signal level into a smoothed gain in dB, one frame at a time. Settings are clamped
 * first, then derive() makes the coefficients from them. process() converts a linear level to dB,
 * and process_db() takes it through static_curve(), the reduction floor and then attack, hold or
 * release. Gain, program envelope and hold counter carry over between frames, so frames must come
 * in time order at the constructor's sample rate. Makeup is derived here but is not part of the
 * returned gain.
 */
#include "fx/compressor.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace tv::fx {

namespace {

float clamp_or(float value, float lo, float hi, float fallback) {
    if (!std::isfinite(value)) return fallback;
    return std::clamp(value, lo, hi);
}

// One-pole coefficient for a time in ms, 32-bit as the detector's state is.
float coefficient(float time_ms, float sample_rate) {
    return 1.0f - std::exp(-1.0f / (std::max(time_ms / 1000.0f, 1e-6f) * sample_rate));
}

float flush(float x) { return std::fabs(x) < FLT_MIN ? 0.0f : x; }

std::uint64_t rounded_count(double value) {
    if (!(value > 0.0)) return 0;
    const double r = std::round(value);
    // As a double the literal rounds to 2^64, so a value too large for the cast below saturates
    // instead.
    if (r >= 18446744073709551615.0) return UINT64_MAX;
    return static_cast<std::uint64_t>(r);
}

}  // namespace

// Limits and defaults equal those of the Dynamics and Compressor rows in the descriptor table, so
// the two must change together.
CompressorSettings CompressorSettings::clamped() const {
    return {
        clamp_or(threshold_db, -120.0f, 0.0f, -20.0f),
        clamp_or(ratio, 1.0f, 100.0f, 4.0f),
        clamp_or(attack_ms, 0.01f, 1000.0f, 10.0f),
        clamp_or(release_ms, 1.0f, 5000.0f, 120.0f),
        clamp_or(knee_db, 0.0f, 48.0f, 6.0f),
        clamp_or(makeup_db, -24.0f, 48.0f, 0.0f),
    };
}

CompressorDetector::CompressorDetector(const CompressorSettings& settings, float sample_rate)
    : settings_(settings.clamped()),
      sample_rate_(std::isfinite(sample_rate) ? std::max(sample_rate, 1000.0f) : 1000.0f) {
    derive();
}

void CompressorDetector::derive() {
    attack_coeff_ = coefficient(settings_.attack_ms, sample_rate_);
    release_coeff_ = coefficient(settings_.release_ms, sample_rate_);
    slow_release_coeff_ = coefficient(4.0f * settings_.release_ms, sample_rate_);
    env_coeff_ = coefficient(120.0f, sample_rate_);
    makeup_gain_ = std::pow(10.0f, settings_.makeup_db / 20.0f);
}

void CompressorDetector::set(const CompressorSettings& settings) {
    settings_ = settings.clamped();
    derive();
}

void CompressorDetector::set_limits(float range_db, float hold_ms, float program) {
    range_db_ = clamp_or(range_db, 0.0f, 72.0f, 0.0f);
    const float hold = clamp_or(hold_ms, 0.0f, 500.0f, 0.0f);
    program_ = clamp_or(program, 0.0f, 1.0f, 0.0f);
    hold_samples_ = rounded_count(static_cast<double>(sample_rate_) * hold * 0.001);
    hold_counter_ = std::min(hold_counter_, hold_samples_);
}

float CompressorDetector::static_curve(float x) const {
    const float over = x - settings_.threshold_db;
    const float slope = 1.0f / settings_.ratio - 1.0f;
    const float k = settings_.knee_db;
    if (k > 0.0f && std::fabs(over) < k / 2.0f) {
        const float t = over + k / 2.0f;
        // The parabola meets both straight parts at the knee's edges. With ratio 4 and knee 6,
        // slope is -0.75: at the threshold t is 3 and the result -0.5625 dB, at 3 dB over t is 6
        // and the result -2.25 dB, the same as slope * over.
        return slope * t * t / (2.0f * k);
    }
    return over > 0.0f ? slope * over : 0.0f;
}

float CompressorDetector::process(float level) {
    const float x = std::isfinite(level) ? 20.0f * std::log10(std::max(level, 1e-6f)) : -120.0f;
    return process_db(x);
}

float CompressorDetector::process_db(float level_db) {
    float gr = static_curve(level_db);
    if (range_db_ > 0.0f) gr = gr >= -range_db_ ? gr : -range_db_;  // NaN lands on the floor

    if (program_ > 0.0f) {
        program_env_ += (std::min(1.0f, std::max(0.0f, gr / -12.0f)) - program_env_) * env_coeff_;
        program_env_ = flush(program_env_);
    } else {
        program_env_ = 0.0f;
    }

    float coeff;
    // Equality counts as attack, so a steady reduction keeps reloading the hold, which starts to
    // run down only once less reduction is asked for.
    if (gr < 0.0f && gr <= gain_db_) {
        coeff = attack_coeff_;
        hold_counter_ = hold_samples_;
    } else if (hold_counter_ > 0) {
        --hold_counter_;
        coeff = 0.0f;
    } else {
        // The release slides towards the four times longer one as the envelope nears 1, which
        // takes sustained reduction of 12 dB or more, and only as far as program_ allows.
        coeff = release_coeff_ + program_env_ * program_ * (slow_release_coeff_ - release_coeff_);
    }
    gain_db_ = flush(gain_db_ + (gr - gain_db_) * coeff);
    return gain_db_;
}

void CompressorDetector::copy_state_from(const CompressorDetector& other) {
    gain_db_ = other.gain_db_;
    program_env_ = other.program_env_;
    hold_counter_ = other.hold_counter_;
}

void CompressorDetector::clear_state() {
    gain_db_ = 0.0f;
    program_env_ = 0.0f;
    hold_counter_ = 0;
}

}  // namespace tv::fx
