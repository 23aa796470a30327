/*
 * Checks the compressor at three levels: CompressorDetector, which turns a level into a gain in
 * dB; CompressorSettings, which clamps its values; and CompressorCore, which combines detectors,
 * key filters, stereo link, makeup and listen fade into one CompressorFrame per stereo sample.
 * Settings go in by constructor or set_controls, parameters by set_parameters. Before the first
 * frame and after reset, changes such as link and listen take effect at once; while running they
 * glide. Several tests depend on that order of calls. The long run test holds process_run to the
 * bits of process on each available SIMD level.
 */
#include "fx/dynamics/compressor.hpp"

#include "fx/dsp/simd_level.hpp"
#include "tv_test/alloc_counter.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>

namespace {

using tv::fx::CompressorCore;
using tv::fx::CompressorDetector;
using tv::fx::CompressorFrame;
using tv::fx::CompressorParameters;
using tv::fx::CompressorSettings;

constexpr float fs = 48000.0f;

float db_to_linear(double db) { return static_cast<float>(std::pow(10.0, db / 20.0)); }

// Runs a detector long enough at one level to settle on its static curve.
float settled_gain_db(CompressorDetector& d, float level, int frames = 20000) {
    float g = 0.0f;
    for (int i = 0; i < frames; ++i) g = d.process(level);
    return g;
}

TEST(CompressorDetector, SettlesOnTheStaticCurve) {
    struct Case {
        const char* name;
        float threshold_db, ratio, knee_db;
        double level_db;
        double expected_db;
    };
    // Above a hard knee the reduction is (1 / ratio - 1) * overshoot: 10 dB over at ratio 4 gives
    // -7.5. Inside the knee it is slope * (over + knee / 2)^2 / (2 * knee), so at the threshold
    // -0.75 * 9 / 12 = -0.56. At the upper edge, 3 dB over, this gives -0.75 * 36 / 12 = -2.25,
    // the same as the straight line, so the curve has no step there.
    const Case cases[] = {
        {"ratio 1 never reduces", -40.0f, 1.0f, 6.0f, 0.0, 0.0},
        {"below a hard knee", -20.0f, 4.0f, 0.0f, -21.0, 0.0},
        {"above a hard knee", -20.0f, 4.0f, 0.0f, -10.0, -7.5},
        {"at the threshold inside a 6 dB knee", -20.0f, 4.0f, 6.0f, -20.0, -0.75 * 9.0 / 12.0},
        {"at the knee's upper edge", -20.0f, 4.0f, 6.0f, -17.0, -0.75 * 3.0},
        {"below the knee", -20.0f, 4.0f, 6.0f, -23.5, 0.0},
        {"ratio 100 far over", -30.0f, 100.0f, 0.0f, -10.0, (1.0 / 100.0 - 1.0) * 20.0},
    };
    for (const Case& c : cases) {
        // The fields are threshold, ratio, attack, release, knee and makeup. The attack is at its
        // lower clamp and the release is short, so 20000 frames are plenty to settle.
        CompressorDetector d({c.threshold_db, c.ratio, 0.01f, 1.0f, c.knee_db, 0.0f}, fs);
        EXPECT_NEAR(settled_gain_db(d, db_to_linear(c.level_db)), c.expected_db, 2e-3) << c.name;
    }
}

TEST(CompressorDetector, SilentAndNonFiniteLevelsReadAsMinus120) {
    const float levels[] = {0.0f, 1e-9f, std::numeric_limits<float>::quiet_NaN(),
                            std::numeric_limits<float>::infinity()};
    for (float level : levels) {
        // Threshold at the floor with a hard knee: -120 dB is exactly at the threshold.
        CompressorDetector d({-120.0f, 2.0f, 0.01f, 1.0f, 0.0f, 0.0f}, fs);
        // A level read as 0 dB instead would lie 120 dB over the threshold and, at ratio 2, pull
        // the gain towards -60 dB.
        EXPECT_EQ(settled_gain_db(d, level, 2000), 0.0f) << level;
    }
    // A compressing detector fed silence releases towards 0 dB.
    CompressorDetector d({-20.0f, 4.0f, 0.01f, 10.0f, 0.0f, 0.0f}, fs);
    // Full scale is 20 dB over the threshold, so the gain settles near -15 dB.
    const float squeezed = settled_gain_db(d, 1.0f);
    EXPECT_LT(squeezed, -10.0f);
    // The same detector is now fed NaN: it has to let go as it would for silence, not keep the
    // reduction.
    EXPECT_GT(settled_gain_db(d, std::numeric_limits<float>::quiet_NaN()), -1e-3f);
}

TEST(CompressorDetector, RangeFloorsTheReduction) {
    CompressorDetector d({-40.0f, 100.0f, 0.01f, 100.0f, 0.0f, 0.0f}, fs);
    d.set_limits(6.0f, 0.0f, 0.0f);
    float lowest = 0.0f;
    // The curve alone asks for 30 * 0.99 = 29.7 dB of reduction. Tracking the minimum shows that
    // the floor of 6 dB holds on the way down too, not just once settled.
    for (int i = 0; i < 10000; ++i) lowest = std::min(lowest, d.process(db_to_linear(-10.0)));
    EXPECT_GE(lowest, -6.0f);
    EXPECT_NEAR(d.gain_db(), -6.0f, 1e-4f);
}

TEST(CompressorDetector, HoldFreezesTheGainAfterTheLastAttack) {
    CompressorDetector d({-20.0f, 4.0f, 1.0f, 20.0f, 0.0f, 0.0f}, fs);
    // A range of 0 means no floor, not zero reduction: the gain still falls below -10 dB here. The
    // hold of 100 ms is 4800 samples.
    d.set_limits(0.0f, 100.0f, 0.0f);
    EXPECT_EQ(d.hold_samples(), 4800u);
    settled_gain_db(d, 1.0f, 2000);
    const float held = d.gain_db();
    ASSERT_LT(held, -10.0f);
    // The hold counts from the last attacking frame, so exactly 4800 silent frames return the same
    // gain bit for bit and the next one is the first to release.
    for (int i = 0; i < 4800; ++i) ASSERT_EQ(d.process(0.0f), held) << "frame " << i;
    EXPECT_GT(d.process(0.0f), held);

    // Shortening the hold cuts a running hold down.
    settled_gain_db(d, 1.0f, 10);
    d.set_limits(0.0f, 1.0f, 0.0f);
    EXPECT_EQ(d.hold_counter(), 48u);
}

TEST(CompressorDetector, ProgramReleaseSlowsRecoveryAfterSustainedReduction) {
    // Both runs share the same second of full-scale input and the same 100 ms of silence; just the
    // program amount differs, so the gap between the results comes from it.
    const auto recovered_after = [](float program) {
        CompressorDetector d({-30.0f, 10.0f, 1.0f, 50.0f, 0.0f, 0.0f}, fs);
        d.set_limits(0.0f, 0.0f, program);
        settled_gain_db(d, 1.0f, 48000);  // a second of heavy reduction
        return settled_gain_db(d, 0.0f, 4800);
    };
    const float plain = recovered_after(0.0f);
    const float program = recovered_after(1.0f);
    EXPECT_LT(program, plain - 1.0f);  // still further down after 100 ms
}

TEST(CompressorSettings, ClampsAndReplacesNonFinite) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // NaN becomes the default threshold, -20, while the finite values go to their nearest bound:
    // ratio 0.5 to 1, attack 0 to 0.01, release 9000 to 5000, knee -1 to 0 and makeup 60 to 48.
    const CompressorSettings s = CompressorSettings{nan, 0.5f, 0.0f, 9000.0f, -1.0f, 60.0f}.clamped();
    EXPECT_EQ(s, (CompressorSettings{-20.0f, 1.0f, 0.01f, 5000.0f, 0.0f, 48.0f}));
}

