/*
 * Tests a gate with hysteresis, the lookahead expander built around three such gates, and a
 * transient shaper. The gate is stepped by hand with chosen levels, so its curve and hold can be
 * checked against worked numbers; the processors are fed constant or sine frames and read through
 * their outputs, gates and envelopes. Parameters are plain arrays filled from the descriptor rows,
 * and a test overrides single entries by index, so reordering the rows changes what these tests
 * set. Delayed outputs are compared with the input shifted by the lookahead of the mode in use.
 */
#include "fx/dynamics/expander.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "fx/graph/descriptors.hpp"
#include "fx/graph/runtime.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

constexpr double fs = 48000.0;

std::array<double, 16> expander_defaults() {
    std::array<double, 16> v{};
    const auto rows = descriptor_rows(NodeKindId::Expander);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = rows[i].default_value;
    return v;
}

std::array<double, 8> shaper_defaults() {
    std::array<double, 8> v{};
    const auto rows = descriptor_rows(NodeKindId::TransientShaper);
    for (std::size_t i = 0; i < v.size(); ++i) v[i] = rows[i].default_value;
    return v;
}

float tone(int k, double hz = 440.0) { return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * k / fs)); }

TEST(GateHysteresis, OpensAtThresholdAndClosesBelowThresholdMinusHysteresisAfterHold) {
    GateCurve curve;  // threshold -40, hysteresis 4, ratio 3, knee 6
    curve.attack_coeff = 1.0;
    curve.release_coeff = 1.0;
    curve.hold_samples = 3;
    GateHysteresis gate;
    // Closed: -42 is measured against -40 (2 dB below, inside the knee).
    gate.step(curve, -42.0);
    EXPECT_FALSE(gate.open);
    // Here d is 2, so the knee formula used below gives 2 x (2 + 3)^2 / 12, about 4.17 dB.
    EXPECT_GT(gate.static_attenuation, 0.0);
    gate.step(curve, -39.0);
    EXPECT_TRUE(gate.open);
    // Open: -43 is measured against -44, so it sits above the knee.
    gate.step(curve, -43.0);
    EXPECT_TRUE(gate.open);
    EXPECT_NEAR(gate.static_attenuation, 2.0 * 4.0 / 12.0, 1e-12);  // (d + k/2)^2 / 2k with d = -1
    // Below -44 the hold runs out first, keeping the last attenuation.
    const double held = gate.static_attenuation;
    // With hold_samples at 3, exactly three steps below the closing level keep the gate open; the
    // fourth closes it.
    for (int k = 0; k < 3; ++k) {
        gate.step(curve, -60.0);
        EXPECT_TRUE(gate.open);
        EXPECT_EQ(gate.static_attenuation, held);
    }
    gate.step(curve, -60.0);
    EXPECT_FALSE(gate.open);
    EXPECT_EQ(gate.static_attenuation, 30.0);  // (3 - 1) x 20 dB, capped at 30
}

TEST(GateHysteresis, RatioOneNeverAttenuates) {
    GateCurve curve;
    curve.ratio = 1.0;
    GateHysteresis gate;
    // The slope is ratio - 1, which is 0 here, so even -200 dB gives exactly 0 and the cap is
    // never involved.
    for (double level : {-200.0, -60.0, -40.0, 0.0}) EXPECT_EQ(gate.step(curve, level), 0.0);
}

TEST(ExpanderState, HoldCountsLookaheadPlusHoldFrames) {
    // Mode 2 (240 frames) with 25 ms at 48 kHz: 240 + 1200.
    auto v = expander_defaults();
    v[5] = 0.0;  // attack jump
    v[7] = 5.0;
    ExpanderState expander(2, v, fs);
    EXPECT_EQ(expander.lookahead(), 240u);
    EXPECT_EQ(expander.curve().hold_samples, 1440u);

    GateHysteresis gate;
    gate.step(expander.curve(), -20.0);
    // Counts the steps that leave the gate open, so the closing step itself is not included. The
    // 5000 bound ends the loop if the gate never closes.
    int held = 0;
    while (gate.open && held < 5000) {
        gate.step(expander.curve(), -80.0);
        if (gate.open) ++held;
    }
    EXPECT_EQ(held, 1440);

    for (std::uint8_t mode : {0, 1, 3}) {
        ExpanderState other(mode, v, fs);
        EXPECT_EQ(other.curve().hold_samples, expander_lookahead_frames(mode) + 1200u);
    }
}

TEST(ExpanderState, QuietSignalIsAttenuatedLoudSignalPasses) {
    auto v = expander_defaults();
    ExpanderState expander(0, v, fs);
    for (int k = 0; k < 48000; ++k) expander.process_frame(0.001f * tone(k), 0.001f * tone(k));
    const auto quiet = expander.reduction_db();
    EXPECT_GT(quiet[0], 25.0);
    EXPECT_LE(quiet[0], 30.0 + 1e-9);

    ExpanderState loud(0, v, fs);
    for (int k = 0; k < 4800; ++k) loud.process_frame(0.5f * tone(k), 0.5f * tone(k));
    EXPECT_NEAR(loud.reduction_db()[0], 0.0, 1e-6);
}

