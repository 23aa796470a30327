/*
 * Feeds generated sines, noise and silence frame by frame through a stereo resonance suppressor
 * and checks both the audio it returns and the state of its notch slots. A state is built from a
 * sample-rate layout and eleven control values; it then collects a window of input, analyses it at
 * a fixed spacing and sets the notches' targets from what it found. Because notches follow
 * analyses, the audio tests run thousands of frames before they judge a result. One test leaves
 * the audio path out and hands a made-up power spectrum straight to the peak finder.
 */
#include "fx/dynamics/resonance.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <vector>

#include "fx/core/kernel_values.hpp"
#include "../test_signals.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::DetectionSettings;
using tv::fx::ResonanceState;
using R = tv::fx::ResonanceState;
using Values = std::array<double, 11>;

Values defaults() { return tv::fx::default_controls<11>(tv::fx::NodeKindId::Resonance); }

// The span points into the caller's array, which is often a temporary that dies with the calling
// statement, so the constructor must be done with it when it returns.
ResonanceState make(const Values& v, float fs = 48000.0f) {
    return ResonanceState(tv::fx::resonance_layout(fs), std::span<const double, 11>(v));
}

// Compares the representations because == takes -0.0 and +0.0 as equal and would hide a changed
// sign on a zero sample.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

TEST(Resonance, SilenceAndMixZeroAreBitExact) {
    Values dry = defaults();
    dry[R::kMix] = 0.0;
    ResonanceState silent = make(defaults());
    ResonanceState unmixed = make(dry);
    const auto noise = tv::fx::test::white_noise(24000);
    for (std::size_t i = 0; i < 24000; ++i) {
        const auto a = silent.process_frame(0.0f, 0.0f);
        ASSERT_EQ(a[0], 0.0f);
        ASSERT_EQ(a[1], 0.0f);
        const float x = tv::fx::test::sine_at(0.5, 3000.0, 48000.0, i) + 0.01f * noise[i];
        const auto b = unmixed.process_frame(x, -x);
        ASSERT_TRUE(same_bits(b[0], x) && same_bits(b[1], -x)) << i;
    }
    for (const auto& n : silent.notches()) EXPECT_EQ(n.depth, 0.0);
    // Zero depths mean something only if analyses really ran on the silence.
    EXPECT_GT(silent.analyses(), 0u);
}

// The first window is full after 2048 samples; copying and the budgeted transform
// finish a little later, and analyses follow every 512 samples.
TEST(Resonance, AnalysisTimingAt48kAnd96k) {
    struct Case {
        float fs;
        std::size_t first_after;
        std::size_t period;
    };
    for (const Case c : {Case{48000.0f, 2048, 512}, Case{96000.0f, 4096, 1024}}) {
        ResonanceState s = make(defaults(), c.fs);
        std::vector<std::size_t> at;
        std::uint64_t seen = 0;
        for (std::size_t i = 0; i < 8 * c.first_after; ++i) {
            s.process_frame(0.0f, 0.0f);
            if (s.analyses() != seen) {
                seen = s.analyses();
                at.push_back(i + 1);  // samples processed so far
            }
        }
        ASSERT_GE(at.size(), 4u);
        EXPECT_GT(at[0], c.first_after) << c.fs;
        // The slack is half a hop: at 48 kHz the first analysis must come after sample 2048 and
        // before 2048 + 256 = 2304.
        EXPECT_LT(at[0], c.first_after + c.period / 2) << c.fs;
        for (std::size_t k = 1; k < at.size(); ++k) EXPECT_EQ(at[k] - at[k - 1], c.period) << c.fs;
    }
}

// A steady 3 kHz sine at -6 dBFS: the notch assigned at the first analysis reaches
// its full 10 dB target at the third, and the tone comes out 10 dB down.
TEST(Resonance, SineGetsItsNotchAtTheMaximumCut) {
    ResonanceState s = make(defaults());
    const double amp = std::pow(10.0, -6.0 / 20.0);
    // Depth is the share of amplitude taken away: 10 dB down leaves about 0.316 of the tone, so
    // the full depth is about 0.684.
    const double full = 1.0 - std::pow(10.0, -10.0 / 20.0);
    std::vector<double> target_by_analysis;
    std::uint64_t seen = 0;
    std::vector<float> in, out;
    for (std::size_t i = 0; i < 48000; ++i) {
        const float x = tv::fx::test::sine_at(amp, 3000.0, 48000.0, i);
        const auto y = s.process_frame(x, x);
        if (s.analyses() != seen) {
            seen = s.analyses();
            target_by_analysis.push_back(s.notches()[0].target_depth);
        }
        // The first half second is left out of the measurement so that the notch has settled
        // before the gain is taken.
        if (i >= 24000) {
            in.push_back(x);
            out.push_back(y[0]);
        }
    }
    ASSERT_GE(target_by_analysis.size(), 3u);
    EXPECT_EQ(target_by_analysis[0], 0.0);
    EXPECT_EQ(target_by_analysis[1], 0.0);
    EXPECT_NEAR(target_by_analysis[2], full, 1e-9);
    EXPECT_NEAR(s.notches()[0].frequency_hz, 3000.0, 5.0);
    // A slot without a notch reports a target frequency of 0, so a single sine may occupy slot 0
    // and no other.
    for (std::size_t n = 1; n < 4; ++n) EXPECT_EQ(s.notches()[n].target_frequency_hz, 0.0);
    const double gain_db = 20.0 * std::log10(tv::fx::test::tone_amplitude(out, 3000.0, 48000.0) /
                                             tv::fx::test::tone_amplitude(in, 3000.0, 48000.0));
    EXPECT_NEAR(gain_db, -10.0, 0.5);
}

