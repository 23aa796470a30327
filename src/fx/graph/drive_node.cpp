#include "fx/graph/drive_node.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "fx/drive_shape.hpp"

namespace tv::fx {

namespace {

[[noreturn]] void invariant_failed(const char* message) {
    std::fprintf(stderr, "%s\n", message);
    std::abort();
}

void require(std::span<const double> values, std::size_t count, const char* message) {
    if (values.size() < count) invariant_failed(message);
}

bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

template <typename T, std::size_t N>
bool differ(std::span<const T> now, const std::array<T, N>& stored, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
        if (!same_bits(now[i], stored[i])) return true;
    }
    return false;
}

}  // namespace

DriveNode::DriveNode(std::uint8_t curve, std::span<const double> values) {
    require(values, 2, "drive descriptor shape");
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