CompressorParameters params(float link = 1.0f, bool listen = false) {
    CompressorParameters p;
    p.stereo_link = link;
    p.listen = listen;
    return p;
}

TEST(CompressorCore, RatioOneIsTransparentAndGainIsTheMakeup) {
    CompressorCore core({-60.0f, 1.0f, 0.01f, 5.0f, 0.0f, 3.0f}, fs);
    // A partial link brings the channel detectors into play as well, and at ratio 1 their slope is
    // also 0, so neither the blend nor the 60 dB drop half-way may show in the gain.
    core.set_parameters(params(0.3f));
    const float makeup = db_to_linear(3.0);
    for (int i = 0; i < 4800; ++i) {
        const float x = std::sin(0.05f * static_cast<float>(i)) * (i < 2400 ? 1.0f : 0.001f);
        const CompressorFrame f = core.process(x, -0.5f * x);
        ASSERT_FLOAT_EQ(f.gain_left, makeup) << i;
        ASSERT_FLOAT_EQ(f.gain_right, makeup) << i;
        EXPECT_EQ(f.input[0], x);
    }
    // The meter leaves out the makeup: it reads 0 while the applied gain is 1.41.
    EXPECT_EQ(core.gain_reduction_db(), 0.0f);
}

TEST(CompressorCore, LinkedGainFollowsTheLouderChannel) {
    CompressorCore core({-20.0f, 4.0f, 0.01f, 50.0f, 0.0f, 0.0f}, fs);
    core.set_parameters(params(1.0f));
    CompressorFrame f{};
    for (int i = 0; i < 20000; ++i) f = core.process(1.0f, 0.01f);  // 0 dBFS left, -40 right
    // The right channel at -40 dB is below the threshold, yet it gets the left one's reduction: 20
    // dB over * -0.75 = -15 dB.
    EXPECT_EQ(f.gain_left, f.gain_right);
    EXPECT_NEAR(20.0 * std::log10(f.gain_left), -15.0, 1e-2);
    EXPECT_NEAR(core.gain_reduction_db(), -15.0, 1e-2);

    core.set_parameters(params(0.0f));
    // Without the reset the link would glide from 1 and the old linked reduction would still be in
    // the detectors.
    core.reset();  // not active: the link jumps to 0
    for (int i = 0; i < 20000; ++i) f = core.process(1.0f, 0.01f);
    EXPECT_NEAR(20.0 * std::log10(f.gain_left), -15.0, 1e-2);
    EXPECT_NEAR(f.gain_right, 1.0f, 1e-5f);
}

