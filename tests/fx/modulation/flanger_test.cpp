/*
 * Tests a stereo flanger built from two delay rings, a sweeping read position and a low-passed
 * feedback path. A separate layout function sizes the rings for a sample rate, and the state is
 * then built from that layout and an array of eight parameters. Delay limits are read straight
 * from the state, while impulses, noise bursts and paired instances check the sound. Many
 * comparisons are exact because the paths in question should do no rounding of their own.
 */
#include "fx/modulation/flanger.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "../kernel_values.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::FlangerState;
using tv::fx::NodeKindId;
using F = FlangerState;
using Values = std::array<double, FlangerState::parameter_count>;

// The count of 8 has to equal parameter_count, otherwise the returned array does not convert to
// Values and the code does not compile.
Values defaults() { return tv::test::default_values<8>(NodeKindId::Flanger); }

FlangerState make(const Values& v, double fs) {
    auto layout = tv::fx::flanger_history_layout(fs);
    EXPECT_TRUE(layout);
    return FlangerState(*layout, v);
}

// The length is 20 ms in samples plus 3: 960 + 3 = 963 at 48 kHz and 160 + 3 = 163 at 8 kHz. Two
// rings of 4-byte floats give the 8 bytes per sample.
TEST(Flanger, HistoriesHoldTwentyMilliseconds) {
    for (auto [fs, length] : {std::pair{48000.0, std::size_t{963}}, std::pair{8000.0, std::size_t{163}},
                              std::pair{384000.0, std::size_t{7683}}}) {
        auto layout = tv::fx::flanger_history_layout(fs);
        ASSERT_TRUE(layout);
        EXPECT_EQ(layout->count, 2u);
        EXPECT_EQ(layout->lengths[0], length);
        EXPECT_EQ(layout->lengths[1], length);
        EXPECT_EQ(layout->storage.bytes, 8 * length);
        EXPECT_EQ(layout->storage.allocations, 2u);
    }
}

// The delay is a whole number of samples, so interpolation has to return the stored impulse
// unchanged. The fast sweep rate is there to show that it has no influence at depth 0, and full
// mix keeps the dry impulse out of frame 0.
TEST(Flanger, DepthZeroReadsExactlyAtTheBaseDelay) {
    Values v = defaults();
    v[F::kBaseDelayMs] = 4.0;  // 192 samples at 48 kHz
    v[F::kDepthMs] = 0.0;
    v[F::kFeedback] = 0.0;
    v[F::kMix] = 1.0;
    v[F::kRateHz] = 8.0;
    FlangerState fl = make(v, 48000.0);
    for (int n = 0; n < 600; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        const auto out = fl.process_frame(x, x);
        const float expected = n == 192 ? 1.0f : 0.0f;
        ASSERT_EQ(out[0], expected) << n;
        ASSERT_EQ(out[1], expected) << n;
    }
}

TEST(Flanger, SwingKeepsTheDelayAtTwoSamples) {
    Values v = defaults();
    v[F::kBaseDelayMs] = 0.4;  // 3.2 samples at 8 kHz
    v[F::kDepthMs] = 8.0;
    FlangerState fl = make(v, 8000.0);
    EXPECT_NEAR(fl.delay_samples(1.0), 4.4, 1e-12);
    EXPECT_NEAR(fl.delay_samples(-1.0), 2.0, 1e-12);
    v[F::kDepthMs] = std::numeric_limits<double>::quiet_NaN();
    fl.apply_params(v);
    EXPECT_NEAR(fl.delay_samples(-1.0), 2.0, 1e-12);
}

TEST(Flanger, InvertNegatesTheWetSignalOnly) {
    Values v = defaults();
    v[F::kFeedback] = 0.9;
    v[F::kMix] = 1.0;
    Values inv = v;
    inv[F::kInvertWet] = 1.0;
    FlangerState plain = make(v, 48000.0);
    FlangerState inverted = make(inv, 48000.0);
    std::mt19937 rng(8);
    double energy = 0.0;
    // A recirculating tail that is merely negated: the feedback path keeps its sign.
    for (int n = 0; n < 20000; ++n) {
        const float x = n < 200 ? tv::test::noise(rng) : 0.0f;
        const auto a = plain.process_frame(x, x);
        const auto b = inverted.process_frame(x, x);
        ASSERT_EQ(b[0], -a[0]) << n;
        ASSERT_EQ(b[1], -a[1]) << n;
        // The burst ends at frame 200, so energy measured after frame 2000 can only come from the
        // feedback loop. Without this check two silent outputs would pass the comparison above.
        if (n > 2000) energy += static_cast<double>(a[0]) * a[0];
    }
    EXPECT_GT(energy, 1e-3);  // the tail is still there well after the burst
    EXPECT_EQ(plain.feedback_state(), inverted.feedback_state());
}

