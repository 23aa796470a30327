#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>


namespace tv::fx {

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

}  // namespace tv::fx
