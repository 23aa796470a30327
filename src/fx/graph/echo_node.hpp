#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx/dsp/wet_stage.hpp"
#include "fx/core/fixed_array.hpp"

namespace tv::fx {

// The graph's own stereo feedback delay: glided delay time, feedback low-pass,
// optional ping-pong, left/right offset, wet stage and dry/wet mix.
struct EchoState {
    std::uint64_t write_index = 0;
    double sample_rate = 48000.0;
    double delay_current = 1.0, delay_target = 1.0, delay_coeff = 1.0;  // frames
    double feedback_current = 0.35, feedback_target = 0.35, feedback_coeff = 1.0;
    double mix_current = 0.25, mix_target = 0.25, mix_coeff = 1.0;
    double tone_coeff = 1.0;
    double tone_left = 0.0, tone_right = 0.0;
    FixedArray<float> line_left;
    std::uint64_t nonzero_left = 0;
    FixedArray<float> line_right;
    std::uint64_t nonzero_right = 0;
    double samples_per_ms = 48.0;
    double offset_coeff = 1.0;
    double offset_current = 0.0, offset_target = 0.0;  // frames; > 0 delays the right channel
    bool offset_started = false;
    WetStage wet;
    bool ping_pong = false;
    bool processed = false;

    // `values` are the node's parameters 0..5 (delay, feedback, dry/wet,
    // feedback low-pass, delay time constant, ping pong). Allocates both lines.
    EchoState(std::size_t line_length, float sample_rate, std::span<const double, 6> values);

    void configure(std::span<const double, 6> values, bool ping_pong_on);
    void set_offset(double ms);
    // Processes min(left.size(), right.size()) frames in place.
    void process(std::span<float> left, std::span<float> right);
    // Silence in both lines, every glide at its target.
    void reset();

    std::size_t length() const { return line_left.size(); }
};

// The echo node's runtime record: the state and the ten parameter values it
// last applied (bit patterns compared; the start values at construction).
struct EchoNode {
    static constexpr std::size_t parameter_count = 10;

    EchoState state;
    std::array<double, parameter_count> applied;

    // Builds the state from the node's ten start values.
    EchoNode(std::size_t line_length, float sample_rate, std::span<const double> values);

    // Per-frame parameter step with the current values P0..P9.
    void apply(std::span<const double, parameter_count> p);
    // Graph reset: reconfigure with the targets, snap every glide, clear the lines.
    void reset(std::span<const double, parameter_count> targets);
};

}  // namespace tv::fx
