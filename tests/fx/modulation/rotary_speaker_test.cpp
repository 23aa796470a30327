/*
 * Checks a rotating-speaker model in which a drum and a horn each turn at their own gliding speed
 * and two virtual microphones pick them up through delay histories. The history layout is computed
 * from the sample rate first, and the state is built on it. apply_params sets new target speeds
 * that process_frame approaches over time, while construction and reset start directly at the
 * targets. Level, geometry and timing are compared with figures derived from the distances and
 * glide times.
 */
#include "fx/modulation/rotary_speaker.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

#include "../kernel_values.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::NodeKindId;
using tv::fx::RotarySpeakerState;
using R = RotarySpeakerState;
using Values = std::array<double, RotarySpeakerState::parameter_count>;

Values defaults() { return tv::test::default_values<18>(NodeKindId::RotarySpeaker); }

RotarySpeakerState make(const Values& v, double fs) {
    auto layout = tv::fx::rotary_speaker_history_layout(fs);
    // A non-fatal check, because GoogleTest's ASSERT macros can only be used in functions that
    // return void.
    EXPECT_TRUE(layout);
    return RotarySpeakerState(*layout, v);
}

TEST(RotarySpeaker, HistoriesCoverTheLongestFlight) {
    // The lengths equal 7.49 ms of samples, rounded up, plus 3: 48000 Hz gives 360 + 3. The margin
    // is smallest at 384000 Hz, where the longest read needs 2877 + 2 = 2879 of 2880 samples.
    for (auto [fs, length] : {std::pair{48000.0, std::size_t{363}}, std::pair{8000.0, std::size_t{63}},
                              std::pair{384000.0, std::size_t{2880}}}) {
        auto layout = tv::fx::rotary_speaker_history_layout(fs);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->count, 4u);
        for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(layout->lengths[i], length);
        // 2.57 m of flight must stay readable (linear read at d needs floor(d) + 2 samples).
        EXPECT_LE(std::floor(2.57 * fs / 343.0) + 2.0, static_cast<double>(length));
    }
}

TEST(RotarySpeaker, StopGlidesDownAndSlowSpeedsComeBack) {
    const double fs = 48000.0;
    Values v = defaults();
    RotarySpeakerState rs = make(v, fs);
    EXPECT_EQ(rs.drum().speed, 0.68);
    EXPECT_EQ(rs.horn().speed, 0.88);

    v[R::kRotorSpeed] = 2.0;
    rs.apply_params(v);
    // Each glide covers 90 % of the change in its time: horn 480 ms, drum 1900 ms.
    const int horn_frames = static_cast<int>(0.480 * fs);
    const int drum_frames = static_cast<int>(1.900 * fs);
    for (int n = 1; n <= drum_frames; ++n) {
        rs.process_frame(0.0f, 0.0f);
        // After 480 ms a tenth of the horn's 0.88 is left; the drum, with its longer time, is
        // still on its way down.
        if (n == horn_frames) {
            EXPECT_NEAR(rs.horn().speed, 0.088, 1e-4);
        }
    }
    EXPECT_NEAR(rs.drum().speed, 0.068, 1e-4);
    // Each drum_frames leaves a tenth of the speed, so decay alone would still be above zero after
    // 20 of them. Reaching exactly 0 requires a final snap, and the bound ends the loop if that
    // never comes.
    for (int n = 0; n < 20 * drum_frames && rs.drum().speed != 0.0; ++n) rs.process_frame(0.0f, 0.0f);
    EXPECT_EQ(rs.drum().speed, 0.0);
    EXPECT_EQ(rs.horn().speed, 0.0);
    // A stopped rotor must hold its position, so one more frame may not move the phase.
    const double drum_phase = rs.drum().phase;
    rs.process_frame(0.0f, 0.0f);
    EXPECT_EQ(rs.drum().phase, drum_phase);

    v[R::kRotorSpeed] = 0.0;
    rs.apply_params(v);
    // Speeding up has its own times: the horn covers 90 % of the way to 0.88 in 270 ms. By then
    // the drum has covered about 1 - 10^(-270 / 1250) = 39 %.
    const int horn_accel = static_cast<int>(0.270 * fs);
    for (int n = 0; n < horn_accel; ++n) rs.process_frame(0.0f, 0.0f);
    EXPECT_NEAR(rs.horn().speed, 0.9 * 0.88, 1e-3);
    EXPECT_LT(rs.drum().speed, 0.5 * 0.68);  // the drum takes 1250 ms
}

TEST(RotarySpeaker, SpeedModesAndResetSnap) {
    Values v = defaults();
    RotarySpeakerState rs = make(v, 48000.0);
    struct Case {
        double mode;
        double drum;
        double horn;
    };
    // Mode 1 is fast and 2 is stop; the out-of-range 7 and -1 both end up at the slow speeds. Only
    // the targets change at once, the speeds follow frame by frame.
    for (const Case c : {Case{1.0, 5.95, 6.65}, Case{2.0, 0.0, 0.0}, Case{7.0, 0.68, 0.88}, Case{-1.0, 0.68, 0.88}}) {
        v[R::kRotorSpeed] = c.mode;
        rs.apply_params(v);
        EXPECT_EQ(rs.drum().target_speed, c.drum) << c.mode;
        EXPECT_EQ(rs.horn().target_speed, c.horn) << c.mode;
    }
    v[R::kRotorSpeed] = 1.0;
    rs.apply_params(v);
    // About 2 ms is far too short to reach the fast speeds, so the exact values after reset can
    // only come from a jump to the targets.
    for (int n = 0; n < 100; ++n) rs.process_frame(0.3f, 0.3f);
    EXPECT_LT(rs.horn().speed, 6.65);
    rs.reset();
    EXPECT_EQ(rs.horn().speed, 6.65);
    EXPECT_EQ(rs.drum().speed, 5.95);
    EXPECT_EQ(rs.drum().phase, 0.0);
}

