#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx/dynamics/compressor.hpp"

namespace tv::fx {

// Compressor node: the core, its sixteen values as 32-bit floats and the
// parallel mix.
struct CompressorNode {
    static constexpr std::size_t parameter_count = 16;

    CompressorCore core;
    std::array<float, parameter_count> applied{};
    float mix = 1.0f;

    CompressorNode(std::span<const double> values, float sample_rate);
    void apply_params(std::span<const double> values);
    std::array<float, 2> process_frame(float left, float right);
};

}  // namespace tv::fx
