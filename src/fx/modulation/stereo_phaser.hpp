#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "common/result.hpp"
#include "fx/core/error.hpp"

namespace tv::fx {

// One first-order allpass stage of the lattice chain.
struct PhaserStage {
    double state = 0.0;
    double coeff = 0.0;
    double coeff_step = 0.0;  // per-frame ramp toward the next computed coefficient
};

struct PhaserChannel {
    std::array<PhaserStage, 12> stages{};
    double feedback = 0.0;  // damped regeneration
    float bass_low1 = 0.0f;
    float bass_low2 = 0.0f;
};

// Twelve-stage stereo phaser with tap crossfades, damped regeneration, an LFO
// plus envelope sweep and optional bass protection. Coefficients are computed
// every update interval (about 0.25 ms) and ramped linearly in between.
class StereoPhaserState {
public:
    static constexpr std::size_t parameter_count = 16;
    using Values = std::span<const double, parameter_count>;

    // Parameter slots, descriptor order.
    enum Slot : std::size_t {
        kRateHz = 0,
        kDepth = 1,
        kRegeneration = 2,
        kMix = 3,
        kStages = 4,
        kCenterHz = 5,
        kSineTriangle = 6,
        kCycleBeats = 7,
        kSpreadOctaves = 8,
        kStereoPhaseDeg = 9,
        kStereoOffsetSemitones = 10,
        kDampingHz = 11,
        kBassHz = 12,
        kWetTrimDb = 13,
        kEnvelopeBlend = 14,
        kEnvelopeReleaseMs = 15,
    };

    // Spread factor of each stage, chain order.
    static constexpr std::array<double, 12> spread_factors{
        -1.0 / 2.0, 1.0 / 2.0,   -1.0 / 6.0, 1.0 / 6.0,  -1.0 / 3.0, 1.0 / 3.0,
        -1.0 / 12.0, 1.0 / 12.0, -5.0 / 12.0, 5.0 / 12.0, -1.0 / 4.0, 1.0 / 4.0};
    // Stage count of each "Stages" choice.
    static constexpr std::array<std::size_t, 4> tap_stages{4, 6, 8, 12};

    // Rates outside 8000..384000 Hz are clamped; a non-finite rate runs at 48000.
    StereoPhaserState(Values values, float sample_rate);

    void apply_params(Values values);
    // Clears all audio state; the next frame computes coefficients without a ramp.
    void reset();
    std::array<float, 2> process_frame(float left, float right, double tempo_bpm);

    const PhaserChannel& left() const { return left_; }
    const PhaserChannel& right() const { return right_; }
    const std::array<double, 4>& tap_weights() const { return tap_weights_; }
    std::uint64_t stage_option() const { return stage_option_; }
    std::uint64_t update_interval() const { return update_interval_; }
    double lfo_phase() const { return lfo_phase_; }
    double envelope() const { return envelope_; }
    float bass_coeff() const { return bass_coeff_; }
    float sample_rate() const { return sample_rate_; }

private:
    void compute_coefficients(double phase);
    void step_channel(PhaserChannel& ch, float x, float& out) const;

    PhaserChannel left_;
    PhaserChannel right_;
    double lfo_phase_ = 0.0;
    double envelope_ = 0.0;
    float attack_coeff_ = 1.0f;
    float release_coeff_ = 1.0f;
    std::array<double, 4> tap_weights_{};  // 64-bit: a single-precision fade stalls short of 0.99999
    float tap_fade_coeff_ = 1.0f;
    std::uint64_t stage_option_ = 0;
    std::uint64_t update_interval_ = 12;
    std::uint64_t update_countdown_ = 0;
    double spread_cached_;
    std::array<double, 12> stage_ratios_;
    double regeneration_ = 0.0;
    double damping_coeff_ = 1.0;
    double wet_gain_ = 1.0;
    float bass_coeff_ = 0.0f;
    float mix_ = 0.0f;
    std::array<double, parameter_count> params_;
    float sample_rate_;
    bool coefficients_ready_ = false;
};

// Sweep frequencies for the effect screen: per channel (left, right) the
// frequencies at LFO positions -1, 0 and +1. Each argument is checked as the
// stereo phaser's own parameter would be (non-finite is an error, the rest is
// clamped, the centre at most 0.45 fs).
using PhaserSweepRange = std::array<std::array<double, 3>, 2>;
Result<PhaserSweepRange, GraphError> phaser_sweep_range(float sample_rate, double center_hz, double depth,
                                                        double offset_semitones);

}  // namespace tv::fx