TEST(CompressorCore, UnlinkingStartsFromTheLinkedState) {
    CompressorCore core({-20.0f, 4.0f, 0.01f, 200.0f, 0.0f, 0.0f}, fs);
    // Detector 0 works on the linked level, 1 and 2 on the left and right channels.
    core.set_parameters(params(1.0f));
    CompressorFrame before{};
    for (int i = 0; i < 20000; ++i) before = core.process(1.0f, 0.01f);
    const float linked_db = core.detector(0).gain_db();
    ASSERT_LT(linked_db, -10.0f);

    core.set_parameters(params(0.5f));
    // A single frame is enough: a channel detector starting from 0 dB would show at once as a jump
    // in the gain.
    const CompressorFrame after = core.process(1.0f, 0.01f);
    // The channel detectors carry the linked reduction instead of starting at 0 dB.
    EXPECT_NEAR(core.detector(1).gain_db(), linked_db, 0.05f);
    EXPECT_NEAR(core.detector(2).gain_db(), linked_db, 0.05f);
    EXPECT_NEAR(after.gain_left, before.gain_left, 1e-4f);
    EXPECT_NEAR(after.gain_right, before.gain_right, 1e-4f);

    // Then the quiet channel releases smoothly towards a half-linked gain.
    float previous = after.gain_right;
    // The bound applies to each single frame, so a click anywhere in the two seconds fails the
    // test. That time is ten times the 200 ms release, enough for the gain to settle.
    for (int i = 0; i < 96000; ++i) {
        const CompressorFrame f = core.process(1.0f, 0.01f);
        ASSERT_LT(std::fabs(f.gain_right - previous), 1e-3f) << i;
        previous = f.gain_right;
    }
    // The link blends the two gains in dB: half of the linked -15 dB and half of the right
    // channel's own 0 dB give -7.5 dB.
    EXPECT_NEAR(20.0 * std::log10(previous), -7.5, 0.05);
}

