/*
 * Checks how the chorus module turns one set of controls and a tempo into settings for its two
 * engines: Classic, with a separate left and right side, and Studio. Many tests only apply
 * controls and read the settings back, without running audio. The rest process stereo buffers in
 * place to check the glide between engines, the sound itself, repeatability after a reset and the
 * absence of allocations. Order matters for the engine switch, which jumps until audio has run and
 * glides from then on.
 */
#include "engine/modules/chorus_module.hpp"

#include "module_controls.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using tv::engine::ChorusModule;
using tv::engine::ModuleKind;
using tv::engine::test::ModuleControls;
using tv::engine::test::StereoBuffer;
using tv::engine::test::noise;
using tv::engine::test::run_blocks;

constexpr float kRate = 48000.0f;

// The right rate is the left rate times 1 + 0.08 * spread, with both limited to 8 Hz. For 2.5 Hz
// and spread 0.5 that is 2.5 * 1.04 = 2.6. At 7.9 Hz with full spread it would be 8.532, so the
// limit applies.
TEST(ChorusModule, RightClassicChannelRunsFasterBySpread) {
    struct Case {
        float rate, spread;
        float left_hz, right_hz;
    } cases[] = {
        {1.0f, 0.0f, 1.0f, 1.0f},
        {1.0f, 1.0f, 1.0f, 1.08f},
        {2.5f, 0.5f, 2.5f, 2.6f},
        {7.9f, 1.0f, 7.9f, 8.0f},   // capped at 8 Hz
        {20.0f, 0.5f, 8.0f, 8.0f},  // rate limited first
    };
    for (const auto& c : cases) {
        ChorusModule chorus(kRate);
        ModuleControls(ModuleKind::Chorus).set("rate", c.rate).set("spread", c.spread).apply(chorus);
        EXPECT_FLOAT_EQ(chorus.classic_left().settings().rate_hz, c.left_hz) << c.rate << " " << c.spread;
        EXPECT_FLOAT_EQ(chorus.classic_right().settings().rate_hz, c.right_hz) << c.rate << " " << c.spread;
        EXPECT_EQ(chorus.classic_left().settings().voices, 3u);
        EXPECT_FLOAT_EQ(chorus.classic_left().settings().base_delay_ms, 14.0f);
        EXPECT_FLOAT_EQ(chorus.classic_left().settings().excursion_ms, 6.0f);
    }
}

TEST(ChorusModule, SyncedClassicTurnsOncePerBarWhateverTheDivision) {
    ModuleControls controls(ModuleKind::Chorus);
    controls.set("sync", 1).set("spread", 0);
    ChorusModule chorus(kRate);
    chorus.set_tempo(96.0);
    for (float cycle : {0.0f, 1.0f, 2.0f, 3.0f}) {
        controls.set("cycle", cycle).apply(chorus);
        // A bar of four beats at 96 BPM lasts 240 / 96 = 2.5 s, which is 0.4 Hz.
        EXPECT_FLOAT_EQ(chorus.classic_left().settings().rate_hz, 96.0f / 240.0f) << cycle;
    }
    // The Studio engine follows the division: 1, 2, 4, 8 beats per cycle.
    const double beats[] = {1, 2, 4, 8};
    for (int cycle = 0; cycle < 4; ++cycle) {
        controls.set("cycle", static_cast<float>(cycle)).apply(chorus);
        EXPECT_EQ(chorus.studio().chorus().settings().cycle_beats, beats[cycle]);
    }
    // Free running, the Studio engine has no division and Classic uses the rate.
    controls.set("sync", 0).set("rate", 2.0f).apply(chorus);
    EXPECT_EQ(chorus.studio().chorus().settings().cycle_beats, 0.0);
    EXPECT_FLOAT_EQ(chorus.classic_left().settings().rate_hz, 2.0f);
}

