/*
 * Checks one modulation state in its two modes, tremolo and auto pan, where the last constructor
 * argument picks the mode: 0 here goes with the tremolo defaults and 1 with the pan defaults. The
 * tempo is passed with each frame, and the LFO phase advances as frames are processed. Gains are
 * therefore checked by feeding known samples and dividing or squaring the output, and rates by
 * reading the phase after a known number of frames.
 */
#include "fx/modulation/stereo_motion.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "fx/modulation/harmonic_tremolo.hpp"
#include "../kernel_values.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::NodeKindId;
using tv::fx::StereoMotionState;
using M = StereoMotionState;
using Values = std::array<double, StereoMotionState::parameter_count>;

Values tremolo_defaults() { return tv::test::default_values<7>(NodeKindId::Tremolo); }
Values pan_defaults() { return tv::test::default_values<7>(NodeKindId::AutoPan); }

TEST(StereoMotion, TempoSyncedRateIsClamped) {
    struct Case {
        double beats;
        double tempo;
        double rate_hz;
    };
    // One beat at 120 BPM is 2 Hz; at 6000 BPM it would be 100 Hz and is held at 30. Eight beats
    // at 1 BPM give 0.0021 Hz, raised to 0.02. Zero beats ignore the tempo and use the free rate
    // of 3.8 Hz.
    for (const Case c : {Case{1.0, 120.0, 2.0}, Case{1.0, 6000.0, 30.0}, Case{8.0, 1.0, 0.02}, Case{0.0, 6000.0, 3.8}}) {
        Values v = tremolo_defaults();
        v[M::kCycleBeats] = c.beats;
        StereoMotionState m(v, 48000.0f, 0);
        for (int n = 0; n < 1000; ++n) m.process_frame(0.0f, 0.0f, c.tempo);
        EXPECT_NEAR(m.lfo_phase(), std::fmod(1000.0 * c.rate_hz / 48000.0, 1.0), 1e-12) << c.beats << " " << c.tempo;
    }
}

TEST(StereoMotion, AutoPanNeutralAndHardRight) {
    Values v = pan_defaults();
    v[M::kDepth] = 0.0;
    StereoMotionState centre(v, 48000.0f, 1);
    v[M::kPhaseOrBalance] = 1.0;
    StereoMotionState right(v, 48000.0f, 1);
    EXPECT_EQ(right.mode(), M::Mode::AutoPan);
    std::mt19937 rng(1);
    for (int n = 0; n < 2000; ++n) {
        const float l = tv::test::noise(rng);
        const float r = tv::test::noise(rng);
        EXPECT_EQ(centre.process_frame(l, r, 120.0), (std::array<float, 2>{l, r}));
        const auto out = right.process_frame(l, r, 120.0);
        EXPECT_EQ(out[0], 0.0f);
        // Hard right has gains 0 and sqrt(2), whose squares sum to 2, the same power as the two
        // unity gains at the centre.
        EXPECT_FLOAT_EQ(out[1], r * std::sqrt(2.0f));
    }
}

TEST(StereoMotion, AutoPanKeepsPowerAcrossThePan) {
    Values v = pan_defaults();
    v[M::kDepth] = 0.8;
    StereoMotionState m(v, 48000.0f, 1);
    for (int n = 0; n < 48000; ++n) {
        const auto out = m.process_frame(1.0f, 1.0f, 120.0);
        ASSERT_NEAR(out[0] * out[0] + out[1] * out[1], 2.0, 1e-5) << n;
    }
}

// The tremolo's gain curve is the effect screen's curve; the right channel
// runs the given phase later.
TEST(StereoMotion, TremoloGainsFollowTheShapedLfo) {
    Values v = tremolo_defaults();
    v[M::kDepth] = 0.7;
    v[M::kShape] = 0.4;
    v[M::kSymmetry] = 0.35;
    v[M::kPhaseOrBalance] = 180.0;
    StereoMotionState m(v, 48000.0f, 0);
    for (int n = 0; n < 30000; ++n) {
        // The phase must be read before the frame, because processing advances it. The 180 degree
        // setting then appears as half a cycle added for the right channel.
        const double p = m.lfo_phase();
        const auto out = m.process_frame(0.5f, 0.5f, 120.0);
        ASSERT_NEAR(out[0] / 0.5, tv::fx::lfo_gain_at_phase(p, 0.7, 0.35, 0.4), 1e-6) << n;
        ASSERT_NEAR(out[1] / 0.5, tv::fx::lfo_gain_at_phase(p + 0.5, 0.7, 0.35, 0.4), 1e-6) << n;
    }
}

TEST(StereoMotion, DryWetZeroAndResetKeepValues) {
    Values v = tremolo_defaults();
    v[M::kMix] = 0.0;
    StereoMotionState m(v, 48000.0f, 0);
    std::mt19937 rng(3);
    tv::test::AllocationCounter counter;
    for (int n = 0; n < 1000; ++n) {
        const float l = tv::test::noise(rng);
        EXPECT_EQ(m.process_frame(l, -l, 120.0), (std::array<float, 2>{l, -l}));
    }
    // The LFO has to keep running even though a mix of 0 hides its effect.
    EXPECT_GT(m.lfo_phase(), 0.0);
    m.reset();
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(m.lfo_phase(), 0.0);
    EXPECT_EQ(m.values(), v);
}

}  // namespace
