/*
 * Follows a tone from pitch detection to the octave voices it drives. The detector decimates its
 * input, analyses it at a fixed hop and tags each sample's result as no analysis, no pitch or
 * pitch. The state puts a first pitch on hold as pending and adopts it as the held frequency once
 * the next analysis agrees; the voices depend on that held value. Tests read these stages through
 * accessors after each frame, so a missing voice can be traced to the stage that refused it.
 */
#include "fx/pitch/octave.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "fx/core/kernel_values.hpp"
#include "../test_signals.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::OctaveDetection;
using tv::fx::OctaveDetector;
using tv::fx::OctaveState;
using O = tv::fx::OctaveState;
using Values = std::array<double, 15>;

Values defaults() { return tv::fx::default_controls<15>(tv::fx::NodeKindId::Octave); }

OctaveState make(const Values& v, float fs = 48000.0f) { return OctaveState(std::span<const double, 15>(v), fs); }

TEST(OctaveDetector, AnalysisShapeByRate) {
    struct Case {
        float fs;
        std::uint64_t decimation;
        double analysis_rate;
        std::size_t max_lag, window, hop;
    };
    // In each case the decimation is fs / 3000 rounded down: 44100 / 3000 = 14.7 gives 14 and a
    // rate of 3150 Hz. The lengths scale with that rate, so the window stays near 36 ms (108 /
    // 3000) and the longest lag near 46 ms (138 / 3000).
    const Case cases[] = {
        {48000.0f, 16, 3000.0, 138, 108, 11},
        {44100.0f, 14, 3150.0, 145, 113, 11},
        {96000.0f, 32, 3000.0, 138, 108, 11},
        {8000.0f, 2, 4000.0, 183, 144, 14},
        {384000.0f, 128, 3000.0, 138, 108, 11},
    };
    for (const Case& c : cases) {
        const OctaveDetector d(c.fs);
        EXPECT_EQ(d.decimation(), c.decimation) << c.fs;
        EXPECT_DOUBLE_EQ(d.analysis_rate(), c.analysis_rate) << c.fs;
        EXPECT_EQ(d.max_lag(), c.max_lag) << c.fs;
        EXPECT_EQ(d.window(), c.window) << c.fs;
        EXPECT_EQ(d.hop(), c.hop) << c.fs;
    }
}

// At 48 kHz the first analysis runs on the 16th sample, then every 176; none can
// report a pitch before the ring holds 39 decimated samples.
TEST(OctaveDetector, AnalysisPeriodAndFirstPitch) {
    OctaveDetector d(48000.0f);
    std::vector<std::size_t> analyses;
    std::size_t first_pitch_fill = 0;
    for (std::size_t i = 0; i < 48000; ++i) {
        const double x = tv::fx::test::sine_at(0.1, 110.0, 48000.0, i);
        const OctaveDetection r = d.process(x, x, 350.0);
        if (r.tag == OctaveDetection::kNoAnalysis) continue;
        analyses.push_back(i);
        if (r.tag == OctaveDetection::kPitch && first_pitch_fill == 0) first_pitch_fill = d.fill();
        // The first analysis sees one decimated sample and each later one 11 more: 1, 12, 23, 34,
        // 45. The fifth is thus the earliest that can report a pitch.
        if (d.fill() < 39) EXPECT_EQ(r.tag, OctaveDetection::kNoPitch) << i;
    }
    ASSERT_GT(analyses.size(), 10u);
    EXPECT_EQ(analyses[0], 15u);
    for (std::size_t k = 1; k < analyses.size(); ++k) ASSERT_EQ(analyses[k] - analyses[k - 1], 176u);
    EXPECT_GE(first_pitch_fill, 39u);
}

TEST(OctaveState, SilenceGivesNoVoices) {
    Values v = defaults();
    v[O::kDry] = 0.7;
    OctaveState s = make(v);
    for (int i = 0; i < 48000; ++i) {
        const auto out = s.process_frame(0.0f, 0.0f);
        ASSERT_EQ(out[0], 0.0f);
        ASSERT_EQ(out[1], 0.0f);
        // Both other tags are accepted, since the frames between two analyses carry kNoAnalysis.
        ASSERT_NE(s.last_detection().tag, OctaveDetection::kPitch);
    }
    EXPECT_EQ(s.held_frequency(), 0.0f);
    EXPECT_EQ(s.envelope(), 0.0);
}

