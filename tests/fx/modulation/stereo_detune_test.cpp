/*
 * Runs a two-voice stereo detuner frame by frame and checks its delay heads, splices and dry path
 * against numbers worked out from the sample rate. Storage is planned for a rate first and the
 * state is then built from that layout. Control values live in a plain array indexed by the
 * state's constants; a test edits the array and hands it over at construction or later through
 * apply_params(). Two tests bypass the state and call the splice search directly on histories of
 * their own.
 */
#include "fx/modulation/stereo_detune.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <vector>

#include "fx/core/kernel_values.hpp"
#include "../test_signals.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::DelayHistory;
using tv::fx::DetuneReader;
using tv::fx::StereoDetuneState;
using S = tv::fx::StereoDetuneState;
using Values = std::array<double, 17>;

Values defaults() { return tv::fx::default_controls<17>(tv::fx::NodeKindId::StereoDetune); }

StereoDetuneState make(const Values& v, float fs = 48000.0f) {
    auto layout = tv::fx::plan_detune_storage(fs);
    EXPECT_TRUE(layout.has_value());
    return StereoDetuneState(*layout, std::span<const double, 17>(v));
}

TEST(StereoDetune, LayoutIsTwo147msHistories) {
    auto layout = tv::fx::plan_detune_storage(48000.0f);
    ASSERT_TRUE(layout.has_value());
    ASSERT_EQ(layout->count, 2u);
    // At 48 kHz 147 ms is 7056 frames, and each history holds three more. Two of them at four
    // bytes a sample give the 56472 bytes expected below.
    EXPECT_EQ(layout->lengths[0], 7059u);
    EXPECT_EQ(layout->lengths[1], 7059u);
    EXPECT_EQ(layout->storage.bytes, 8u * 7059u);
    EXPECT_EQ(layout->storage.allocations, 2u);
}

// Default voices at 48 kHz: A splices once its head drifts 0.58 x 816 samples, B at
// the 13 ms limit, since its base delay of 1344 samples allows more.
TEST(StereoDetune, DriftLimitsAt48k) {
    StereoDetuneState s = make(defaults());
    EXPECT_DOUBLE_EQ(s.drift_limit(0), 473.28);
    EXPECT_DOUBLE_EQ(s.drift_limit(1), 624.0);
    const auto noise = tv::fx::test::white_noise(10 * 48000);
    std::array<double, 2> worst{};
    for (std::size_t i = 0; i < noise.size(); ++i) {
        // The right channel reads the same noise in steps of seven. As 7 shares no factor with
        // 480000, it uses each sample once, in another order than the left.
        s.process_frame(noise[i], noise[(i * 7) % noise.size()]);
        for (std::size_t v = 0; v < 2; ++v) worst[v] = std::max(worst[v], std::fabs(s.voice(v).offset));
    }
    EXPECT_GT(s.voice(0).splices, 0u);
    EXPECT_GT(s.voice(1).splices, 0u);
    // The head may overshoot the limit by one step (under 0.02 samples) before it splices.
    EXPECT_GE(worst[0], 473.28);
    EXPECT_LT(worst[0], 473.28 + 0.02);
    EXPECT_GE(worst[1], 624.0);
    EXPECT_LT(worst[1], 624.0 + 0.02);
}

TEST(StereoDetune, DelayChangeCrossfadesOver6ms) {
    Values v = defaults();
    StereoDetuneState s = make(v);
    s.process_frame(0.0f, 0.0f);
    v[S::kDelayAMs] = 40.0;
    s.apply_params(v);
    std::size_t frames = 0;
    s.process_frame(0.1f, 0.1f);
    EXPECT_TRUE(s.voice(0).splicing);
    EXPECT_EQ(s.voice(0).fade_length, 288u);
    EXPECT_EQ(s.voice(0).base_delay, 40.0 * 48.0);
    ++frames;
    // The frame that starts the fade is already counted, so 288 means that frame plus 287 more, or
    // 6 ms x 48. The bound of 1000 ends the loop if the fade never finishes.
    while (s.voice(0).splicing && frames < 1000) {
        s.process_frame(0.1f, 0.1f);
        ++frames;
    }
    EXPECT_EQ(frames, 288u);
}

TEST(StereoDetune, DryOneWithSilentVoicesIsExact) {
    Values v = defaults();
    v[S::kLevelA] = 0.0;
    v[S::kLevelB] = 0.0;
    StereoDetuneState s = make(v);
    const auto noise = tv::fx::test::white_noise(24000);
    for (std::size_t i = 0; i + 1 < noise.size(); i += 2) {
        const auto out = s.process_frame(noise[i], noise[i + 1]);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(noise[i]));
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1]), std::bit_cast<std::uint32_t>(noise[i + 1]));
    }
}

