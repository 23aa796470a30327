/*
 * Runs the output dynamics kernel as a graph node driven by nine values. They are narrowed to
 * floats and kept in applied, which serves both to detect changes in apply_params and to rebuild
 * the kernel in reset.
 */
#include "fx/graph/dynamics_node.hpp"

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace tv::fx {

namespace {

std::array<float, DynamicsNode::parameter_count> narrow(std::span<const double> values) {
    // A shorter span aborts the process before it is indexed; values past the ninth are ignored.
    if (values.size() < DynamicsNode::parameter_count) {
        std::fprintf(stderr, "dynamics descriptor shape\n");
        std::abort();
    }
    std::array<float, DynamicsNode::parameter_count> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(values[i]);
    return out;
}

}  // namespace

OutputDynamicsSettings dynamics_settings(std::span<const float, DynamicsNode::parameter_count> v) {
    OutputDynamicsSettings s;
    s.compressor_on = v[0] >= 0.5f;
    s.compressor.threshold_db = v[1];
    s.compressor.ratio = v[2];
    s.compressor.attack_ms = v[3];
    s.compressor.release_ms = v[4];
    s.compressor.knee_db = v[5];
    s.compressor.makeup_db = v[6];
    s.ceiling = v[7];
    s.release_ms = v[8];
    return s;
}

// Members initialise in declaration order, so applied must stay declared before dynamics, whose
// settings are read from it.
DynamicsNode::DynamicsNode(std::span<const double> values, float rate)
    : applied(narrow(values)), sample_rate(rate), dynamics(dynamics_settings(applied), rate) {}

void DynamicsNode::apply_params(std::span<const double> values) {
    const auto now = narrow(values);
    // Comparing bytes means an unchanged NaN counts as equal and does not re-apply the settings on
    // each call.
    if (std::memcmp(now.data(), applied.data(), sizeof(now)) == 0) return;
    dynamics.apply(dynamics_settings(now));
    applied = now;
}

std::array<float, 2> DynamicsNode::process_frame(float left, float right) {
    const auto [l, r] = dynamics.process_frame(left, right);
    return {l, r};
}

void DynamicsNode::reset() {
    // A fresh kernel from the same settings: the detector and limiter states
    // start over, built in place without touching the heap.
    dynamics = OutputDynamics(dynamics_settings(applied), sample_rate);
}

}  // namespace tv::fx