// The first passing analysis only becomes pending; the note is held from the next
// analysis (176 samples later) that agrees with it.
TEST(OctaveState, A110HzToneLocksAfterTwoAgreeingAnalyses) {
    OctaveState s = make(defaults());
    long pending_at = -1, locked_at = -1;
    std::vector<float> out;
    for (std::size_t i = 0; i < 48000; ++i) {
        const float x = tv::fx::test::sine_at(0.1, 110.0, 48000.0, i);
        const auto y = s.process_frame(x, x);
        const long n = static_cast<long>(i);
        if (pending_at < 0 && s.pending().tag == OctaveDetection::kPitch) {
            pending_at = n;
            EXPECT_EQ(s.held_frequency(), 0.0f);
        }
        if (locked_at < 0 && s.held_frequency() > 0.0f) locked_at = n;
        // Subtracting the input removes the dry signal and leaves the voices. The first half
        // second is skipped so that the lock and its onset do not blur the amplitudes measured
        // below.
        if (i >= 24000) out.push_back(y[0] - x);
    }
    ASSERT_GE(pending_at, 0);
    EXPECT_EQ(locked_at - pending_at, 176);
    EXPECT_NEAR(s.held_frequency(), 110.0f, 1.0f);
    // The octave-down voice (the default's strongest) sits at 55 Hz.
    const double down = tv::fx::test::tone_amplitude(out, 55.0, 48000.0);
    EXPECT_GT(down, 0.02);
    EXPECT_GT(down, 3.0 * tv::fx::test::tone_amplitude(out, 110.0, 48000.0));
}

TEST(OctaveState, ToneAboveTrackingHighNeverProducesVoices) {
    OctaveState s = make(defaults());
    for (std::size_t i = 0; i < 96000; ++i) {
        const float x = tv::fx::test::sine_at(0.1, 500.0, 48000.0, i);
        const auto y = s.process_frame(x, x);
        // A 500 Hz tone also repeats every two periods, as a 250 Hz tone would, so the detector
        // must not settle on that lower match. With no voice sounding, the output has to equal the
        // input bit for bit.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(y[0]), std::bit_cast<std::uint32_t>(x)) << i;
        ASSERT_EQ(s.held_frequency(), 0.0f);
    }
}

TEST(OctaveState, GlideZeroFollowsAtOnceAndSubsonicZeroStaysClean) {
    Values v = defaults();
    v[O::kGlideMs] = 0.0;
    v[O::kSubsonicHz] = 0.0;
    OctaveState s = make(v);
    EXPECT_EQ(s.glide_coeff(), 1.0);
    EXPECT_EQ(s.subsonic_coeff(), 0.0f);
    for (std::size_t i = 0; i < 24000; ++i) {
        const float x = tv::fx::test::sine_at(0.1, 110.0, 48000.0, i);
        s.process_frame(x, x);
        // A coefficient of 1 covers the whole distance in one step, so exact equality is expected.
        // Frames before the lock are skipped, and the check after the loop proves that a lock did
        // happen.
        if (s.held_frequency() > 0.0f) ASSERT_EQ(s.glided_frequency(), static_cast<double>(s.held_frequency()));
        ASSERT_EQ(s.subsonic_state()[0], 0.0f);
        ASSERT_EQ(s.subsonic_state()[1], 0.0f);
    }
    EXPECT_GT(s.held_frequency(), 0.0f);
}

TEST(OctaveState, NoiseThenSilenceAtEveryRateWithoutAllocation) {
    for (float fs : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f}) {
        Values v = defaults();
        v[O::kOctaveUp] = 1.0;
        OctaveState s = make(v, fs);
        const auto n = static_cast<std::size_t>(fs);
        const auto noise = tv::fx::test::white_noise(n);
        // Counting starts once the state and the noise exist, so only processing and reset() have
        // to do without allocations.
        tv::test::AllocationCounter counter;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const float x = i < n ? noise[i] : 0.0f;
            // The right input is NaN on each frame; it must reach neither output, nor linger in
            // the state, where it would spoil later frames.
            const auto y = s.process_frame(x, std::numeric_limits<float>::quiet_NaN());
            ASSERT_TRUE(std::isfinite(y[0]) && std::isfinite(y[1])) << fs;
        }
        s.reset();
        EXPECT_EQ(counter.allocations(), 0u);
        EXPECT_EQ(s.held_frequency(), 0.0f);
    }
}

}  // namespace
