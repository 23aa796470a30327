/*
 * Checks a peak limiter with two modes: live mode limits without delay, true-peak mode holds the
 * signal back 384 frames and also reports a peak interpolated between samples. A guard is set up
 * with configure, then rewrites the left and right buffers in place through process_block, which
 * returns a report for that block. Gain, hold and delay line persist across blocks; a mode change
 * clears the delay line, while configuring the same mode again keeps it. The last tests drive the
 * limiter stage and the interpolator directly.
 */
#include "fx/dynamics/peak_guard.hpp"

#include "../oversampled_peak.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using tv::fx::PeakGuard;
using tv::fx::PeakGuardMode;
using tv::fx::PeakGuardReport;
using tv::fx::PeakGuardSettings;
using tv::fx::PeakLimiterStage;
using tv::fx::TruePeakInterpolator;

constexpr float fs = 48000.0f;

PeakGuardSettings mode(PeakGuardMode m) {
    PeakGuardSettings s;
    s.mode = m;
    return s;
}

// Flips sign every half_period frames: a half period of 7 makes frames 0 to 6 positive and 7 to 13
// negative, given a positive amplitude.
std::vector<float> square(std::size_t frames, float amplitude, std::size_t half_period = 50) {
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i) v[i] = (i / half_period) % 2 == 0 ? amplitude : -amplitude;
    return v;
}

// Climbs from -0.25 to 0.249 and repeats after 500 frames, so a delay of the wrong length shows up
// as a wrong value.
std::vector<float> ramp(std::size_t frames) {
    std::vector<float> v(frames);
    for (std::size_t i = 0; i < frames; ++i) v[i] = 0.001f * static_cast<float>(i % 500) - 0.25f;
    return v;
}

TEST(PeakGuard, LiveModeHoldsAFullScaleSquareAtTheCeilingWithoutDelay) {
    PeakGuard guard(fs);
    EXPECT_EQ(guard.latency_frames(), 0u);
    std::vector<float> left = square(4800, 1.0f);
    std::vector<float> right = square(4800, -1.0f);
    const PeakGuardReport report = guard.process_block(left, right, false);
    // The input magnitude is constant, so a single gain of 0.95 has to apply from the first frame
    // on and through the sign flips.
    for (std::size_t i = 0; i < left.size(); ++i) {
        const float expected = (i / 50) % 2 == 0 ? 0.95f : -0.95f;
        ASSERT_EQ(left[i], expected) << i;
        ASSERT_EQ(right[i], -expected) << i;
    }
    EXPECT_EQ(report.min_gain, 0.95f);
    EXPECT_EQ(report.has_true_peak, 0u);
}

TEST(PeakGuard, LiveModeHoldsTheGainAfterTheLastOver) {
    struct Case {
        float hold_ms;
        std::size_t held_frames;
    };
    // 50 ms at 48 kHz is 2400 frames. The hold counts from the last frame over the ceiling, so
    // exactly that many quiet frames stay at 0.475 and the next one must already be rising. With
    // no hold, the first quiet frame rises.
    for (const Case c : {Case{50.0f, 2400}, Case{0.0f, 0}}) {
        PeakGuard guard(fs);
        PeakGuardSettings s;
        s.hold_ms = c.hold_ms;
        guard.configure(true, s, 1.0f);
        std::vector<float> loud(1000, 1.0f);
        guard.process_block(loud, loud, false);
        std::vector<float> quiet(4000, 0.5f);
        std::vector<float> quiet_right = quiet;
        guard.process_block(quiet, quiet_right, false);
        for (std::size_t i = 0; i < c.held_frames; ++i) ASSERT_EQ(quiet[i], 0.5f * 0.95f) << i;
        EXPECT_GT(quiet[c.held_frames], 0.5f * 0.95f);
        // A gain stuck at 0.95 would be 0.025 off and fail this tolerance.
        EXPECT_NEAR(quiet.back(), 0.5f, 0.02f);  // 60 ms release
    }
}

