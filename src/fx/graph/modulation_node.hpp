#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx/modulation/modulation_voices.hpp"

namespace tv::fx {

// Modulation node: one voice core per channel and the seven values as last
// applied (32-bit).
struct ModulationNode {
    static constexpr std::size_t parameter_count = 7;

    ModulationVoices left;
    ModulationVoices right;
    std::array<float, parameter_count> applied{};

    ModulationNode(std::size_t history_length, float sample_rate, std::span<const double> values);
    void apply_params(std::span<const double> values);
    std::array<float, 2> process_frame(float in_left, float in_right);
    // Snaps the glides to the stored values and clears both cores.
    void reset();
};

}  // namespace tv::fx