TEST(Resonance, PeakOutsideTheDetectionRangeGetsNoNotch) {
    ResonanceState s = make(defaults());  // 1400 .. 5800 Hz
    for (double hz : {800.0, 9000.0}) {
        // Starts the second tone afresh, so that nothing left from 800 Hz can count for or against
        // 9000 Hz.
        s.reset();
        for (std::size_t i = 0; i < 24000; ++i) {
            const float x = tv::fx::test::sine_at(0.5, hz, 48000.0, i);
            s.process_frame(x, x);
        }
        for (const auto& n : s.notches()) EXPECT_EQ(n.target_frequency_hz, 0.0) << hz;
    }
}

// Listening to the difference plays exactly what the notches take away.
TEST(Resonance, DifferenceListenPlaysWhatIsRemoved) {
    Values listen = defaults();
    listen[R::kListen] = 1.0;
    ResonanceState normal = make(defaults());
    ResonanceState diff = make(listen);
    double removed = 0.0;
    for (std::size_t i = 0; i < 24000; ++i) {
        const float x = tv::fx::test::sine_at(0.5, 3000.0, 48000.0, i);
        const auto a = normal.process_frame(x, x);
        const auto b = diff.process_frame(x, x);
        ASSERT_NEAR(a[0] + b[0], x, 1e-6f) << i;
        removed = std::max(removed, static_cast<double>(std::fabs(b[0])));
    }
    // If no notch ever opened, the difference would be silent and the sum above would still hold;
    // this bound rules that out.
    EXPECT_GT(removed, 0.1);
}

TEST(ResonancePeaks, ProminentBinsOnAFlatBackground) {
    // -60 dB everywhere, a -30 dB spike at bin 100 and a weaker one two bins away.
    std::vector<double> power(1025, 1e-6);
    power[100] = 1e-3;
    // At about -37 dB this bin is above the floor and 23 dB over the flat level, yet the test
    // expects one peak in total: the stronger bin 100 wins.
    power[102] = 2e-4;
    power[101] = 1e-6;
    power[400] = 1e-3;  // outside the range below
    std::vector<double> prefix(power.size() + 1, 0.0);
    // prefix[k] is the sum of the bins below k, so bins a to b - 1 add up to prefix[b] -
    // prefix[a]. That needs one entry more than the spectrum has.
    for (std::size_t k = 0; k < power.size(); ++k) prefix[k + 1] = prefix[k] + power[k];
    DetectionSettings s;
    s.low_hz = 1000.0;
    s.high_hz = 5000.0;
    s.prominence_db = 9.0;
    s.floor_dbfs = -48.0;
    s.max_cut_db = 18.0;
    s.notch_q = 14.0;
    // The bin width is 48000 / 2048 = 23.4375 Hz, which puts bin 100 at 2343.75 Hz and bin 400 at
    // 9375 Hz, above the 5000 Hz limit.
    const auto peaks = tv::fx::find_resonance_peaks(power, prefix, s, 23.4375);
    int found = 0;
    for (const auto& p : peaks) {
        if (p.cut_db == 0.0) continue;
        ++found;
        // Symmetric neighbours: no interpolation; 0.65 (30 - 9) dB above the background.
        EXPECT_NEAR(p.frequency_hz, 100 * 23.4375, 1e-9);
        EXPECT_NEAR(p.cut_db, 0.65 * (30.0 - 9.0), 0.05);
    }
    EXPECT_EQ(found, 1);
}

TEST(Resonance, NoiseThenSilenceAtEveryRateWithoutAllocation) {
    // At 8 kHz the default upper detection edge of 5800 Hz lies beyond the 4000 Hz Nyquist limit,
    // so this rate also tries a range that does not fit.
    for (float fs : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f}) {
        ResonanceState s = make(defaults(), fs);
        const auto n = static_cast<std::size_t>(fs);
        const auto noise = tv::fx::test::white_noise(n);
        // Counting starts once the state and the noise exist, and it still runs during the reset
        // below, so the reset must not allocate either.
        tv::test::AllocationCounter counter;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const float x = i < n ? noise[i] + tv::fx::test::sine_at(0.3, 2000.0, fs, i) : 0.0f;
            const auto y = s.process_frame(x, -x);
            ASSERT_TRUE(std::isfinite(y[0]) && std::isfinite(y[1])) << fs;
        }
        s.reset();
        EXPECT_EQ(counter.allocations(), 0u) << fs;
        EXPECT_GT(s.notches().size(), 0u);
    }
}

}  // namespace
