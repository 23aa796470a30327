#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "fx/dynamics/output_dynamics.hpp"

namespace tv::fx {

// Dynamics node: the output dynamics kernel and its nine values as last
// applied, narrowed to 32-bit floats.
struct DynamicsNode {
    static constexpr std::size_t parameter_count = 9;

    std::array<float, parameter_count> applied{};
    float sample_rate = 48000.0f;
    OutputDynamics dynamics;

    DynamicsNode(std::span<const double> values, float sample_rate);
    // Re-applies the settings when one of the nine values changed.
    void apply_params(std::span<const double> values);
    std::array<float, 2> process_frame(float left, float right);
    // Limiter gain back to 1 and detector state to 0; the settings stay.
    void reset();
};

// Settings from the nine values: compressor on at 0.5 and above, then
// threshold, ratio, attack, release, knee, makeup, sample ceiling and release.
OutputDynamicsSettings dynamics_settings(std::span<const float, DynamicsNode::parameter_count> values);

}  // namespace tv::fx
