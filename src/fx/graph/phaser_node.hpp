#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx/core/fixed_array.hpp"

namespace tv::fx {

// One channel of the graph's simple phaser: S second-order allpass sections
// (Q = 1) swept by a sine LFO between 200 and 2000 Hz.
struct PhaserNodeChannel {
    FixedArray<float> x1, x2, y1, y2;  // per section: last two inputs and outputs
    std::uint64_t stages = 0;
    float lfo_phase = 0.0f;  // radians
    float rate_hz = 0.3f;
    float depth = 0.8f;
    float feedback = 0.5f;
    float mix = 0.6f;
    float sample_rate = 48000.0f;

    PhaserNodeChannel(std::uint32_t stage_count, float sample_rate);
    void set(std::span<const float, 4> values);
    float step(float x);
    void clear();
};

// The phaser node: both channels and the four values as last applied.
struct PhaserNode {
    static constexpr std::size_t parameter_count = 4;

    PhaserNodeChannel left;
    PhaserNodeChannel right;
    std::array<float, parameter_count> applied{};
    std::uint32_t stages = 0;

    PhaserNode(std::uint32_t stage_count, float sample_rate, std::span<const double> values);
    void apply_params(std::span<const double> values);
    std::array<float, 2> process_frame(float in_left, float in_right) {
        return {left.step(in_left), right.step(in_right)};
    }
    void reset() {
        left.clear();
        right.clear();
    }
};

}  // namespace tv::fx
