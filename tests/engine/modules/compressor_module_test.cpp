/*
 * Runs sine tones through a compressor module and checks levels, whole buffers and the detector
 * settings derived from its controls. The audio tests build a module at 48 kHz, give it its
 * controls and process a buffer in place, so a copy of the input is kept first wherever the output
 * is compared with it. The gain reduction meter is read after the audio has run. The last test
 * runs no audio: it applies controls and reads the detector settings straight away.
 */
#include "engine/modules/compressor_module.hpp"

#include "module_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tv::engine::CompressorModule;
using tv::engine::ModuleKind;
using tv::engine::test::Controls;
using tv::engine::test::sine;

constexpr float kRate = 48000.0f;

TEST(CompressorModule, BlendZeroPassesTheInputWhileTheMeterStillMoves) {
    CompressorModule comp(kRate);
    // The left tone peaks near -2 dBFS, about 38 dB over this threshold, so the detector has
    // plenty to reduce while the output must still equal the input exactly.
    tv::engine::test::prepare(comp, Controls(ModuleKind::Comp).set("blend", 0.0f).set("threshold", -40.0f).set("channels", 1.0f));
    auto left = sine(200.0f, 0.8f, kRate, 9600);
    auto right = sine(300.0f, 0.5f, kRate, 9600);
    const auto dry_l = left, dry_r = right;
    comp.process_stereo(left, right);
    EXPECT_EQ(left, dry_l);
    EXPECT_EQ(right, dry_r);
    EXPECT_GT(comp.gain_reduction_db(), 10.0f);
}

TEST(CompressorModule, CompressesLoudSignalsAndReadsReductionPositive) {
    CompressorModule comp(kRate);
    tv::engine::test::prepare(comp, Controls(ModuleKind::Comp)
                                        .set("blend", 1.0f)
                                        .set("threshold", -30.0f)
                                        .set("ratio", 8.0f)
                                        .set("makeup", 0.0f));
    // A peak of 0.01 is -40 dBFS, 10 dB under the threshold, so with no makeup the level may move
    // by 2 percent at most.
    std::vector<float> quiet = sine(200.0f, 0.01f, kRate, 9600);
    const auto quiet_dry = quiet;
    comp.process_mono(quiet);
    EXPECT_NEAR(tv::engine::test::rms(quiet, 4800) / tv::engine::test::rms(quiet_dry, 4800), 1.0, 0.02);

    // A peak of 0.8 lies about 28 dB over the threshold. At 8:1 roughly 3.5 dB of that remains, so
    // half the level and 6 dB of reduction are loose limits.
    std::vector<float> loud = sine(200.0f, 0.8f, kRate, 24000);
    const auto loud_dry = loud;
    comp.process_mono(loud);
    EXPECT_LT(tv::engine::test::rms(loud, 12000), 0.5 * tv::engine::test::rms(loud_dry, 12000));
    EXPECT_GT(comp.gain_reduction_db(), 6.0f);
}

TEST(CompressorModule, MonoChannelsMakeTheChannelsIdentical) {
    CompressorModule comp(kRate);
    tv::engine::test::prepare(comp, Controls(ModuleKind::Comp).set("channels", 0.0f));
    auto left = sine(200.0f, 0.6f, kRate, 4800);
    auto right = sine(500.0f, 0.2f, kRate, 4800);
    comp.process_stereo(left, right);
    EXPECT_EQ(left, right);

    CompressorModule stereo(kRate);
    tv::engine::test::prepare(stereo, Controls(ModuleKind::Comp).set("channels", 1.0f));
    // The first module wrote its result into these buffers, so both are filled again.
    left = sine(200.0f, 0.6f, kRate, 4800);
    right = sine(500.0f, 0.2f, kRate, 4800);
    stereo.process_stereo(left, right);
    EXPECT_NE(left, right);
}

TEST(CompressorModule, KeyListenGlidesToTheKeySignal) {
    // The key high-pass at 3 kHz all but removes a 100 Hz tone, so listening to the
    // key makes the output nearly silent.
    CompressorModule comp(kRate);
    Controls controls(ModuleKind::Comp);
    controls.set("blend", 0.0f).set("key_hp", 3000.0f);
    tv::engine::test::prepare(comp, controls);
    auto x = sine(100.0f, 0.5f, kRate, 4800);
    const auto dry = x;
    comp.process_mono(x);
    EXPECT_EQ(x, dry);

    // Only the listen control changes, on the module that has just run, so the switch happens
    // mid-stream and has to glide.
    controls.set("listen", 1.0f).apply(comp);
    auto y = sine(100.0f, 0.5f, kRate, 9600);
    const auto dry_y = y;
    comp.process_mono(y);
    // No jump: the first samples are still the blended signal.
    EXPECT_NEAR(y[0], dry_y[0], 0.01f);
    EXPECT_NEAR(y[1], dry_y[1], 0.01f);
    // The tone is 30 times below the corner. Even a first-order high-pass would leave about 0.033
    // of it, under the 0.05 limit.
    EXPECT_LT(tv::engine::test::rms(y, 4800), 0.05 * tv::engine::test::rms(dry_y, 4800));
}

TEST(CompressorModule, CircuitShapesAttackReleaseAndKnee) {
    struct Case {
        float circuit;
        float attack;
        float release;
        float knee_scale;
        float attack_ms;
        float release_ms;
        float knee_db;
    };
    // Circuit 0 scales attack by 1.35 and release by 1.3 with an 8 dB knee; circuit 2 uses 0.45,
    // 0.65 and 2.5 dB; the middle row uses 0.9, 0.95 and 4.5 dB. In the last row attack 200 is
    // first clamped to 80, giving 72, and release 10 is raised to 20, giving 19.
    const Case cases[] = {
        {2, 1, 130, 1, 0.5f, 84.5f, 2.5f},    // attack floored at 0.5 ms
        {0, 14, 500, 1, 18.9f, 650, 8},       // release 500 x 1.3
        {1, 80, 20, 2, 72, 19, 9},            // the middle row
        {7, 10, 100, 1, 9, 95, 4.5f},         // anything else is the middle row
        {0, 10, 100, 0, 13.5f, 130, 0},       // knee scale 0: hard knee
        {2, 10, 100, 0, 4.5f, 65, 0},
        {-1, 200, 10, 1, 72, 19, 4.5f},       // controls clamped before the circuit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.circuit);
        CompressorModule comp(kRate);
        Controls(ModuleKind::Comp)
            .set("circuit", c.circuit)
            .set("attack", c.attack)
            .set("release", c.release)
            .set("knee_scale", c.knee_scale)
            .apply(comp);
        const auto& s = comp.detector_settings();
        EXPECT_NEAR(s.attack_ms, c.attack_ms, 1e-4f);
        EXPECT_NEAR(s.release_ms, c.release_ms, 1e-3f);
        EXPECT_NEAR(s.knee_db, c.knee_db, 1e-5f);
    }
}

}  // namespace
