#include "fx/graph/drive_node.hpp"
#include "fx/graph/node_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "fx/drive_shape.hpp"

namespace tv::fx {

namespace {

}  // namespace

DriveNode::DriveNode(std::uint8_t curve, std::span<const double> values) {
    require_values(values, 2, "drive descriptor shape");
    for (DriveChannel& c : channels) c.curve = curve;
    applied = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    apply(values[0], values[1]);
}

void DriveNode::apply(double drive_db, double output_gain) {
    const std::array<float, 2> now{static_cast<float>(drive_db), static_cast<float>(output_gain)};
    if (same_bits(now[0], applied[0]) && same_bits(now[1], applied[1])) return;
    const float drive = std::pow(10.0f, now[0] / 20.0f);
    for (DriveChannel& c : channels) {
        c.drive = drive;
        c.output_gain = now[1];
    }
    applied = now;
}

std::array<float, 2> DriveNode::process_frame(float left, float right) const {
    return {shape_sample(left, channels[0].drive, channels[0].output_gain, channels[0].curve),
            shape_sample(right, channels[1].drive, channels[1].output_gain, channels[1].curve)};
}

}  // namespace tv::fx