TEST(ExpanderState, StereoLinkBlendsEachGateWithTheLinkedOne) {
    // Left loud, right quiet: the gates disagree, the linked gate follows the left.
    for (double link : {0.0, 0.5, 1.0}) {
        auto v = expander_defaults();
        v[13] = link;
        ExpanderState expander(0, v, fs);
        for (int k = 0; k < 24000; ++k) expander.process_frame(0.5f * tone(k), 0.0005f * tone(k));
        const auto& g = expander.gates();
        ASSERT_LT(g[0].attenuation, 1.0);
        ASSERT_GT(g[1].attenuation, 20.0);
        EXPECT_NEAR(g[2].attenuation, g[0].attenuation, 1e-9);
        const auto r = expander.reduction_db();
        EXPECT_NEAR(r[0], g[0].attenuation, 1e-9) << link;
        // The blend is linear in dB, not in gain: a right gate at 30 dB and a linked gate at 0
        // give 15 dB at half link. The left side stays the same at each setting because its own
        // gate and the linked one agree.
        const double right = link == 0.0 ? g[1].attenuation
                             : link == 1.0 ? g[2].attenuation
                                           : 0.5 * (g[1].attenuation + g[2].attenuation);
        EXPECT_NEAR(r[1], right, 1e-9) << link;
    }
}

TEST(ExpanderState, DryWetZeroReturnsTheDelayedInputAndListenTheDelayedSidechain) {
    auto v = expander_defaults();
    v[15] = 0.0;
    ExpanderState dry(1, v, fs);
    std::vector<float> in(1000);
    // At 0.001 the tone is quiet enough for the gate to attenuate, so exact equality with the
    // input shows that the dry path bypasses the gain.
    for (std::size_t k = 0; k < in.size(); ++k) in[k] = 0.001f * tone(static_cast<int>(k));
    for (std::size_t k = 0; k < in.size(); ++k) {
        const auto y = dry.process_frame(in[k], -in[k]);
        const float want = k < 96 ? 0.0f : in[k - 96];
        ASSERT_EQ(y[0], want) << k;
        ASSERT_EQ(y[1], -want) << k;
    }

    // Listen on: after the 4 ms glide the output is exactly the filtered sidechain,
    // delayed like the input.
    auto listen = expander_defaults();
    listen[14] = 1.0;
    listen[11] = 0.0;  // no low cut: the sidechain is the input itself
    ExpanderState monitor(1, listen, fs);
    for (std::size_t k = 0; k < in.size(); ++k) {
        const auto y = monitor.process_frame(in[k], in[k]);
        ASSERT_EQ(y[0], k < 96 ? 0.0f : in[k - 96]) << k;
    }
}

TEST(ExpanderState, ResetReturnsToSilenceAndApplyIsSkippedWhenUnchanged) {
    auto v = expander_defaults();
    ExpanderState expander(3, v, fs);
    for (int k = 0; k < 1000; ++k) expander.process_frame(0.5f, 0.5f);
    expander.reset();
    EXPECT_EQ(expander.gates()[2].attenuation, 0.0);
    EXPECT_FALSE(expander.gates()[2].open);
    v[15] = 0.0;
    expander.apply_params(v);
    // Mode 3 looks ahead 480 frames, so these outputs come from the delay line as reset left it. A
    // leftover 0.5 would show here; the next frame then returns the first 0.25 exactly, since
    // entry 15 at 0 selects the dry signal.
    for (int k = 0; k < 480; ++k) ASSERT_EQ(expander.process_frame(0.25f, 0.25f)[0], 0.0f) << k;
    EXPECT_EQ(expander.process_frame(0.25f, 0.25f)[0], 0.25f);

    // Counting begins after construction, so only per-frame work and repeated, unchanged
    // parameters are measured.
    tv::test::AllocationCounter counter;
    for (int k = 0; k < 1000; ++k) {
        expander.apply_params(v);
        expander.process_frame(tone(k), tone(k));
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(TransientShaper, NeutralGainsPassTheInput) {
    auto v = shaper_defaults();
    v[0] = 0.0;
    TransientShaperState shaper(v, 48000.0f);
    for (int k = 0; k < 2000; ++k) {
        // The tenfold jump after frame 500 would trigger an attack, but with both gains at 0 dB
        // the factor must be exactly 1.
        const float x = tone(k, 110.0) * (k > 500 ? 1.0f : 0.1f);
        const auto y = shaper.process_frame(x, -x);
        ASSERT_EQ(y[0], x) << k;
        ASSERT_EQ(y[1], -x) << k;
    }
}

TEST(TransientShaper, StepGetsTheAttackGainThenSettlesBack) {
    auto v = shaper_defaults();  // attack +4 dB, sustain 0
    TransientShaperState shaper(v, 48000.0f);
    std::vector<double> gain_db;
    for (int k = 0; k < 48000; ++k) {
        const auto y = shaper.process_frame(0.5f, 0.5f);
        gain_db.push_back(20.0 * std::log10(y[0] / 0.5));
    }
    double peak = 0.0;
    for (int k = 0; k < 2000; ++k) peak = std::max(peak, gain_db[k]);
    EXPECT_NEAR(peak, 4.0, 0.05);  // r reaches 1 while the fast envelope leads
    EXPECT_NEAR(gain_db.back(), 0.0, 0.01);
    EXPECT_LT(gain_db.back(), gain_db[200]);

    // Sustain cut and output gain act on the settled signal.
    v[1] = -6.0;
    v[6] = -3.0;
    shaper.apply_params(v);
    const auto y = shaper.process_frame(0.5f, 0.5f);
    // Only entry 6 shows: at a steady level neither the +4 dB attack nor the -6 dB sustain
    // contributes, and the new output gain is already in force on the first frame.
    EXPECT_NEAR(20.0 * std::log10(y[0] / 0.5), -3.0, 0.01);

    shaper.clear_detectors();
    EXPECT_EQ(shaper.fast_env()[0], 0.0f);
    EXPECT_EQ(shaper.slow_env()[1], 0.0f);
}

}  // namespace
}  // namespace tv::fx
