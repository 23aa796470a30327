/*
 * Tests the phaser by applying named controls, then reading back the values it derived or running
 * stereo noise and tones through it. Sound comparisons rely on seeded noise: two runs get
 * identical input, so equal outputs mean that a control had no effect. The tests treat the two
 * engines separately, since polarity must change the Studio sound but not the Classic one. Several
 * also count heap allocations while controls, audio and resets run.
 */
#include "engine/modules/phaser_module.hpp"

#include "module_controls.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

namespace {

using tv::engine::ModuleKind;
using tv::engine::PhaserModule;
using tv::engine::test::ModuleControls;
using tv::engine::test::StereoBuffer;
using tv::engine::test::noise;
using tv::engine::test::rms;
using tv::engine::test::run_blocks;

constexpr float kRate = 48000.0f;

// Builds a new phaser for each call and feeds it the same two noise sequences, so results from
// different control sets can be compared exactly. Left and right get different seeds.
StereoBuffer run_noise(const ModuleControls& controls, std::size_t frames) {
    PhaserModule phaser(kRate);
    controls.apply(phaser);
    phaser.reset();
    StereoBuffer buffer(frames);
    buffer.left = noise(frames, 0.5f, 3);
    buffer.right = noise(frames, 0.5f, 4);
    run_blocks(phaser, buffer);
    return buffer;
}

TEST(PhaserModule, StageControlPicksFourToTwelveStages) {
    // The control is rounded to an index, so 1.4 becomes 1 and gives 6 stages, while 2.6 becomes 3
    // and gives 12. Values outside 0 to 3 are not clamped to the nearest end: -1 gives 12 stages,
    // not 4.
    struct Case {
        float control;
        std::size_t stages;
    } cases[] = {{0, 4}, {1, 6}, {2, 8}, {3, 12}, {7, 12}, {1.4f, 6}, {2.6f, 12}, {-1, 12}};
    for (const auto& c : cases) {
        PhaserModule phaser(kRate);
        ModuleControls(ModuleKind::Phaser).set("stages", c.control).apply(phaser);
        EXPECT_EQ(phaser.stage_count(), c.stages) << c.control;
    }
}

TEST(PhaserModule, LfoTurnsAtTheRateWithinItsLimits) {
    struct Case {
        float control;
        float expect_hz;
    } cases[] = {{0.45f, 0.45f}, {2.0f, 2.0f}, {8.0f, 8.0f}, {12.0f, 8.0f}, {0.01f, 0.05f}};
    for (const auto& c : cases) {
        PhaserModule phaser(kRate);
        ModuleControls(ModuleKind::Phaser).set("rate", c.control).apply(phaser);
        phaser.reset();
        EXPECT_FLOAT_EQ(phaser.rate_hz(), c.expect_hz);
        // A quarter of a cycle later the LFO stands at pi / 2.
        StereoBuffer buffer(static_cast<std::size_t>(kRate / c.expect_hz / 4.0f));
        run_blocks(phaser, buffer);
        // The expected phase uses the real frame count, because the quarter cycle is cut to whole
        // frames. At 0.45 Hz it is 26666 frames instead of 26666.67, which leaves the phase a
        // little short of pi / 2.
        const double expected = 2.0 * std::numbers::pi * c.expect_hz * buffer.frames() / kRate;
        EXPECT_NEAR(phaser.lfo_phase(), expected, 2e-3) << c.control;
    }
}

TEST(PhaserModule, StudioNodeGetsTheControlsInItsParameterOrder) {
    // The expected values below are all different, so two swapped parameters cannot go unnoticed.
    // Polarity is the seventeenth control and has no slot among the sixteen; it appears only as
    // the sign of the feedback at index 2.
    ModuleControls controls(ModuleKind::Phaser);
    controls.set("rate", 12).set("depth", 0.3f).set("feedback", 0.9f).set("mix", 0.6f).set("stages", 2);
    controls.set("center", 1500).set("wave", 0.4f).set("cycle", 5).set("spread", 1.2f).set("phase", 33);
    controls.set("offset", -5).set("damping", 2500).set("bass", 150).set("trim", -4).set("touch", 0.35f);
    controls.set("recovery", 300).set("polarity", 1);
    PhaserModule phaser(kRate);
    controls.apply(phaser);
    // Rate and feedback arrive limited, the feedback negated; "cycle" 5 ("1 Bar") is 4 beats.
    const std::array<float, 16> expected{8.0f,   0.3f, -0.88f, 0.6f,  2.0f,  1500.0f, 0.4f,  4.0f,
                                         1.2f,   33.0f, -5.0f, 2500.0f, 150.0f, -4.0f, 0.35f, 300.0f};
    for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_FLOAT_EQ(phaser.studio_controls()[i], expected[i]) << i;

    // Beats by cycle step: 0 gives none, 1 gives a quarter beat, and each step up to 7 doubles
    // that. Step 8 lies past the end and stays at 16.
    const float beats[] = {0, 0.25f, 0.5f, 1, 2, 4, 8, 16, 16};
    for (int cycle = 0; cycle <= 8; ++cycle) {
        controls.set("cycle", static_cast<float>(cycle)).apply(phaser);
        EXPECT_EQ(phaser.studio_controls()[7], beats[cycle]) << cycle;
    }
}

TEST(PhaserModule, FeedbackAboveTheLimitActsAsTheLimit) {
    // The limit must act on the sound and not only on the reported value, so renders at 0.9 and
    // 0.88 have to match in every sample.
    ModuleControls controls(ModuleKind::Phaser);
    controls.set("feedback", 0.9f);
    const auto at_catalogue_max = run_noise(controls, 20000);
    controls.set("feedback", 0.88f);
    const auto at_limit = run_noise(controls, 20000);
    EXPECT_EQ(at_catalogue_max.left, at_limit.left);
    EXPECT_EQ(at_catalogue_max.right, at_limit.right);
}

TEST(PhaserModule, PolarityLeavesTheClassicSoundAlone) {
    ModuleControls controls(ModuleKind::Phaser);
    controls.set("polarity", 0);
    const auto positive = run_noise(controls, 20000);
    controls.set("polarity", 1);
    const auto negative = run_noise(controls, 20000);
    EXPECT_EQ(positive.left, negative.left);
    EXPECT_EQ(positive.right, negative.right);
}

TEST(PhaserModule, NotchesSweepAndDryPassesAtMixZero) {
    ModuleControls controls(ModuleKind::Phaser);
    controls.set("mix", 0);
    const auto dry = run_noise(controls, 4096);
    // Regenerates the left input with the seed used by run_noise.
    EXPECT_EQ(dry.left, noise(4096, 0.5f, 3));

    // At full mix the all-pass output is added at half level to 0.5 of the dry: a 440 Hz
    // tone is cancelled at some point of the sweep and passes at others.
    controls.set("mix", 1).set("depth", 1).set("feedback", 0).set("rate", 1).set("stages", 0);
    PhaserModule phaser(kRate);
    controls.apply(phaser);
    phaser.reset();
    StereoBuffer tone(48000);
    for (std::size_t i = 0; i < tone.frames(); ++i) {
        tone.left[i] = tone.right[i] = 0.5f * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * i / kRate);
    }
    run_blocks(phaser, tone);
    double quietest = 1.0, loudest = 0.0;
    // Each window is 1000 frames, about nine cycles of the tone; window 0 is skipped as the
    // start-up. An untouched sine of amplitude 0.5 has an RMS of 0.354, so the limits below ask
    // for nearly full level in one window and under a third of it in another.
    for (std::size_t w = 1; w < 48; ++w) {
        const double level = rms(tone.left, w * 1000, (w + 1) * 1000);
        quietest = std::min(quietest, level);
        loudest = std::max(loudest, level);
    }
    EXPECT_GT(loudest, 0.3);
    EXPECT_LT(quietest, 0.1);
}