// The module starts at 120 BPM. A request for 120.1 must leave both the stored tempo and the
// Classic rate of 120 / 240 = 0.5 Hz alone, while 144 is taken over and passed on to the Studio
// engine as well.
TEST(ChorusModule, TempoChangesOfATenthOfABeatOrLessAreIgnored) {
    ModuleControls controls(ModuleKind::Chorus);
    controls.set("sync", 1).set("spread", 0);
    ChorusModule chorus(kRate);
    controls.apply(chorus);
    chorus.set_tempo(120.1);
    EXPECT_EQ(chorus.tempo_bpm(), 120.0);
    EXPECT_FLOAT_EQ(chorus.classic_left().settings().rate_hz, 0.5f);
    chorus.set_tempo(144.0);
    EXPECT_EQ(chorus.tempo_bpm(), 144.0);
    EXPECT_FLOAT_EQ(chorus.classic_left().settings().rate_hz, 0.6f);
    EXPECT_EQ(chorus.studio().chorus().last_tempo_bpm(), 144.0);
}

TEST(ChorusModule, StudioParametersCarryDepthAndVoices) {
    ModuleControls controls(ModuleKind::Chorus);
    // The Studio engine has no depth setting of its own here: depth scales the excursion, so 8 ms
    // * 0.5 = 4 ms. The voices control counts from zero, so 0 means one voice, and 9 is limited to
    // four.
    controls.set("excursion", 8).set("depth", 0.5f).set("voices", 0).set("base", 12).set("wet_gain", -3);
    ChorusModule chorus(kRate);
    controls.apply(chorus);
    const auto& s = chorus.studio().chorus().settings();
    EXPECT_DOUBLE_EQ(s.excursion_ms, 4.0);
    EXPECT_EQ(s.voices, 1);
    EXPECT_DOUBLE_EQ(s.base_delay_ms, 12.0);
    EXPECT_DOUBLE_EQ(s.wet_gain_db, -3.0);
    controls.set("voices", 9).apply(chorus);
    EXPECT_EQ(chorus.studio().chorus().settings().voices, 4);
}

TEST(ChorusModule, EachControlReachesItsEngineField) {
    // Distinct values inside every range, so a swapped pair shows up.
    ModuleControls controls(ModuleKind::Chorus);
    controls.set("rate", 1.7f).set("depth", 0.25f).set("spread", 0.6f).set("mix", 0.45f);
    controls.set("base", 21).set("excursion", 10).set("tap_spread", 5).set("phase", 40);
    controls.set("wave", 0.3f).set("drift", 0.7f).set("lowcut", 300).set("highcut", 7000);
    controls.set("width", 1.6f).set("wet_gain", 4).set("voices", 1);
    ChorusModule chorus(kRate);
    controls.apply(chorus);

    const auto& s = chorus.studio().chorus().settings();
    // Expected values such as 1.7f are float literals on purpose: controls are floats, and 1.7f
    // widened to double differs from 1.7 by more than EXPECT_DOUBLE_EQ allows. Two rows are
    // derived, excursion 10 * depth 0.25 = 2.5 and voices 1 + 1 = 2.
    struct Field {
        const char* what;
        double actual, expected;
    } fields[] = {
        {"rate", s.rate_hz, 1.7f},
        {"cycle (free)", s.cycle_beats, 0.0},
        {"base", s.base_delay_ms, 21.0},
        {"excursion x depth", s.excursion_ms, 2.5},
        {"tap spread", s.tap_spread_ms, 5.0},
        {"voice phase spread", s.voice_phase_spread, 0.6f},
        {"stereo phase", s.right_phase_deg, 40.0},
        {"sine/triangle", s.blend, 0.3f},
        {"drift", s.drift, 0.7f},
        {"low cut", s.low_cut_hz, 300.0},
        {"high cut", s.high_cut_hz, 7000.0},
        {"width", s.width, 1.6f},
        {"wet gain", s.wet_gain_db, 4.0},
        {"mix", s.mix, 0.45f},
        {"voices", static_cast<double>(s.voices), 2.0},
    };
    for (const auto& f : fields) EXPECT_DOUBLE_EQ(f.actual, f.expected) << f.what;

    // Spread feeds both engines: it is the voice phase spread in Studio and the spread setting on
    // each Classic side.
    for (const auto* side : {&chorus.classic_left(), &chorus.classic_right()}) {
        EXPECT_FLOAT_EQ(side->settings().depth, 0.25f);
        EXPECT_FLOAT_EQ(side->settings().spread, 0.6f);
        EXPECT_FLOAT_EQ(side->settings().mix, 0.45f);
    }
}

