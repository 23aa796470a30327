#pragma once

#include "fx/dynamics/peak_guard_settings.hpp"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace tv::fx {

// Zero-latency sample-peak limiter: instant attack, optional hold, a release that
// slows down under sustained limiting when the adaptive amount is set.
class PeakLimiterStage {
public:
    PeakLimiterStage(const PeakGuardSettings& settings, float sample_rate);

    void apply_settings(PeakGuardSettings settings);
    // Sets only the ceiling (linear) and both release coefficients.
    void set_ceiling_release(float ceiling, float release_ms);

    std::pair<float, float> process_frame(float left, float right);
    // The frames of min(left, right) in place; returns the lowest gain after any frame
    // (1 for an empty block).
    float process_block(float* left, float* right, std::size_t frames);

    // Gain back to unity with no hold or program memory.
    void clear_state();

    float gain() const { return gain_; }
    float ceiling() const { return ceiling_; }
    float sample_rate() const { return sample_rate_; }
    std::uint32_t hold_samples() const { return hold_samples_; }

private:
    void set_release(float release_ms);

    float sample_rate_;
    float ceiling_ = 0.95f;
    float release_coeff_ = 0.0f;
    float slow_release_coeff_ = 0.0f;
    std::uint32_t hold_samples_ = 0;
    float adaptive_ = 0.0f;
    float env_coeff_;
    float program_env_ = 0.0f;
    std::uint32_t hold_counter_ = 0;
    float gain_ = 1.0f;
};

}  // namespace tv::fx
