#pragma once

#include <cstdint>

namespace tv::fx {

// Static curve and timing of a compressor. Readers clamp on entry; a non-finite
// value takes its default first.
struct CompressorSettings {
    float threshold_db = -20.0f;
    float ratio = 4.0f;
    float attack_ms = 10.0f;
    float release_ms = 120.0f;
    float knee_db = 6.0f;
    float makeup_db = 0.0f;

    CompressorSettings clamped() const;

    bool operator==(const CompressorSettings&) const = default;
};

// One gain computer with its ballistics: soft-knee curve in dB, attack/release on
// the gain in dB, optional hold, program-dependent release and reduction floor.
class CompressorDetector {
public:
    CompressorDetector(const CompressorSettings& settings, float sample_rate);

    // Keeps the gain state, program envelope and hold counter.
    void set(const CompressorSettings& settings);
    void set_limits(float range_db, float hold_ms, float program);

    // One frame from a linear, non-negative level; returns the smoothed gain in dB.
    float process(float level);
    // The same from a level already in dB.
    float process_db(float level_db);

    // Static gain change in dB for a level in dB (no ballistics, no floor).
    float static_curve(float level_db) const;

    // Takes over gain, program envelope and hold of another detector.
    void copy_state_from(const CompressorDetector& other);
    void clear_state();

    const CompressorSettings& settings() const { return settings_; }
    float gain_db() const { return gain_db_; }
    float makeup_gain() const { return makeup_gain_; }
    float program_env() const { return program_env_; }
    std::uint64_t hold_samples() const { return hold_samples_; }
    std::uint64_t hold_counter() const { return hold_counter_; }
    float range_db() const { return range_db_; }
    float sample_rate() const { return sample_rate_; }

private:
    void derive();

    CompressorSettings settings_;
    std::uint64_t hold_samples_ = 0;
    std::uint64_t hold_counter_ = 0;
    float range_db_ = 0.0f;
    float program_ = 0.0f;
    float program_env_ = 0.0f;
    float env_coeff_ = 0.0f;
    float slow_release_coeff_ = 0.0f;
    float sample_rate_;
    float attack_coeff_ = 0.0f;
    float release_coeff_ = 0.0f;
    float makeup_gain_ = 1.0f;
    float gain_db_ = 0.0f;
};

}  // namespace tv::fx