TEST(PhaserModule, StaysBoundedAtMaximumFeedback) {
    ModuleControls controls(ModuleKind::Phaser);
    controls.set("feedback", 0.9f).set("stages", 3).set("depth", 1).set("rate", 8);
    PhaserModule phaser(kRate);
    controls.apply(phaser);
    phaser.reset();
    StereoBuffer buffer(5 * 48000);
    buffer.left = noise(buffer.frames(), 1.5f, 8);
    buffer.right = noise(buffer.frames(), 1.5f, 9);
    // A single NaN must not lodge in the feedback path, where it would keep coming back, since
    // arithmetic on NaN gives NaN again. Only this frame is left out of the check below; every
    // later one must be finite and bounded.
    buffer.left[1000] = std::nanf("");
    run_blocks(phaser, buffer);
    for (std::size_t i = 0; i < buffer.frames(); ++i) {
        if (i == 1000) continue;
        ASSERT_TRUE(std::isfinite(buffer.left[i]) && std::fabs(buffer.left[i]) <= 1.8f) << i;
        ASSERT_TRUE(std::isfinite(buffer.right[i]) && std::fabs(buffer.right[i]) <= 1.8f) << i;
    }
}

TEST(PhaserModule, ResetRepeatsTheResponseAndNothingAllocates) {
    ModuleControls controls(ModuleKind::Phaser);
    controls.set("feedback", 0.7f);
    PhaserModule phaser(kRate);
    StereoBuffer first(5000);
    first.left = noise(5000, 0.5f, 1);
    first.right = noise(5000, 0.5f, 2);
    StereoBuffer second = first;
    // Counting starts once the buffers exist, so it covers just the control, tempo, reset and
    // audio calls.
    tv::test::AllocationCounter counter;
    controls.apply(phaser);
    phaser.set_tempo(133.0);
    phaser.reset();
    run_blocks(phaser, first);
    phaser.reset();
    run_blocks(phaser, second);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(first.left, second.left);
}