TEST(PeakGuard, LiveModeBypassedOrDisabledLeavesSamplesAlone) {
    // One flag covers two cases: true is enabled but bypassed, false is disabled but not bypassed.
    for (const bool bypass : {true, false}) {
        PeakGuard guard(fs);
        guard.configure(bypass, PeakGuardSettings{}, 1.0f);  // bypassed, or disabled
        std::vector<float> left = square(1000, 2.0f);
        std::vector<float> right = square(1000, 3.0f);
        const PeakGuardReport report = guard.process_block(left, right, bypass);
        EXPECT_EQ(left, square(1000, 2.0f));
        EXPECT_EQ(right, square(1000, 3.0f));
        EXPECT_EQ(report.min_gain, 1.0f);
    }
}

// The delay must stay even when nothing is limited, or the signal would jump in time whenever
// bypass is switched. Output frame i is input frame i - 384, with zeros before that; 384 frames
// are 8 ms at 48 kHz.
TEST(PeakGuard, TruePeakModeDelaysBy384AlsoWhenBypassedOrDisabled) {
    struct Case {
        const char* name;
        bool enabled;
        bool bypass;
    };
    for (const Case c : {Case{"bypassed", true, true}, Case{"disabled", false, false}}) {
        PeakGuard guard(fs);
        guard.configure(c.enabled, mode(PeakGuardMode::TruePeak), 1.0f);
        EXPECT_EQ(guard.latency_frames(), 384u);
        const std::vector<float> in_left = square(3000, 2.0f, 7);
        const std::vector<float> in_right = ramp(3000);
        std::vector<float> left = in_left;
        std::vector<float> right = in_right;
        // Uneven blocks, as a host hands them over.
        std::size_t pos = 0;
        float true_peak = 0.0f;
        // The lengths add up to 3000 and include blocks shorter than, equal to and longer than the
        // delay.
        for (std::size_t len : {100u, 1u, 511u, 384u, 2004u}) {
            const PeakGuardReport r =
                guard.process_block(std::span(left).subspan(pos, len), std::span(right).subspan(pos, len), c.bypass);
            EXPECT_EQ(r.has_true_peak, 1u) << c.name;
            EXPECT_EQ(r.min_gain, 1.0f) << c.name;
            true_peak = std::max(true_peak, r.true_peak);
            pos += len;
        }
        for (std::size_t i = 0; i < left.size(); ++i) {
            ASSERT_EQ(left[i], i < 384 ? 0.0f : in_left[i - 384]) << c.name << " " << i;
            ASSERT_EQ(right[i], i < 384 ? 0.0f : in_right[i - 384]) << c.name << " " << i;
        }
        EXPECT_GT(true_peak, 2.0f) << c.name;  // reported even when not limiting
    }
}

// The tone lies just below a quarter of the sample rate, so its samples slide slowly past the
// crests and at times reach only about 0.71 while the curve between them reaches 1. Limiting by
// sample values alone would miss that.
TEST(PeakGuard, TruePeakModeKeepsTheInterpolatedPeakUnderTheCeiling) {
    PeakGuard guard(fs);
    PeakGuardSettings s = mode(PeakGuardMode::TruePeak);
    s.ceiling_db = -1.0f;
    guard.configure(true, s, 1.0f);
    std::vector<float> left(24000);
    std::vector<float> right(24000);
    for (std::size_t i = 0; i < left.size(); ++i) {
        const double t = static_cast<double>(i) / fs;
        left[i] = static_cast<float>(std::sin(2.0 * std::numbers::pi * fs / 4.0 * 0.998 * t + 0.7));
        right[i] = 0.5f * left[i];
    }
    // Only the final block's report is kept, long after the delay line has filled. Its true peak
    // must describe the limited output, since the input reaches 1 and the ceiling is about 0.891.
    PeakGuardReport last{};
    for (std::size_t pos = 0; pos < left.size(); pos += 480) {
        last = guard.process_block(std::span(left).subspan(pos, 480), std::span(right).subspan(pos, 480), false);
    }
    const double ceiling = std::pow(10.0, -1.0 / 20.0);
    EXPECT_LE(tv::test::oversampled_peak(left, 4096), ceiling);
    // The lower bound keeps an overly strong reduction from passing.
    EXPECT_GT(tv::test::oversampled_peak(left, 4096), 0.9 * ceiling);
    EXPECT_EQ(last.has_true_peak, 1u);
    EXPECT_LT(last.min_gain, 0.95f);
    EXPECT_LE(last.true_peak, ceiling);
    EXPECT_GT(last.true_peak, 0.9 * ceiling);
}

