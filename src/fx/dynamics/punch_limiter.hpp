#pragma once

#include <span>

namespace tv::fx {

struct PunchLimiterSettings {
    float ceiling_db = -1.0f;   // -12..-0.1 (clamped); not finite: 0 dB
    float release_ms = 75.0f;   // 20..300 (clamped); not finite: 20
    float punch = 0.35f;        // 0..1 (clamped); not finite: 0
    float style = 0.0f;         // rounded: 1 tight, 2 loud (shorter releases), else transparent
};

// Zero-latency stereo peak limiter with a drive ("punch") stage in front.
class PunchLimiter {
public:
    explicit PunchLimiter(float sample_rate);

    void set(const PunchLimiterSettings& settings);
    void process(std::span<float> left, std::span<float> right);
    void reset() { gain_ = 1.0f; }
    // The deepest reduction of the last block in dB (positive), at most 24.
    float gain_reduction_db() const { return reduction_db_; }

    float ceiling() const { return ceiling_; }
    float release_coefficient() const { return release_coeff_; }
    float gain() const { return gain_; }

private:
    float sample_rate_;
    float ceiling_ = 1.0f;
    float punch_ = 0.0f;
    float release_coeff_ = 0.0f;
    float gain_ = 1.0f;
    float reduction_db_ = 0.0f;
};

}  // namespace tv::fx