TEST(Flanger, DryWetZeroPassesAndLowpassOnlyOnChange) {
    Values v = defaults();
    v[F::kMix] = 0.0;
    FlangerState fl = make(v, 48000.0);
    const float coeff = fl.lowpass_coeff();
    EXPECT_GT(coeff, 0.0f);
    EXPECT_LT(coeff, 1.0f);
    std::mt19937 rng(1);
    for (int n = 0; n < 1000; ++n) {
        const float x = tv::test::noise(rng);
        ASSERT_EQ(fl.process_frame(x, 0.5f * x), (std::array<float, 2>{x, 0.5f * x}));
    }
    fl.apply_params(v);
    // Applying identical values must leave the coefficient exactly as it was.
    EXPECT_EQ(fl.lowpass_coeff(), coeff);
    // The feedback one-pole c / (1 - (1 - c) / z) is 3 dB down at its frequency.
    for (double f : {200.0, 7000.0, 21600.0}) {
        v[F::kLowpassHz] = f;
        fl.apply_params(v);
        const double c = fl.lowpass_coeff();
        const std::complex<double> z = std::polar(1.0, 2.0 * std::numbers::pi * f / 48000.0);
        // At zero frequency the filter gain is c / (1 - (1 - c)) = 1, so the magnitude can be
        // compared with sqrt(0.5) without normalising. The highest probe, 21600 Hz, is 0.45 of the
        // sample rate.
        EXPECT_NEAR(std::abs(c / (1.0 - (1.0 - c) / z)), std::sqrt(0.5), 1e-6) << f;
    }
}

TEST(Flanger, ResetMatchesFreshStateAndNothingAllocates) {
    Values v = defaults();
    FlangerState used = make(v, 44100.0);
    std::mt19937 rng(12);
    {
        // The inner scope ends the counting before the second flanger is built, whose rings do
        // allocate.
        tv::test::AllocationCounter counter;
        for (int n = 0; n < 5000; ++n) {
            const float x = tv::test::noise(rng);
            used.process_frame(x, -x);
        }
        used.reset();
        EXPECT_EQ(counter.allocations(), 0u);
    }
    EXPECT_EQ(used.left_history().nonzero(), 0u);
    FlangerState fresh = make(v, 44100.0);
    for (int n = 0; n < 3000; ++n) {
        const float x = tv::test::noise(rng);
        // Exact equality after 5000 frames of use means that reset also has to restore the sweep
        // phase and the feedback state, not just the rings.
        ASSERT_EQ(used.process_frame(x, x), fresh.process_frame(x, x)) << n;
    }
}

// Reads stay inside the 20 ms rings at every corner of the domains (the
// address sanitizer build checks the indices).
TEST(Flanger, ExtremeParametersStayInsideTheHistories) {
    std::mt19937 rng(6);
    for (double fs : {8000.0, 384000.0}) {
        for (int round = 0; round < 16; ++round) {
            auto v = tv::test::extreme_values<8>(NodeKindId::Flanger, static_cast<float>(fs), rng);
            // Random corners might miss the worst pair, so the first round forces it: 12 + 8 = 20
            // ms is 160 samples at 8 kHz, against a limit of 163 - 2 = 161.
            if (round == 0) {
                v[F::kBaseDelayMs] = 12.0;
                v[F::kDepthMs] = 8.0;
            }
            FlangerState fl = make(v, fs);
            const double top = static_cast<double>(fl.left_history().length()) - 2.0;
            EXPECT_LE(fl.delay_samples(1.0), top);
            // The small allowance covers rounding in the computed swing when the lower limit of 2
            // samples is reached.
            EXPECT_GE(fl.delay_samples(-1.0), 2.0 - 1e-9);
            for (int n = 0; n < 20000; ++n) {
                const float x = tv::test::noise(rng);
                const auto out = fl.process_frame(x, -x);
                ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
            }
        }
    }
}

}  // namespace