TEST(RotarySpeaker, MicAngleZeroGivesIdenticalChannels) {
    Values v = defaults();
    v[R::kMicAngleDeg] = 0.0;
    RotarySpeakerState rs = make(v, 48000.0);
    EXPECT_EQ(rs.left_mic(), rs.right_mic());
    std::mt19937 rng(4);
    for (int n = 0; n < 20000; ++n) {
        const float x = tv::test::noise(rng);
        const auto out = rs.process_frame(x, x);
        ASSERT_EQ(out[0], out[1]) << n;
    }
    // The angle is shared between the two sides, 45 degrees each. Both microphones therefore have
    // cos 45 = 0.707 as first component and opposite signs in the second.
    v[R::kMicAngleDeg] = 90.0;
    rs.apply_params(v);
    EXPECT_NEAR(rs.left_mic()[0], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(rs.left_mic()[1], -std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(rs.right_mic()[1], std::sqrt(0.5), 1e-15);
}

// A constant input lives in the low band alone; with Doppler and directivity
// off only the drum's distance term moves the level, between the 1/distance
// gains at the nearest (m - r) and farthest (m + r) positions.
TEST(RotarySpeaker, DistanceTermAloneStillModulatesTheLevel) {
    Values v = defaults();
    v[R::kDoppler] = 0.0;
    v[R::kDirectivity] = 0.0;
    v[R::kBalance] = 0.0;
    v[R::kHighCutHz] = 20000.0;
    RotarySpeakerState rs = make(v, 48000.0);
    float lo = 1e9f;
    float hi = -1e9f;
    for (int n = 0; n < 48000 * 4; ++n) {
        const auto out = rs.process_frame(0.5f, 0.5f);
        // The first second is skipped as settling time. At 0.68 turns per second the other three
        // cover about two turns, enough to meet both the nearest and the farthest position.
        if (n < 48000) continue;
        lo = std::min(lo, out[0] / 0.5f);
        hi = std::max(hi, out[0] / 0.5f);
    }
    // Gains are relative to the distance m: 0.62 / 0.48 is about 1.29 at the nearest point and
    // 0.62 / 0.76 about 0.82 at the farthest.
    const double m = 0.62;
    const double r = 0.14;
    EXPECT_NEAR(hi, m / (m - r), 0.01);
    EXPECT_NEAR(lo, m / (m + r), 0.01);
}

TEST(RotarySpeaker, DryWetZeroPassesAndNothingAllocates) {
    Values v = defaults();
    v[R::kMix] = 0.0;
    RotarySpeakerState rs = make(v, 96000.0);
    std::mt19937 rng(2);
    // Starts after the state has been built, so setting up the histories is not counted.
    tv::test::AllocationCounter counter;
    for (int n = 0; n < 5000; ++n) {
        const float x = tv::test::noise(rng);
        ASSERT_EQ(rs.process_frame(x, -x), (std::array<float, 2>{x, -x}));
    }
    v[R::kRotorSpeed] = 1.0;
    v[R::kMicAngleDeg] = 30.0;
    v[R::kCrossoverHz] = 1200.0;
    rs.apply_params(v);
    rs.reset();
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(RotarySpeaker, ResetMatchesFreshState) {
    Values v = defaults();
    RotarySpeakerState used = make(v, 44100.0);
    std::mt19937 rng(13);
    // Far more frames than the 334 samples of history at this rate, so reset has full rings to
    // clear as well as moved rotors.
    for (int n = 0; n < 5000; ++n) used.process_frame(tv::test::noise(rng), tv::test::noise(rng));
    used.reset();
    RotarySpeakerState fresh = make(v, 44100.0);
    for (int n = 0; n < 5000; ++n) {
        // Drawn into locals so that both states receive the same pair of samples.
        const float l = tv::test::noise(rng);
        const float r = tv::test::noise(rng);
        ASSERT_EQ(used.process_frame(l, r), fresh.process_frame(l, r)) << n;
    }
}

// Longest flight (2.4 m plus the horn radius), shortest distance, fast rotors:
// every read stays inside the 7.49 ms rings (checked by the address sanitizer).
TEST(RotarySpeaker, ExtremeParametersStayInsideTheHistories) {
    std::mt19937 rng(10);
    for (double fs : {8000.0, 384000.0}) {
        for (int round = 0; round < 12; ++round) {
            auto v = tv::test::extreme_values<18>(NodeKindId::RotarySpeaker, static_cast<float>(fs), rng);
            // The first two rounds pin the longest and the shortest distance at full Doppler,
            // because random values might miss these corners.
            if (round < 2) {
                v[R::kMicDistanceM] = round == 0 ? 2.4 : 0.28;
                v[R::kDoppler] = 1.0;
                v[R::kRotorSpeed] = 1.0;
                v[R::kHornFastHz] = 12.0;
            }
            RotarySpeakerState rs = make(v, fs);
            // At 384000 Hz, 40000 frames last 104 ms, longer than the 83 ms the horn needs for one
            // turn at 12 Hz.
            const int frames = fs > 100000.0 ? 40000 : 8000;
            for (int n = 0; n < frames; ++n) {
                const float x = tv::test::noise(rng);
                const auto out = rs.process_frame(x, -x);
                ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
            }
        }
    }
}

}  // namespace