TEST(ChorusModule, EngineSwitchJumpsBeforeAudioAndGlidesAfter) {
    ModuleControls controls(ModuleKind::Chorus);
    ChorusModule chorus(kRate);
    controls.set("engine", 1).apply(chorus);
    // No audio has run yet, so there is nothing to click and the activation is at its target at
    // once.
    EXPECT_EQ(chorus.studio().activation(), 1.0);

    StereoBuffer buffer(512);
    buffer.left = noise(512, 0.5f, 1);
    buffer.right = noise(512, 0.5f, 2);
    run_blocks(chorus, buffer);
    controls.set("engine", 0).apply(chorus);
    // A single frame catches the glide under way, strictly between the two ends. The 48000 frames
    // that follow must bring it to exactly 0, not merely close to it.
    StereoBuffer one(1);
    run_blocks(chorus, one);
    EXPECT_GT(chorus.studio().activation(), 0.0);
    EXPECT_LT(chorus.studio().activation(), 1.0);
    StereoBuffer long_run(48000);
    run_blocks(chorus, long_run);
    EXPECT_EQ(chorus.studio().activation(), 0.0);

    // After reset the switch jumps again.
    chorus.reset();
    controls.set("engine", 1).apply(chorus);
    EXPECT_EQ(chorus.studio().activation(), 1.0);
}

TEST(ChorusModule, BothEnginesColourTheSignalAndStayFinite) {
    for (float engine : {0.0f, 1.0f}) {
        ModuleControls controls(ModuleKind::Chorus);
        controls.set("engine", engine).set("mix", 0.6f);
        ChorusModule chorus(kRate);
        controls.apply(chorus);
        chorus.reset();
        StereoBuffer buffer(48000);
        buffer.left = noise(48000, 0.5f, 5);
        buffer.right = buffer.left;
        // Copied before processing because run_blocks() overwrites the buffer.
        const auto dry = buffer.left;
        run_blocks(chorus, buffer);
        double difference = 0.0;
        for (std::size_t i = 0; i < buffer.frames(); ++i) {
            ASSERT_TRUE(std::isfinite(buffer.left[i]) && std::isfinite(buffer.right[i])) << i;
            difference += std::fabs(buffer.left[i] - dry[i]);
        }
        // The mean change per sample must exceed 0.01, so an engine that merely passes the input
        // through would fail.
        EXPECT_GT(difference / buffer.frames(), 0.01) << engine;
        // Stereo from a mono source: the two sides modulate differently.
        EXPECT_NE(buffer.left, buffer.right) << engine;
    }
}

TEST(ChorusModule, ResetRepeatsTheResponseAndNothingAllocates) {
    ModuleControls controls(ModuleKind::Chorus);
    ChorusModule chorus(kRate);
    StereoBuffer first(3000);
    first.left = noise(3000, 0.5f, 1);
    first.right = noise(3000, 0.5f, 2);
    StereoBuffer second = first;
    // Counting starts once the buffers exist and is read before the comparisons, so it covers
    // control changes, tempo changes, engine switches, resets and processing.
    tv::test::AllocationCounter counter;
    // The loop ends on engine 0 at 100 BPM, so the two runs compared below use the Classic engine.
    // Passing through engine 1 at 120 BPM first puts the switch itself inside the allocation
    // count.
    for (float engine : {1.0f, 0.0f}) {
        controls.set("engine", engine).set("sync", 1).apply(chorus);
        chorus.set_tempo(100.0 + engine * 20.0);
    }
    chorus.reset();
    run_blocks(chorus, first);
    // The first run leaves modulated audio in the delay lines and moves the modulation on; the
    // second can only match it exactly if reset() restores both.
    chorus.reset();
    run_blocks(chorus, second);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
}

}  // namespace