// 0.3 lies under the ceiling and passes at unity gain, so a non-zero frame among the first 384
// after the return to true-peak mode can only be left over from before the switch.
TEST(PeakGuard, ModeSwitchClearsTheDelayLine) {
    PeakGuard guard(fs);
    guard.configure(true, mode(PeakGuardMode::TruePeak), 1.0f);
    std::vector<float> left(1000, 0.3f);
    std::vector<float> right(1000, 0.3f);
    guard.process_block(left, right, false);

    guard.configure(true, mode(PeakGuardMode::Live), 1.0f);
    EXPECT_EQ(guard.latency_frames(), 0u);
    std::vector<float> live(10, 0.3f);
    guard.process_block(live, live, false);
    EXPECT_EQ(live[0], 0.3f);

    guard.configure(true, mode(PeakGuardMode::TruePeak), 1.0f);
    left.assign(500, 0.3f);
    right.assign(500, 0.3f);
    guard.process_block(left, right, false);
    for (std::size_t i = 0; i < 384; ++i) ASSERT_EQ(left[i], 0.0f) << i;
    EXPECT_EQ(left[384], 0.3f);
}

// 400 frames are already in, so the next output is input frame 16, still 0.3; a cleared delay line
// would give 0. The new level only becomes the glide's target and does not scale the block.
TEST(PeakGuard, UnchangedConfigurationKeepsTheAudioState) {
    PeakGuard guard(fs);
    guard.configure(true, mode(PeakGuardMode::TruePeak), 1.0f);
    std::vector<float> left(400, 0.3f);
    std::vector<float> right(400, 0.3f);
    guard.process_block(left, right, false);
    guard.configure(true, mode(PeakGuardMode::TruePeak), 0.5f);
    std::vector<float> more(10, 0.0f);
    std::vector<float> more_right(10, 0.0f);
    guard.process_block(more, more_right, false);
    EXPECT_EQ(more[0], 0.3f);
    EXPECT_EQ(guard.level().target, 0.5f);
}

// With no frames to measure, the peak is 0 and the gain 1, but has_true_peak still tells the mode.
TEST(PeakGuard, EmptyBlockInTruePeakModeReportsAZeroPeak) {
    PeakGuard guard(fs);
    guard.configure(true, mode(PeakGuardMode::TruePeak), 1.0f);
    const PeakGuardReport r = guard.process_block({}, {}, false);
    EXPECT_EQ(r.has_true_peak, 1u);
    EXPECT_EQ(r.true_peak, 0.0f);
    EXPECT_EQ(r.min_gain, 1.0f);
}

// Frame 4 has no partner in the right channel and must keep its 1.0, although that is over the
// ceiling.
TEST(PeakGuard, UnequalBlockLengthsProcessTheShorter) {
    PeakGuard guard(fs);
    std::vector<float> left(10, 1.0f);
    std::vector<float> right(4, 1.0f);
    guard.process_block(left, right, false);
    EXPECT_EQ(left[3], 0.95f);
    EXPECT_EQ(left[4], 1.0f);
}

