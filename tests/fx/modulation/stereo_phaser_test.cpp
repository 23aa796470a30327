/*
 * Compares a stereo phaser with closed-form results: sweep limits, the steady-state response of
 * its allpass stages, the fade between stage taps and the LFO rate. The sweep range is a free
 * function that returns low, centre and high frequency for each channel, or an error, and is
 * tested on its own. The remaining tests build a state from a control array and a rate, push
 * frames through it and read back weights, coefficients or filter memories. Several rely on two
 * states fed alike staying exactly equal.
 */
#include "fx/modulation/stereo_phaser.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <random>
#include <vector>

#include "../kernel_values.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::NodeKindId;
using tv::fx::StereoPhaserState;
using S = StereoPhaserState;
using Values = std::array<double, StereoPhaserState::parameter_count>;

constexpr double kPi = std::numbers::pi;

Values defaults() { return tv::test::default_values<16>(NodeKindId::StereoPhaser); }

// Coefficient of a first-order allpass that turns the phase by 90 degrees at f. It needs f below
// fs / 2, where the tangent blows up; at f = fs / 4 the tangent is 1 and the coefficient 0, and at
// 1000 Hz and 48 kHz it is about -0.877.
double allpass_coeff(double f, double fs) {
    const double t = std::tan(kPi * f / fs);
    return (t - 1.0) / (t + 1.0);
}

TEST(PhaserSweepRange, WorkedValuesAtDepthZeroAndOne) {
    auto flat = tv::fx::phaser_sweep_range(48000.0f, 870.0, 0.0, 0.0);
    ASSERT_TRUE(flat);
    for (const auto& ch : *flat) {
        for (double f : ch) EXPECT_DOUBLE_EQ(f, 870.0);
    }
    auto full = tv::fx::phaser_sweep_range(48000.0f, 870.0, 1.0, 0.0);
    ASSERT_TRUE(full);
    for (const auto& ch : *full) {
        // Full depth reaches 2.5 octaves each way, a factor of 5.657: 870 / 5.657 = 153.8 and 870
        // x 5.657 = 4921.5.
        EXPECT_NEAR(ch[0], 153.8, 0.05);
        EXPECT_DOUBLE_EQ(ch[1], 870.0);
        EXPECT_NEAR(ch[2], 4921.5, 0.05);
        EXPECT_DOUBLE_EQ(ch[0], 870.0 * std::pow(2.0, -2.5));
        EXPECT_DOUBLE_EQ(ch[2], 870.0 * std::pow(2.0, 2.5));
    }
}

TEST(PhaserSweepRange, OffsetSplitsChannelsAndBoundsHold) {
    // 12 semitones apart: left half an octave down, right half an octave up.
    auto split = tv::fx::phaser_sweep_range(48000.0f, 1000.0, 0.0, 12.0);
    ASSERT_TRUE(split);
    EXPECT_NEAR((*split)[0][1], 1000.0 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR((*split)[1][1], 1000.0 * std::sqrt(2.0), 1e-9);

    // Out-of-range arguments are clamped: the centre to 0.45 fs at 8 kHz, the
    // depth to 1, the offset to 12; frequencies stay within 25 Hz .. 0.45 fs.
    auto clamped = tv::fx::phaser_sweep_range(8000.0f, 6000.0, 3.0, 40.0);
    ASSERT_TRUE(clamped);
    // The right channel's upper end would be 3600 x 2^0.5 x 2^2.5 = 28800 Hz, so it is cut back to
    // 3600. The left low end, 3600 / 8 = 450 Hz, lies inside the bounds and is not cut.
    EXPECT_DOUBLE_EQ((*clamped)[1][2], 3600.0);
    EXPECT_NEAR((*clamped)[0][1], 3600.0 / std::sqrt(2.0), 1e-9);
    EXPECT_NEAR((*clamped)[0][0], 3600.0 * std::pow(2.0, -0.5 - 2.5), 1e-9);
    auto low = tv::fx::phaser_sweep_range(48000.0f, 80.0, 1.0, 0.0);
    ASSERT_TRUE(low);
    // Unclamped this would be 80 / 5.657 = 14.1 Hz.
    EXPECT_DOUBLE_EQ((*low)[0][0], 25.0);
}

TEST(PhaserSweepRange, NonFiniteArgumentIsTheParameterError) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each case spoils a different argument with a different non-finite value, so a check that
    // skips one argument or one kind would show up.
    for (auto [c, d, s] : {std::array{nan, 0.5, 0.0}, std::array{870.0, inf, 0.0}, std::array{870.0, 0.5, -inf}}) {
        auto r = tv::fx::phaser_sweep_range(48000.0f, c, d, s);
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().text(), "non-finite physical effect parameter");
    }
}