TEST(CompressorCore, ListenCrossfadesToTheSidechainAndBackToExactlyZero) {
    CompressorCore core({-20.0f, 4.0f, 10.0f, 120.0f, 6.0f, 0.0f}, fs);
    CompressorParameters p = params(1.0f, false);
    p.key_hp = 1000.0f;  // the sidechain loses DC
    core.set_parameters(p);
    for (int i = 0; i < 4800; ++i) core.process(0.5f, 0.5f);

    p.listen = true;
    core.set_parameters(p);
    CompressorFrame f{};
    for (int i = 0; i < 384; ++i) f = core.process(0.5f, 0.5f);  // 8 ms: one time constant
    // After one time constant, 8 ms * 48 = 384 frames, the fade has covered 1 - 1/e = 0.632 of its
    // way.
    EXPECT_NEAR(f.listen, 1.0 - std::exp(-1.0), 0.01);
    for (int i = 0; i < 4800; ++i) f = core.process(0.5f, 0.5f);
    EXPECT_GT(f.listen, 0.9999f);
    // The constant 0.5 is pure DC, so the high-pass empties the sidechain while input[0] keeps the
    // unfiltered sample. The frame carries both signals, and the fade between them is handed out
    // as listen.
    EXPECT_NEAR(f.sidechain[0], 0.0f, 1e-4f);
    EXPECT_EQ(f.input[0], 0.5f);

    p.listen = false;
    core.set_parameters(p);
    int settled_at = -1;
    float last = 1.0f;
    // The loop ends at the first frame where listen is exactly 0; a value merely close to 0 does
    // not count. On the way the fade must not rise.
    for (int i = 0; i < 48000 && settled_at < 0; ++i) {
        f = core.process(0.5f, 0.5f);
        ASSERT_LE(f.listen, last);
        last = f.listen;
        if (f.listen == 0.0f) settled_at = i;
    }
    // Later than one time constant, so the return is a fade and not a jump; afterwards it has to
    // stay at 0.
    ASSERT_GT(settled_at, 384);
    for (int i = 0; i < 100; ++i) EXPECT_EQ(core.process(0.5f, 0.5f).listen, 0.0f);
}

TEST(CompressorCore, ListenSwitchesAtOnceBeforeTheFirstFrame) {
    CompressorCore core({}, fs);
    core.set_parameters(params(1.0f, true));
    EXPECT_EQ(core.process(0.1f, 0.1f).listen, 1.0f);
}

TEST(CompressorCore, RepeatedSetParametersChangesNothing) {
    CompressorParameters p;
    p.key_hp = 120.0f;
    p.key_lp = 6000.0f;
    p.rms_time = 30.0f;
    p.rms_mix = 0.5f;
    p.range = 12.0f;
    p.hold = 20.0f;
    p.program = 0.5f;
    p.stereo_link = 1.0f;
    const CompressorSettings s{-30.0f, 8.0f, 2.0f, 80.0f, 6.0f, 4.0f};

    CompressorCore once(s, fs);
    CompressorCore every_frame(s, fs);
    once.set_parameters(p);
    every_frame.set_parameters(p);
    // These frames put both cores in the running state, so the parameters changed below start
    // glides instead of jumping.
    for (int i = 0; i < 200; ++i) {
        once.process(0.1f, 0.1f);
        every_frame.process(0.1f, 0.1f);
    }
    // A glide, a fade and a hold are all in flight when the same record arrives again.
    p.stereo_link = 0.2f;
    p.key_hp = 0.0f;
    p.listen = true;
    once.set_parameters(p);
    every_frame.set_parameters(p);
    for (int i = 0; i < 9600; ++i) {
        // The input alternates between 1000 loud and 1000 quiet frames, 26 dB apart. The hold of
        // 20 ms is 960 frames, so each quiet half outlasts it and attack, hold and release all
        // take place.
        const float x = 0.8f * std::sin(0.01f * static_cast<float>(i)) * (i % 2000 < 1000 ? 1.0f : 0.05f);
        // Sending the same values on each frame must not restart a glide, rearm the hold or clear
        // a filter; any of these would break the exact equality with the other core.
        every_frame.set_parameters(p);
        every_frame.set_controls(s);
        const CompressorFrame a = once.process(x, 0.3f * x);
        const CompressorFrame b = every_frame.process(x, 0.3f * x);
        ASSERT_EQ(a.gain_left, b.gain_left) << i;
        ASSERT_EQ(a.gain_right, b.gain_right) << i;
        ASSERT_EQ(a.sidechain[0], b.sidechain[0]) << i;
        ASSERT_EQ(a.listen, b.listen) << i;
    }
}

TEST(CompressorCore, ChannelModeZeroFeedsTheMean) {
    CompressorCore core({}, fs);
    core.set_parameters(params());
    // Mode 0 replaces both inputs with their mean, (1 + 0) / 2 = 0.5. It is set before the first
    // frame, so no glide from stereo shows.
    core.set_channels(0.0f);
    const CompressorFrame f = core.process(1.0f, 0.0f);
    EXPECT_EQ(f.input[0], 0.5f);
    EXPECT_EQ(f.input[1], 0.5f);
}