TEST(PhaserModule, TempoKeepsOnlyFinitePositiveValues) {
    PhaserModule phaser(kRate);
    phaser.set_tempo(90.0);
    // The bad values follow a good one, so rejecting them means keeping 90, not falling back to a
    // default. Infinity needs its own check, as it passes a test for being positive.
    for (double bad : {0.0, -10.0, std::nan(""), static_cast<double>(INFINITY)}) phaser.set_tempo(bad);
    EXPECT_EQ(phaser.tempo_bpm(), 90.0);
}

TEST(PhaserModule, StudioEngineSwitchJumpsBeforeAudioAndFadesOver24Ms) {
    PhaserModule phaser(kRate);
    ModuleControls controls(ModuleKind::Phaser);
    // No audio has run yet, so the switch takes effect at once and the fade already reads 1.
    controls.set("engine", 1).apply(phaser);
    EXPECT_EQ(phaser.engine_fade(), 1.0f);

    StereoBuffer buffer(2048);
    buffer.left = noise(2048, 0.5f, 1);
    buffer.right = noise(2048, 0.5f, 2);
    // This audio matters for the next step: once the module has played, an engine change fades
    // instead of jumping.
    run_blocks(phaser, buffer);
    for (std::size_t i = 0; i < buffer.frames(); ++i) ASSERT_TRUE(std::isfinite(buffer.left[i])) << i;

    controls.set("engine", 0).apply(phaser);
    StereoBuffer half(576);  // 12 ms
    run_blocks(phaser, half);
    EXPECT_NEAR(phaser.engine_fade(), 0.5f, 0.01f);
    // 24 ms is 1152 frames. With the 576 already run, 600 more make 1176, so the fade has ended
    // and reads exactly 0.
    StereoBuffer rest(600);
    run_blocks(phaser, rest);
    EXPECT_EQ(phaser.engine_fade(), 0.0f);

    // The Studio engine follows the polarity; the Classic one does not.
    controls.set("engine", 1).set("feedback", 0.8f).set("polarity", 0);
    // Neither module has played yet, so both start fully on the Studio engine and differ only in
    // polarity.
    PhaserModule positive(kRate), negative(kRate);
    controls.apply(positive);
    controls.set("polarity", 1).apply(negative);
    StereoBuffer a(8192);
    a.left = noise(8192, 0.5f, 5);
    a.right = a.left;
    StereoBuffer b = a;
    tv::test::AllocationCounter counter;
    run_blocks(positive, a);
    run_blocks(negative, b);
    positive.reset();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_NE(a.left, b.left);
}

}  // namespace