TEST(StereoPhaser, StageChangeFadesWithThreeAndHalfMsTimeConstant) {
    Values v = defaults();  // "Stages" 1: the 6-stage tap
    StereoPhaserState ph(v, 48000.0f);
    ph.process_frame(0.1f, 0.1f, 120.0);
    // The first frame already carries full weight on the selected tap: the starting choice is not
    // faded in, only later changes are.
    EXPECT_EQ(ph.tap_weights(), (std::array<double, 4>{0.0, 1.0, 0.0, 0.0}));

    v[S::kStages] = 3.0;
    ph.apply_params(v);
    // The per-frame step is 1 - exp(-1/168), about 0.0059. The remainder shrinks by exp(-1/168) a
    // frame and falls below 1e-5 after 11.513 x 168 = 1934.2 frames, so snap_frame is 1935. The
    // checks below leave one frame either side for rounding.
    const double c = -std::expm1(-1000.0 / (3.5 * 48000.0));
    // Frames until the selected weight passes 0.99999 and the weights snap.
    const int snap_frame = static_cast<int>(std::ceil(std::log(1e-5) / std::log(1.0 - c)));
    for (int n = 1; n <= snap_frame + 2; ++n) {
        ph.process_frame(0.1f, 0.1f, 120.0);
        const auto& w = ph.tap_weights();
        if (n == 168) {  // 3.5 ms: one time constant
            EXPECT_NEAR(w[3], 1.0 - std::exp(-1.0), 2e-3);
            EXPECT_NEAR(w[1], std::exp(-1.0), 2e-3);
        }
        if (n < snap_frame - 1) EXPECT_LT(w[3], 1.0) << n;
        if (n > snap_frame + 1) {
            EXPECT_EQ(w, (std::array<double, 4>{0.0, 0.0, 0.0, 1.0})) << n;
        }
    }
}

TEST(StereoPhaser, DryWetZeroReturnsInputBitForBit) {
    for (double bass : {0.0, 300.0}) {
        Values v = defaults();
        v[S::kMix] = 0.0;
        v[S::kBassHz] = bass;
        v[S::kRegeneration] = 0.88;
        StereoPhaserState ph(v, 44100.0f);
        std::mt19937 rng(7);
        for (int n = 0; n < 4000; ++n) {
            const float l = tv::test::noise(rng);
            const float r = tv::test::noise(rng);
            const auto out = ph.process_frame(l, r, 120.0);
            // Bit patterns are compared because a float comparison would let -0 pass for +0.
            // Strong regeneration and the bass filter are active, so any leak from the wet path
            // would show.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(l));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1]), std::bit_cast<std::uint32_t>(r));
        }
    }
}

// Four stages fixed at the centre frequency and mixed half and half: the
// steady-state gain of a sine matches |1 + H(w)^4| / 2 of the first-order
// allpass H(z) = (a + 1/z) / (1 + a/z), evaluated directly.
TEST(StereoPhaser, FixedSweepMatchesAllpassTransferFunction) {
    const double fs = 48000.0;
    Values v = defaults();
    v[S::kDepth] = 0.0;
    v[S::kRegeneration] = 0.0;
    v[S::kMix] = 0.5;
    v[S::kStages] = 0.0;
    v[S::kSpreadOctaves] = 0.0;
    v[S::kStereoOffsetSemitones] = 0.0;
    v[S::kCenterHz] = 1000.0;
    const double a = allpass_coeff(1000.0, fs);
    for (double f : {200.0, 414.0, 1000.0, 2400.0, 9000.0}) {
        StereoPhaserState ph(v, static_cast<float>(fs));
        const int settle = 4800;
        const int measure = 48000;
        std::complex<double> acc_in = 0.0;
        std::complex<double> acc_out = 0.0;
        for (int n = 0; n < settle + measure; ++n) {
            const double x = 0.25 * std::sin(2.0 * kPi * f * n / fs);
            const auto out = ph.process_frame(static_cast<float>(x), static_cast<float>(x), 120.0);
            // After 0.1 s of settling, exactly one second is measured. The test frequencies are
            // whole numbers of hertz, so whole cycles fit and the correlation with e isolates the
            // tone.
            if (n >= settle) {
                const std::complex<double> e = std::polar(1.0, -2.0 * kPi * f * n / fs);
                // The input is rounded to float as the phaser received it, so rounding does not
                // enter the ratio.
                acc_in += static_cast<double>(static_cast<float>(x)) * e;
                acc_out += static_cast<double>(out[0]) * e;
            }
        }
        const std::complex<double> z = std::polar(1.0, 2.0 * kPi * f / fs);
        const std::complex<double> h = (a + 1.0 / z) / (1.0 + a / z);
        // At 1000 Hz each stage turns the phase by 90 degrees, four make a full turn and the gain
        // is 1. Near 414 and 2400 Hz the four stages add up to an odd number of half turns, so the
        // expected gain is close to 0.
        const double expected = std::abs(1.0 + std::pow(h, 4)) / 2.0;
        EXPECT_NEAR(std::abs(acc_out) / std::abs(acc_in), expected, 2e-3) << f;
    }
}

