#pragma once

#include "fx/dsp/biquad_df1.hpp"

#include <cstdint>
#include <span>

namespace tv::fx {

struct NoiseGateSettings {
    float threshold_db = -50.0f;  // -80..-18 (clamped); not finite: opens only at full scale
    float hold_ms = 18.0f;        // 0..150 (clamped); not finite: 0
    float release_ms = 60.0f;     // 8..300 (clamped); not finite: 8
    float range_db = 80.0f;       // 20..96 (clamped); not finite: 96
    float sidechain_hz = 110.0f;  // 40..400 (clamped); not finite: 40
    float mode = 0.0f;            // rounded: 0 classic, 1 tight, anything else hard chug
};

// Noise gate with a high-passed sidechain, open/close hysteresis and a hold time. Mono.
class NoiseGate {
public:
    explicit NoiseGate(float sample_rate);

    // The sidechain filter is redesigned when it moved by more than 1 Hz.
    void set(const NoiseGateSettings& settings);
    void process(std::span<float> buffer);
    void reset();
    // How far the gate is closed after the last block, 0 (open) to 1.
    float gate_amount() const { return gate_amount_; }

    float open_threshold() const { return open_threshold_; }
    float close_threshold() const { return close_threshold_; }
    std::uint32_t hold_samples() const { return hold_samples_; }
    float floor_gain() const { return floor_gain_; }
    float gain() const { return gain_; }
    bool is_open() const { return open_; }

private:
    BiquadDf1<double> sidechain_;
    float sidechain_hz_ = 140.0f;
    float sample_rate_;
    float rise_coeff_;
    float fall_coeff_;
    float open_threshold_ = 1.0f;
    float close_threshold_ = 1.0f;
    std::uint32_t hold_samples_ = 1;
    std::uint32_t hold_counter_ = 0;
    float attack_coeff_ = 0.0f;
    float release_coeff_ = 0.0f;
    float floor_gain_ = 0.0f;
    float envelope_ = 0.0f;
    float gain_ = 0.0f;
    float gate_amount_ = 1.0f;
    std::uint8_t mode_ = 0;
    bool open_ = false;
};

}  // namespace tv::fx
