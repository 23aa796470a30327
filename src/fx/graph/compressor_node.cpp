/*
 * Runs the compressor core as a graph node. Sixteen values arrive as doubles, are narrowed to
 * floats and routed by index: 0 to 5 become the core's settings, 6 is the parallel mix kept in the
 * node, 7 to 15 become the core's further parameters. The constructor and apply_params both leave
 * the narrowed set in applied, which the next apply_params compares against.
 */
#include "fx/graph/compressor_node.hpp"
#include "fx/core/node_support.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace tv::fx {

namespace {

CompressorSettings compressor_settings(std::span<const float> v) {
    CompressorSettings s;
    s.threshold_db = v[0];
    s.ratio = v[1];
    s.attack_ms = v[2];
    s.release_ms = v[3];
    s.knee_db = v[4];
    s.makeup_db = v[5];
    return s;
}

CompressorParameters compressor_parameters(std::span<const float> v) {
    CompressorParameters p;
    p.key_hp = v[7];
    p.key_lp = v[8];
    p.rms_time = v[9];
    p.rms_mix = v[10];
    p.range = v[11];
    p.hold = v[12];
    p.program = v[13];
    p.stereo_link = v[14];
    p.listen = v[15] >= 0.4999999851f;
    return p;
}

std::array<float, 16> narrow16(std::span<const double> v) {
    std::array<float, 16> out{};
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(v[i]);
    return out;
}

}  // namespace

// The comma expression runs the count check before narrow16 indexes sixteen values.
CompressorNode::CompressorNode(std::span<const double> values, float sample_rate)
    : core((require_values(values, parameter_count, "compressor descriptor shape"),
            compressor_settings(narrow16(values))),
           sample_rate) {
    applied = narrow16(values);
    core.set_parameters(compressor_parameters(applied));
    mix = applied[6];
}

void CompressorNode::apply_params(std::span<const double> values) {
    require_values(values, parameter_count, "compressor descriptor shape");
    const std::array<float, 16> now = narrow16(values);
    const std::span<const float> v(now);
    // Index 6 lies in neither range, so a mix change alone leaves the core untouched.
    if (differ(v, applied, 0, 6)) core.set_controls(compressor_settings(now));
    if (differ(v, applied, 7, 16)) core.set_parameters(compressor_parameters(now));
    applied = now;
    mix = now[6];
}

std::array<float, 2> CompressorNode::process_frame(float left, float right) {
    const CompressorFrame f = core.process(left, right);
    const std::array<float, 2> compressed{left * f.gain_left, right * f.gain_right};
    std::array<float, 2> out{left, right};
    // Mix 0 keeps the input and mix 1 takes the compressed sample, both without rounding from the
    // blend; 0.25 gives 0.75 of the input plus 0.25 of the compressed sample.
    if (mix != 0.0f) {
        for (std::size_t c = 0; c < 2; ++c) {
            const float in = c == 0 ? left : right;
            out[c] = mix == 1.0f ? compressed[c] : in * (1.0f - mix) + compressed[c] * mix;
        }
    }
    // Listen acts after the mix: 1 replaces the output with the sidechain, 0.5 lands halfway
    // between the two.
    if (f.listen != 0.0f) {
        for (std::size_t c = 0; c < 2; ++c) {
            out[c] = f.listen == 1.0f ? f.sidechain[c] : out[c] + (f.sidechain[c] - out[c]) * f.listen;
        }
    }
    return out;
}

}  // namespace tv::fx
