#pragma once

// Graph-node wrappers of kernels that live outside the graph: each keeps the
// values it last applied and re-derives only what changed (bit patterns compared).

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "fx/compressor.hpp"
#include "fx/modulation_voices.hpp"
#include "fx/plate_reverb.hpp"

namespace tv::fx {

// Plate reverb node: the reverb and its nine values as last applied.
struct PlateNode {
    static constexpr std::size_t parameter_count = 9;

    DattorroReverb reverb;
    std::array<double, parameter_count> applied{};

    PlateNode(const DattorroLayout& layout, std::span<const double> values);
    void apply(std::span<const double, parameter_count> p);
};

// Drive node: one waveshaper record per channel.
struct DriveChannel {
    float drive = 1.0f;        // linear
    float output_gain = 1.0f;  // linear
    std::uint8_t curve = 0;    // 0 cubic soft clip, 1 tanh, 2 hard clip, 3 exponential
};

struct DriveNode {
    std::array<float, 2> applied{};  // "Drive" dB, "Output gain"
    std::array<DriveChannel, 2> channels{};

    DriveNode(std::uint8_t curve, std::span<const double> values);
    void apply(double drive_db, double output_gain);
    std::array<float, 2> process_frame(float left, float right) const;
};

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
