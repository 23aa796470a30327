/*
 * Checks the gate's open and close decisions, hold, release, closed floor and mode table. A level
 * between the two thresholds leaves the state alone, so a test first brings the gate to the state
 * it needs with a loud or quiet tone. Tones are processed in place, and a dry copy is kept where a
 * gain has to be worked out. Where the settled gain matters, the first 12000 samples are left out.
 */
#include "engine/modules/gate_module.hpp"

#include "module_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tv::engine::GateModule;
using tv::engine::ModuleKind;
using tv::engine::test::Controls;
using tv::engine::test::sine;

constexpr float kRate = 48000.0f;

// Threshold -40 dB (0.01); mode 0 closes 5 dB lower (0.0056).
Controls gate_controls(float hold_ms = 18.0f) {
    Controls c(ModuleKind::Gate);
    c.set("threshold", -40.0f).set("mode", 0.0f).set("hold", hold_ms).set("release", 60.0f);
    return c;
}

// A 4 kHz tone keeps the detector envelope close to its amplitude.
std::vector<float> tone(float amplitude, std::size_t n) { return sine(4000.0f, amplitude, kRate, n); }

TEST(GateModule, ASignalBetweenTheThresholdsKeepsTheGateAsItWas) {
    // 0.0085 is about -41.4 dB, under the opening level of 0.01 but over the closing level of
    // 0.0056, so only the earlier state can decide the result.
    constexpr float kBetween = 0.0085f;
    GateModule closed(kRate);
    tv::engine::test::prepare(closed, gate_controls());
    auto quiet = tone(kBetween, 24000);
    closed.process_mono(quiet);
    EXPECT_FALSE(closed.is_open());
    EXPECT_GT(closed.gate_amount(), 0.99f);
    EXPECT_LT(tv::engine::test::peak_abs(quiet, 12000), kBetween * 0.01f);

    GateModule opened(kRate);
    tv::engine::test::prepare(opened, gate_controls());
    auto loud = tone(0.1f, 4800);
    opened.process_mono(loud);
    ASSERT_TRUE(opened.is_open());
    auto held = tone(kBetween, 24000);
    const auto dry = held;
    opened.process_mono(held);
    EXPECT_TRUE(opened.is_open());
    EXPECT_LT(opened.gate_amount(), 0.01f);
    for (std::size_t i = 12000; i < held.size(); ++i) ASSERT_NEAR(held[i], dry[i], 1e-4f) << i;
}

// Index of the first sample at which the gate is closed again.
std::size_t closing_sample(GateModule& gate, const std::vector<float>& tail, std::vector<float>& out) {
    // Feeding one sample per call lets the state be read after each one. The loop runs on after
    // the gate closes, so out holds the whole processed tail; a gate that never closes returns
    // tail.size().
    out = tail;
    std::size_t closed_at = tail.size();
    for (std::size_t i = 0; i < out.size(); ++i) {
        gate.process_mono(std::span<float>(out).subspan(i, 1));
        if (!gate.is_open() && closed_at == tail.size()) closed_at = i;
    }
    return closed_at;
}