// No drift and no detune: two plain delays that never splice. With the filters
// wide open, voice A (hard left, unity) returns the left input 17 ms late.
TEST(StereoDetune, StaticVoicesAreDelays) {
    Values v = defaults();
    v[S::kDriftCents] = 0.0;
    v[S::kDetuneACents] = 0.0;
    v[S::kDetuneBCents] = 0.0;
    v[S::kDry] = 0.0;
    v[S::kLevelA] = 1.0;
    v[S::kLevelB] = 0.0;
    v[S::kPanA] = -1.0;
    v[S::kLowCutHz] = 0.0;
    v[S::kHighCutHz] = 18000.0;
    v[S::kProtection] = 0.0;
    StereoDetuneState s = make(v);
    std::vector<float> out;
    for (std::size_t i = 0; i < 48000; ++i) {
        out.push_back(s.process_frame(tv::fx::test::sine_at(0.5, 110.0, 48000.0, i), 0.0f)[0]);
    }
    EXPECT_EQ(s.voice(0).splices, 0u);
    EXPECT_EQ(s.voice(1).splices, 0u);
    // The first half second is left out as settling time. The 17 ms delay is 816 samples, and
    // where the sine is steepest one sample of timing error shifts it by 0.5 x 2 pi x 110 / 48000
    // = 0.0072, which is above the tolerance.
    for (std::size_t i = 24000; i < 24100; ++i) {
        ASSERT_NEAR(out[i], tv::fx::test::sine_at(0.5, 110.0, 48000.0, i - 816), 4e-3) << i;
    }
}

TEST(StereoDetune, SpliceSearchOnSilenceReturnsThePreferredDelay) {
    DelayHistory a(4000), b(4000);
    const DetuneReader reader{&a, &b, 0.0f};
    // Silence matches equally well at any delay, so the tie must go to the preferred 700 and not
    // to 500 or 1200, the ends of the allowed range.
    EXPECT_EQ(tv::fx::detune_splice_search(reader, 1000.0, 500.0, 1200.0, 700.0, 48000.0), 700.0);
}

// On a periodic history the best match for the window at `current` lies a whole
// number of periods away.
TEST(StereoDetune, SpliceSearchFindsTheSamePhase) {
    DelayHistory a(4000), b(4000);
    // The weaker partial is the third harmonic, which realigns every 32.4 samples and so offers
    // false matches. Starting from 1300, the true matches in range are 1008.1, 910.8, 813.5 and
    // 716.2.
    const double period = 97.3;
    for (int i = 0; i < 4000; ++i) {
        const double t = static_cast<double>(i) / period;
        a.write(static_cast<float>(0.6 * std::sin(2.0 * std::numbers::pi * t) +
                                   0.3 * std::sin(6.0 * std::numbers::pi * t + 0.4)));
    }
    const DetuneReader reader{&a, &b, 0.0f};
    for (const double current : {1300.0, 1345.5, 1410.25}) {
        const double found = tv::fx::detune_splice_search(reader, current, 700.0, 1050.0, 820.0, 48000.0);
        const double periods = (current - found) / period;
        EXPECT_NEAR(periods, std::round(periods), 0.5 / period) << current;
        EXPECT_GE(found, 700.0);
        EXPECT_LE(found, 1050.0);
    }
}

TEST(StereoDetune, VoiceInputGlidesToTheMonoSum) {
    Values v = defaults();
    StereoDetuneState s = make(v);
    v[S::kVoiceInput] = 1.0;
    s.apply_params(v);
    s.process_frame(0.0f, 0.0f);
    EXPECT_GT(s.input_blend(), 0.0f);
    EXPECT_LT(s.input_blend(), 0.01f);
    for (int i = 0; i < 4800; ++i) s.process_frame(0.0f, 0.0f);
    // The comparison is exact, so the glide has to land on 1 within 100 ms; merely coming close
    // would fail.
    EXPECT_EQ(s.input_blend(), 1.0f);
}

TEST(StereoDetune, NoiseThenSilenceAtEveryRateWithoutAllocation) {
    for (float fs : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f}) {
        Values v = defaults();
        v[S::kDelayAMs] = 120.0;
        v[S::kDetuneACents] = 50.0;
        v[S::kDetuneBCents] = -50.0;
        v[S::kDriftCents] = 12.0;
        StereoDetuneState s = make(v, fs);
        const auto n = static_cast<std::size_t>(fs);
        const auto noise = tv::fx::test::white_noise(n);
        tv::test::AllocationCounter counter;
        float last = 1.0f;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const float x = i < n ? noise[i] : 0.0f;
            const auto y = s.process_frame(x, -x);
            ASSERT_TRUE(std::isfinite(y[0]) && std::isfinite(y[1])) << fs;
            last = std::fabs(y[0]);
        }
        s.reset();
        EXPECT_EQ(counter.allocations(), 0u) << fs;
        EXPECT_EQ(last, 0.0f) << fs;
        // The splice count is read after reset(), so this holds only while reset() leaves the
        // counter standing.
        EXPECT_GT(s.voice(0).splices, 0u) << fs;
    }
}

}  // namespace