// configure only moves the target, and a NaN target is ignored, so 0.25 stands. next() glides down
// from 1, while reset jumps straight to the target.
TEST(PeakGuard, LevelGlideAndLookahead) {
    PeakGuard guard(fs);
    EXPECT_NEAR(guard.level().coeff, 0.0013879248f, 1e-9f);
    EXPECT_EQ(guard.level().current, 1.0f);
    guard.configure(true, PeakGuardSettings{}, 0.25f);
    guard.configure(true, PeakGuardSettings{}, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(guard.level().target, 0.25f);
    EXPECT_LT(guard.level().next(), 1.0f);
    guard.reset();
    EXPECT_EQ(guard.level().current, 0.25f);

    EXPECT_FLOAT_EQ(tv::fx::peak_guard_lookahead_ms(48000.0f), 8.0f);
    // The 4000 Hz result is the time 384 frames take at 8000 Hz, not the 96 ms they would take at
    // 4000 Hz.
    EXPECT_FLOAT_EQ(tv::fx::peak_guard_lookahead_ms(4000.0f), 48.0f);
}

TEST(PeakGuard, ProcessingAllocatesNothing) {
    PeakGuard guard(fs);
    std::vector<float> left = square(512, 1.2f, 3);
    std::vector<float> right = ramp(512);
    PeakGuardSettings s = mode(PeakGuardMode::TruePeak);
    s.hold_ms = 10.0f;
    tv::test::AllocationCounter counter;
    float sum = 0.0f;
    for (int round = 0; round < 4; ++round) {
        // The mode flips from round to round, so the clearing done on a switch is counted too;
        // round 2 runs disabled and round 3 bypassed.
        guard.configure(round != 2, s, 0.8f);
        sum += guard.process_block(left, right, round == 3).min_gain;
        s.mode = round % 2 == 0 ? PeakGuardMode::Live : PeakGuardMode::TruePeak;
    }
    guard.reset();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_GT(sum, 0.0f);
}

// 2880 frames are 60 ms, the default release. Both runs begin recovery from a gain near 0.95 / 2 =
// 0.475, and 0.1 is under the ceiling, so the gap at the end comes from the adaptive setting.
TEST(PeakLimiterStage, AdaptiveReleaseSlowsRecoveryAfterSustainedLimiting) {
    const auto gain_after_release = [](float adaptive_percent) {
        PeakGuardSettings s;
        s.adaptive_percent = adaptive_percent;
        PeakLimiterStage stage(s, fs);
        for (int i = 0; i < 48000; ++i) stage.process_frame(2.0f, 2.0f);  // 6 dB over for a second
        for (int i = 0; i < 2880; ++i) stage.process_frame(0.1f, 0.1f);   // one release time
        return stage.gain();
    };
    EXPECT_LT(gain_after_release(100.0f), gain_after_release(0.0f) - 0.1f);
}

// A NaN rate falls back to 48000. The setter takes a linear ceiling: 5.0 is clamped to 1.0, while
// an infinite one becomes the default 0.95.
TEST(PeakLimiterStage, CeilingReleaseSetterAndClamps) {
    PeakLimiterStage stage(PeakGuardSettings{}, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(stage.sample_rate(), 48000.0f);
    EXPECT_EQ(stage.ceiling(), 0.95f);
    stage.set_ceiling_release(5.0f, 100.0f);
    EXPECT_EQ(stage.ceiling(), 1.0f);
    stage.set_ceiling_release(std::numeric_limits<float>::infinity(), 100.0f);
    EXPECT_EQ(stage.ceiling(), 0.95f);
    PeakGuardSettings s;
    s.ceiling_db = -6.0f;
    stage.apply_settings(s);
    EXPECT_FLOAT_EQ(stage.ceiling(), std::pow(10.0f, -6.0f / 20.0f));
    // The NaN sample must come out as 0 without spoiling the other channel, which is still limited
    // to the -6 dB ceiling, about 0.501.
    const auto [l, r] = stage.process_frame(std::numeric_limits<float>::quiet_NaN(), -1.0f);
    EXPECT_EQ(l, 0.0f);
    EXPECT_FLOAT_EQ(r, -stage.ceiling());
}

// push returns a magnitude, so a lone -0.5 reads as 0.5 once it is 12 frames back. The first loop
// leaves history behind that clear has to wipe.
TEST(TruePeakInterpolator, ReadsThePeakBetweenSamples) {
    TruePeakInterpolator meter;
    // Phase 0 is the sample 12 frames back, untouched.
    for (int i = 0; i < 30; ++i) meter.push(i == 0 ? 0.5f : 0.0f);
    meter.clear();
    float reading = 0.0f;
    for (int i = 0; i <= 12; ++i) reading = meter.push(i == 0 ? -0.5f : 0.0f);
    EXPECT_FLOAT_EQ(reading, 0.5f);

    // A quarter-rate tone sampled 45 degrees off its crests.
    meter.clear();
    float highest = 0.0f;
    for (int i = 0; i < 400; ++i) {
        // These samples are about 0.707 in size while the tone's crest is 1, so a reading near 1
        // has to come from interpolation.
        const float x = static_cast<float>(std::sin(std::numbers::pi / 2.0 * i + std::numbers::pi / 4.0));
        const float r = meter.push(x);
        // The first readings are skipped because the history still holds zeros from the clear.
        if (i > 50) highest = std::max(highest, r);
    }
    EXPECT_NEAR(highest, 1.0f, 0.03f);
    // Every phase passes DC at unity.
    meter.clear();
    for (int i = 0; i < 30; ++i) reading = meter.push(0.25f);
    EXPECT_NEAR(reading, 0.25f, 1e-6f);
}

}  // namespace