TEST(GateModule, HoldKeepsTheGainUpBeforeTheReleaseStarts) {
    const auto burst = tone(0.1f, 4800);
    const auto tail = tone(1e-4f, 12000);  // well under the close threshold
    std::vector<float> out_short, out_long;

    GateModule short_hold(kRate), long_hold(kRate);
    tv::engine::test::prepare(short_hold, gate_controls(0.0f));
    tv::engine::test::prepare(long_hold, gate_controls(20.0f));
    auto b1 = burst, b2 = burst;
    short_hold.process_mono(b1);
    long_hold.process_mono(b2);
    // A hold of 0 ms still counts one sample, while 20 ms at 48 kHz is 960; that is why the
    // closing moments differ by 959.
    EXPECT_EQ(short_hold.hold_samples(), 1u);
    EXPECT_EQ(long_hold.hold_samples(), 960u);

    const std::size_t closed_short = closing_sample(short_hold, tail, out_short);
    const std::size_t closed_long = closing_sample(long_hold, tail, out_long);
    ASSERT_LT(closed_long, tail.size());
    // Same envelope, so the closing moments differ by the hold lengths exactly.
    EXPECT_EQ(closed_long - closed_short, 959u);

    // Compare the output level just before the long hold ends: still at unity gain
    // there, while the short hold is already releasing.
    const std::size_t probe = closed_long - 40;
    // The 24 samples are two full cycles of the 4 kHz tone, so the ratio of the sums is the mean
    // gain. By then the short gate has been closed for about 19 ms of its 60 ms release.
    double held = 0, released = 0, dry = 0;
    for (std::size_t i = probe - 24; i < probe; ++i) {
        held += std::abs(out_long[i]);
        released += std::abs(out_short[i]);
        dry += std::abs(tail[i]);
    }
    EXPECT_NEAR(held / dry, 1.0, 1e-3);
    EXPECT_LT(released / dry, 0.85);
}

TEST(GateModule, RangeSetsTheClosedFloorWithinTwentyToNinetySixDecibels) {
    struct Case {
        float range_db;
        float floor_db;
    };
    const Case cases[] = {{120.0f, -96.0f}, {96.0f, -96.0f}, {50.0f, -50.0f}, {20.0f, -20.0f}, {5.0f, -20.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.range_db);
        GateModule gate(kRate);
        tv::engine::test::prepare(gate, gate_controls().set("range", c.range_db));
        // At -60 dB the tone stays below both thresholds, so the gate never opens and the output
        // settles at the floor.
        auto x = tone(0.001f, 24000);
        const auto dry = x;
        gate.process_mono(x);
        const float ratio = tv::engine::test::peak_abs(x, 12000) / tv::engine::test::peak_abs(dry, 12000);
        EXPECT_NEAR(20.0f * std::log10(ratio), c.floor_db, 0.05f);
        // The amount is one minus the gain: a floor of -20 dB is a gain of 0.1 and reads 0.9.
        EXPECT_NEAR(gate.gate_amount(), 1.0f - std::pow(10.0f, c.floor_db / 20.0f), 1e-5f);
    }
}

TEST(GateModule, StartsClosedAndOpensWithItsAttack) {
    GateModule gate(kRate);
    tv::engine::test::prepare(gate, gate_controls());
    // Exactly 1 stands for a gain of zero, which is below even the -96 dB floor, where the amount
    // would be about 0.99998.
    EXPECT_EQ(gate.gate_amount(), 1.0f);
    std::vector<float> empty;
    gate.process_mono(empty);
    EXPECT_EQ(gate.gate_amount(), 1.0f);

    // The tone has 12 samples per cycle, so sample 3 is its first crest, 0.2 when dry. Reading
    // less than half of that there means the gain is still under 0.5.
    auto x = tone(0.2f, 2400);
    gate.process_mono(x);
    EXPECT_LT(gate.gate_amount(), 1e-3f);
    // Mode 0 attacks in 0.8 ms: the first samples are still attenuated.
    EXPECT_LT(std::abs(x[3]), 0.2f * 0.5f);
}

TEST(GateModule, ModesSetHysteresisAndOutOfRangeModesUseTheLast) {
    struct Case {
        float mode;
        float hysteresis_db;
    };
    const Case cases[] = {{0.0f, 5.0f}, {1.0f, 3.5f}, {2.0f, 2.2f}, {-1.0f, 2.2f}, {7.0f, 2.2f}, {0.4f, 5.0f}};
    // Mode 0.4 lands on mode 0, while -1 and 7 both take mode 2. The thresholds are ready once the
    // controls are applied, without any audio.
    for (const Case& c : cases) {
        GateModule gate(kRate);
        gate_controls().set("mode", c.mode).apply(gate);
        EXPECT_NEAR(20.0f * std::log10(gate.open_threshold() / gate.close_threshold()), c.hysteresis_db, 1e-3f)
            << c.mode;
    }
}

}  // namespace
