/*
 * Runs a stereo phaser whose channels each send a sample through a chain of allpass sections and
 * blend the result with the dry input. One LFO-driven frequency per sample serves the whole chain.
 * Parameters arrive as doubles, are narrowed to four floats and reach both channels together, so
 * the two sweeps stay in step.
 */
#include "fx/graph/phaser_node.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace tv::fx {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

std::array<float, 4> narrow(std::span<const double> values) {
    // Extra values are ignored; fewer than four abort before the indexing below.
    if (values.size() < PhaserNode::parameter_count) {
        std::fprintf(stderr, "phaser descriptor shape\n");
        std::abort();
    }
    return {static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2]),
            static_cast<float>(values[3])};
}

// A decaying tail is stored as 0 rather than ringing on in subnormals.
float flush(float x) { return std::fpclassify(x) == FP_SUBNORMAL ? 0.0f : x; }

FixedArray<float> zeros(std::size_t n) {
    return FixedArray<float>(n, [](std::size_t) { return 0.0f; });
}

}  // namespace

PhaserNodeChannel::PhaserNodeChannel(std::uint32_t stage_count, float rate)
    : x1(zeros(stage_count)), x2(zeros(stage_count)), y1(zeros(stage_count)), y2(zeros(stage_count)),
      stages(stage_count), sample_rate(rate) {}

void PhaserNodeChannel::set(std::span<const float, 4> v) {
    rate_hz = v[0];
    depth = std::clamp(v[1], 0.0f, 1.0f);
    feedback = std::clamp(v[2], -0.95f, 0.95f);
    mix = std::clamp(v[3], 0.0f, 1.0f);
}

float PhaserNodeChannel::step(float x) {
    // Depth narrows the sweep around 1100 Hz: 0 holds it there, 0.8 gives 380 to 1820 Hz, 1 the
    // full range.
    const float f = 200.0f + 1800.0f * ((0.5f + 0.5f * std::sin(lfo_phase)) * depth + 0.5f * (1.0f - depth));
    const float w = two_pi * f / sample_rate;
    const float sn = std::sin(w);
    const float cs = std::cos(w);
    const float alpha = 0.5f * sn;
    const float b = 1.0f / (1.0f + alpha);
    float u = x;
    for (std::size_t i = 0; i < stages; ++i) {
        // With all terms divided by 1 + alpha, the x2 coefficient becomes exactly 1, so it needs
        // no multiply.
        const float y = flush((1.0f - alpha) * b * (u - y2[i]) - 2.0f * cs * b * (x1[i] - y1[i]) + x2[i]);
        x2[i] = x1[i];
        x1[i] = u;
        y2[i] = y1[i];
        y1[i] = y;
        u = y;
    }
    lfo_phase += rate_hz * two_pi / sample_rate;
    // One subtraction is enough while rate_hz stays below the sample rate.
    if (lfo_phase > two_pi) lfo_phase -= two_pi;
    // At feedback 0.5 and mix 0.6 this is 0.6 u + 0.49 x.
    return (feedback * x * 0.3f + u) * mix + (1.0f - mix) * x;
}

void PhaserNodeChannel::clear() {
    for (FixedArray<float>* a : {&x1, &x2, &y1, &y2}) {
        for (float& s : *a) s = 0.0f;
    }
    lfo_phase = 0.0f;
}

PhaserNode::PhaserNode(std::uint32_t stage_count, float sample_rate, std::span<const double> values)
    : left(stage_count, sample_rate), right(stage_count, sample_rate), applied(narrow(values)), stages(stage_count) {
    left.set(applied);
    right.set(applied);
}

void PhaserNode::apply_params(std::span<const double> values) {
    const std::array<float, 4> now = narrow(values);
    // Compared after narrowing, so a change too small for float counts as none.
    if (std::memcmp(now.data(), applied.data(), sizeof(now)) == 0) return;
    left.set(now);
    right.set(now);
    applied = now;
}

}  // namespace tv::fx
