/*
 * Shapes a stereo signal with two channel records that share the same curve, drive and output
 * gain. The curve is set once at construction, while apply refreshes drive and gain, and
 * process_frame only reads the records.
 */
#include "fx/graph/drive_node.hpp"
#include "fx/core/node_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "fx/drive/drive_shape.hpp"

namespace tv::fx {

namespace {

void set_channels(std::array<DriveChannel, 2>& channels, std::array<float, 2> values) {
    // Converts decibels to a linear factor: 0 dB gives 1 and 20 dB gives 10.
    const float drive = std::pow(10.0f, values[0] / 20.0f);
    for (DriveChannel& c : channels) {
        c.drive = drive;
        c.output_gain = values[1];
    }
}

}  // namespace

DriveNode::DriveNode(std::uint8_t curve, std::span<const double> values) {
    require_values(values, 2, "drive descriptor shape");
    for (DriveChannel& c : channels) c.curve = curve;
    applied = {static_cast<float>(values[0]), static_cast<float>(values[1])};
    set_channels(channels, applied);
}

void DriveNode::apply(double drive_db, double output_gain) {
    const std::array<float, 2> now{static_cast<float>(drive_db), static_cast<float>(output_gain)};
    // The comparison follows the narrowing, so a change too small for a float skips the power
    // calculation.
    if (same_bits(now[0], applied[0]) && same_bits(now[1], applied[1])) return;
    set_channels(channels, now);
    applied = now;
}

std::array<float, 2> DriveNode::process_frame(float left, float right) const {
    return {shape_sample(left, channels[0].drive, channels[0].output_gain, channels[0].curve),
            shape_sample(right, channels[1].drive, channels[1].output_gain, channels[1].curve)};
}

}  // namespace tv::fx