TEST(CompressorCore, ResetReturnsToUnityGainAndSnaps) {
    CompressorCore core({-30.0f, 8.0f, 0.01f, 500.0f, 0.0f, 0.0f}, fs);
    core.set_parameters(params());
    for (int i = 0; i < 4800; ++i) core.process(1.0f, 1.0f);
    ASSERT_LT(core.gain_reduction_db(), -10.0f);
    // With a 500 ms release the reduction would linger far beyond the next frame, so a gain of
    // exactly 1 there can come just from the reset.
    core.reset();
    EXPECT_FALSE(core.active());
    EXPECT_EQ(core.gain_reduction_db(), 0.0f);
    const CompressorFrame f = core.process(0.0f, 0.0f);
    EXPECT_EQ(f.gain_left, 1.0f);
}

TEST(CompressorCore, NonFiniteInputNeverReachesTheState) {
    CompressorCore core({}, fs);
    core.set_parameters(params(0.5f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 100; ++i) core.process(nan, std::numeric_limits<float>::infinity());
    const CompressorFrame f = core.process(0.0f, 0.0f);
    EXPECT_TRUE(std::isfinite(f.gain_left));
    EXPECT_TRUE(std::isfinite(f.gain_right));
    // One silent frame after the bad ones gives exactly 1, so they left no reduction behind: NaN
    // and infinity count as silence, not as a loud signal.
    EXPECT_EQ(f.gain_left, 1.0f);
}

// Unlike ==, this tells -0 from +0 and accepts two NaNs with the same bits.
bool same_bits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Runs of frames give exactly what the frame-by-frame path gives, on every vector path,
// through glides of every smoother and both key filters switching on and off.
TEST(CompressorCore, RunsGiveTheFrameByFrameBits) {
    // Lives to the end of the test and so outlasts the force_simd_level calls in the loop below.
    const tv::test::ForcedSimdLevel restore_simd_level;
    struct Case {
        const char* name;
        CompressorSettings settings;
        CompressorParameters first;
        CompressorParameters second;  // applied half-way, while running
        float channels_first;
        float channels_second;
        float rate = fs;
        float quiet = 0.004f;  // the swell's low level
    };
    CompressorParameters keyed = params(1.0f);
    keyed.key_hp = 120.0f;
    keyed.key_lp = 4000.0f;
    keyed.rms_mix = 0.6f;
    keyed.rms_time = 30.0f;
    // Partial link, listen, hold, program release and range together, so switching to or from this
    // set starts several glides at once.
    CompressorParameters held = params(0.4f, true);
    held.hold = 20.0f;
    held.program = 0.7f;
    held.range = 6.0f;
    CompressorParameters rms = params();
    rms.rms_mix = 0.7f;
    rms.rms_time = 5.0f;
    CompressorParameters quick = params();
    quick.rms_time = 1.0f;
    // Each case covers one kind of transition: first applies from the start, second from run 150
    // on, while the core is running.
    const Case cases[] = {
        {"linked steady", {-24.0f, 3.0f, 5.0f, 80.0f, 8.0f, 4.0f}, params(), params(), 0.0f, 0.0f},
        {"unlinking, listen on", {-30.0f, 6.0f, 2.0f, 60.0f, 0.0f, 0.0f}, params(), held, 1.0f, 1.0f},
        {"key filters on then off", {-20.0f, 4.0f, 10.0f, 120.0f, 6.0f, 2.0f}, keyed, params(0.8f), 1.0f, 0.0f},
        {"listen off again, relinking", {-35.0f, 12.0f, 1.0f, 40.0f, 12.0f, 0.0f}, held, keyed, 0.0f, 1.0f},
        // Peak levels with the channels apart, then an RMS blend from the mean squares
        // kept meanwhile.
        {"channels apart, then RMS", {-28.0f, 5.0f, 3.0f, 90.0f, 6.0f, 1.0f}, params(), rms, 1.0f, 1.0f},
        {"settled partial link", {-26.0f, 4.0f, 4.0f, 70.0f, 3.0f, 0.0f}, params(0.5f), params(0.25f), 1.0f, 1.0f},
        // Silence at a low rate and short times: the gain and the mean squares decay
        // into the subnormal range and flush to 0.
        {"decay into the flush", {-30.0f, 8.0f, 0.01f, 1.0f, 0.0f, 0.0f}, quick, quick, 1.0f, 0.0f, 8000.0f, 0.0f},
    };
    // The lengths mix full runs of 64 with single frames and odd remainders, 254 frames per cycle
    // of seven. A vector path therefore also has to handle tails that don't fill a vector. Run 150
    // begins at frame 5436.
    constexpr std::array<std::size_t, 7> kRuns{64, 1, 37, 64, 5, 63, 20};
    for (const tv::fx::SimdLevel level : tv::fx::available_simd_levels()) {
        tv::fx::force_simd_level(level);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", path " + std::string(tv::fx::simd_level_name(level)));
            // New cores for each pair of level and case, so no state passes from one SIMD path to
            // the next.
            CompressorCore frames(c.settings, c.rate);
            CompressorCore runs(c.settings, c.rate);
            tv::fx::CompressorRun run;
            for (CompressorCore* core : {&frames, &runs}) {
                core->set_parameters(c.first);
                core->set_channels(c.channels_first);
            }
            std::size_t at = 0;
            for (std::size_t r = 0; r < 300; ++r) {
                if (r == 150) {
                    for (CompressorCore* core : {&frames, &runs}) {
                        core->set_parameters(c.second);
                        core->set_channels(c.channels_second);
                    }
                }
                const std::size_t n = kRuns[r % kRuns.size()];
                std::array<float, tv::fx::CompressorRun::capacity> left{}, right{};
                for (std::size_t i = 0; i < n; ++i, ++at) {
                    const float t = static_cast<float>(at);
                    // The level is low for frames 0 to 2999, loud up to 8999 and low again to the
                    // end at 10901. The change at frame 5436 thus meets a compressing core, and
                    // the end shows the release.
                    const float swell = (at / 3000) % 3 == 0 ? c.quiet : 0.9f;
                    left[i] = swell * std::sin(0.031f * t);
                    right[i] = 0.5f * swell * std::sin(0.017f * t + 1.0f);
                }
                // One bad sample inside a long run and one at the very start of the next. Run 40
                // has 63 frames, so index 3 exists.
                if (r == 40) left[3] = std::numeric_limits<float>::quiet_NaN();
                if (r == 41) right[0] = std::numeric_limits<float>::infinity();
                std::array<CompressorFrame, tv::fx::CompressorRun::capacity> want{};
                // The reference has to come first, because process_run writes the processed input
                // back into left and right.
                for (std::size_t i = 0; i < n; ++i) want[i] = frames.process(left[i], right[i]);
                runs.process_run(left.data(), right.data(), n, run);
                for (std::size_t i = 0; i < n; ++i) {
                    const CompressorFrame& f = want[i];
                    // The listen array is read just when the run reports listening; otherwise the
                    // fade counts as 0, which the frame path must then return as well.
                    const float listen = run.listening ? run.listen[i] : 0.0f;
                    ASSERT_TRUE(same_bits(left[i], f.input[0]) && same_bits(right[i], f.input[1]) &&
                                same_bits(run.gain_left[i], f.gain_left) &&
                                same_bits(run.gain_right[i], f.gain_right) &&
                                same_bits(run.side_left[i], f.sidechain[0]) &&
                                same_bits(run.side_right[i], f.sidechain[1]) && listen == f.listen)
                        << "run " << r << " frame " << i << ": gain " << run.gain_left[i] << " vs " << f.gain_left;
                }
                // The meter is read once per run, so it has to match the value after the run's
                // last frame.
                ASSERT_TRUE(same_bits(runs.gain_reduction_db(), frames.gain_reduction_db())) << "run " << r;
            }
        }
    }
}

TEST(CompressorCore, ProcessingAllocatesNothing) {
    CompressorCore core({}, fs);
    CompressorParameters p = params(0.5f, true);
    p.key_hp = 100.0f;
    tv::test::AllocationCounter counter;
    // Setting parameters and the reset after the loop belong to the checked span too, with the
    // high-pass and listen switched on, so none of these may allocate.
    core.set_parameters(p);
    float sum = 0.0f;
    for (int i = 0; i < 4800; ++i) {
        const CompressorFrame f = core.process(std::sin(0.02f * static_cast<float>(i)), 0.2f);
        sum += f.gain_left;
    }
    core.reset();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_GT(sum, 0.0f);
}

}  // namespace