TEST(StereoPhaser, TempoSyncedRates) {
    struct Case {
        double beats;
        double tempo;
        double rate_hz;
    };
    // A cycle of 0.01 beats counts as 0.125, the shortest allowed, so 2 / 0.125 = 16 Hz. At 600
    // BPM the same length would give 80 Hz and is capped at 40. Zero beats select the free rate of
    // 0.45 Hz.
    for (const Case c : {Case{1.0, 120.0, 2.0}, Case{0.01, 120.0, 16.0}, Case{0.125, 600.0, 40.0},
                         Case{0.0, 600.0, 0.45}}) {
        Values v = defaults();
        v[S::kCycleBeats] = c.beats;
        StereoPhaserState ph(v, 48000.0f);
        for (int n = 0; n < 1000; ++n) ph.process_frame(0.0f, 0.0f, c.tempo);
        EXPECT_NEAR(ph.lfo_phase(), std::fmod(1000.0 * c.rate_hz / 48000.0, 1.0), 1e-12) << c.beats;
    }
}

// With the envelope blend at +-1 the sweep sits at centre * 2^-+2.5 on a silent
// input; frequencies beyond 25 Hz and 0.45 fs are held there.
TEST(StereoPhaser, StageFrequenciesHeldInsideBounds) {
    struct Case {
        float fs;
        double centre;
        double blend;
        double held_hz;
    };
    // The unbounded values would be 80 / 5.657 = 14.1 Hz and 3600 x 5.657 = 20365 Hz.
    for (const Case c : {Case{48000.0f, 80.0, 1.0, 25.0}, Case{8000.0f, 3600.0, -1.0, 3600.0}}) {
        Values v = defaults();
        v[S::kCenterHz] = c.centre;
        v[S::kDepth] = 1.0;
        v[S::kEnvelopeBlend] = c.blend;
        v[S::kSpreadOctaves] = 0.0;
        v[S::kStereoOffsetSemitones] = 0.0;
        StereoPhaserState ph(v, c.fs);
        ph.process_frame(0.0f, 0.0f, 120.0);
        const double a = allpass_coeff(c.held_hz, c.fs);
        for (const auto* ch : {&ph.left(), &ph.right()}) {
            for (const auto& st : ch->stages) EXPECT_DOUBLE_EQ(st.coeff, a);
        }
    }
}

TEST(StereoPhaser, BassProtectionOffClearsItsStates) {
    Values on = defaults();
    on[S::kBassHz] = 400.0;
    Values off = defaults();
    StereoPhaserState with(on, 48000.0f);
    StereoPhaserState plain(off, 48000.0f);
    std::mt19937 rng(3);
    for (int n = 0; n < 2000; ++n) {
        const float x = tv::test::noise(rng);
        with.process_frame(x, x, 120.0);
        plain.process_frame(x, x, 120.0);
    }
    // Without this check the zeros expected below could also come from a filter that never ran.
    EXPECT_NE(with.left().bass_low1, 0.0f);
    with.apply_params(off);
    EXPECT_EQ(with.bass_coeff(), 0.0f);
    EXPECT_EQ(with.left().bass_low1, 0.0f);
    EXPECT_EQ(with.right().bass_low2, 0.0f);
    // The allpass path never depended on the bass states: both now mix alike.
    for (int n = 0; n < 500; ++n) {
        const float x = tv::test::noise(rng);
        EXPECT_EQ(with.process_frame(x, -x, 120.0), plain.process_frame(x, -x, 120.0));
    }
}

TEST(StereoPhaser, ResetMatchesFreshStateAndNothingAllocates) {
    Values v = defaults();
    v[S::kRegeneration] = -0.88;
    v[S::kBassHz] = 120.0;
    StereoPhaserState used(v, 96000.0f);
    std::mt19937 rng(11);
    std::vector<float> input(3000);
    for (float& x : input) x = tv::test::noise(rng);
    {
        tv::test::AllocationCounter counter;
        for (float x : input) used.process_frame(x, 0.5f * x, 140.0);
        v[S::kStages] = 2.0;
        used.apply_params(v);
        // The stage change has had no frame to fade in, so reset() must also move the tap weights
        // to the new choice; a leftover fade would make the output differ from the fresh state's.
        used.reset();
        EXPECT_EQ(counter.allocations(), 0u);
    }
    StereoPhaserState fresh(v, 96000.0f);
    for (float x : input) EXPECT_EQ(used.process_frame(x, -x, 140.0), fresh.process_frame(x, -x, 140.0));
}

TEST(StereoPhaser, ExtremeParametersStayFinite) {
    std::mt19937 rng(5);
    for (float fs : {8000.0f, 384000.0f}) {
        for (int round = 0; round < 12; ++round) {
            // The generator is shared by all rounds, so each draws further values from one
            // repeatable sequence.
            auto v = tv::test::extreme_values<16>(NodeKindId::StereoPhaser, fs, rng);
            StereoPhaserState ph(v, fs);
            for (int n = 0; n < 4000; ++n) {
                const float x = tv::test::noise(rng);
                const auto out = ph.process_frame(x, -x, 480.0);
                ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << fs << " " << round;
            }
        }
    }
}

}  // namespace
