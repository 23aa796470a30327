/*
 * Drives a stereo tremolo state frame by frame and checks its LFO rate, the glide that hides
 * transport jumps, the smoothing of the LFO values, the lightening after a pick and the resulting
 * gain. A state is built from an array of kernel values, in which a division index has already
 * become beats per cycle, and process_frame then advances it at a given tempo. A position passed
 * to set_transport is consumed by the next process_frame, so a test must run one frame before it
 * looks for the effect. Between frames, phase() belongs to the frame still to come, while lfo()
 * holds the values of the last one.
 */
#include "fx/modulation/harmonic_tremolo.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>

#include "../kernel_values.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::HarmonicTremoloState;
using tv::fx::NodeKindId;
using H = HarmonicTremoloState;
using Values = std::array<double, HarmonicTremoloState::parameter_count>;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Defaults with slot 4 holding beats per cycle.
Values defaults(double beats = 0.0) {
    // The slot is overwritten with beats, so the result is already in kernel form and goes to the
    // state without tremolo_kernel_values. Zero beats means free time: the phase advances at its
    // own rate and ignores the tempo.
    Values v = tv::test::default_values<17>(NodeKindId::HarmonicTremolo);
    v[H::kBeatsPerCycle] = beats;
    return v;
}

// Stricter than == for zeros, since it tells -0.0f from 0.0f.
bool same_bits(float a, float b) { return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b); }

TEST(HarmonicTremolo, DivisionIndexBecomesBeatsPerCycle) {
    // Index 0 is free time. Index 3 gives 2/3 beat per cycle, so at 120 beats per minute one cycle
    // lasts 1/3 s.
    const double expected[] = {0.0, 1.0, 0.75, 2.0 / 3.0, 0.5, 0.375, 1.0 / 3.0, 0.25};
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(tv::fx::tremolo_beats_per_cycle(i), expected[i]) << i;
    // Negative and NaN indices fall back to free time, whereas 8, one past the last division, must
    // end the process.
    EXPECT_EQ(tv::fx::tremolo_beats_per_cycle(-3.0), 0.0);
    EXPECT_EQ(tv::fx::tremolo_beats_per_cycle(kNaN), 0.0);
    Values v = defaults();
    // Here the slot still holds a division index, not beats: index 4 must come out as 0.5 beats
    // while the rate slot passes through unchanged.
    v[H::kBeatsPerCycle] = 4.0;
    const auto kernel = tv::fx::tremolo_kernel_values(v);
    EXPECT_EQ(kernel[H::kBeatsPerCycle], 0.5);
    EXPECT_EQ(kernel[H::kRateHz], v[H::kRateHz]);
    EXPECT_DEATH(tv::fx::tremolo_beats_per_cycle(8.0), "");
}

TEST(HarmonicTremolo, RatesFromDivisionsAndTempoClamps) {
    struct Case {
        double beats;
        double tempo;
        double cycles_per_second;
    };
    // The synced rate is tempo / 60 / beats, so 120 with 0.5 beats gives 4 cycles per second. A
    // tempo of 600 gives 8 instead of 10, and 5 acts like 20, so both ends are limited. With 0
    // beats the tempo drops out and the rate is 3.2.
    for (const Case c : {Case{0.5, 120.0, 4.0}, Case{1.0, 600.0, 8.0}, Case{1.0, 5.0, 20.0 / 60.0},
                         Case{0.0, 120.0, 3.2}, Case{0.25, 90.0, 6.0}}) {
        HarmonicTremoloState t(defaults(c.beats), 48000.0f);
        for (int n = 0; n < 1000; ++n) t.process_frame(0.0f, 0.0f, c.tempo);
        // The phase counts cycles: 1000 frames at 4 cycles per second and 48000 Hz make 0.0833.
        EXPECT_NEAR(t.phase(), std::fmod(1000.0 * c.cycles_per_second / 48000.0, 1.0), 1e-12) << c.beats;
    }
}

TEST(HarmonicTremolo, GlideLengthIsEightMilliseconds) {
    struct Case {
        float fs;
        std::uint64_t frames;
    };
    // The length is 0.008 * fs in whole frames: 44100 Hz gives 352.8, hence 353.
    for (const Case c : {Case{48000.0f, 384}, Case{44100.0f, 353}, Case{8000.0f, 64}, Case{384000.0f, 3072}}) {
        HarmonicTremoloState t(defaults(1.0), c.fs);
        EXPECT_EQ(t.glide_length(), c.frames) << c.fs;
    }
}

// The free-running phase after some frames at 1 beat per cycle is also the
// transport position in beats that matches it.
TEST(HarmonicTremolo, TransportWithinThresholdCausesNoCrossfade) {
    // Offsets are in beats, which equal cycles at 1 beat per cycle. Differences this small count
    // as agreement with the running phase; 2e-7 below is already a jump.
    for (double offset : {0.0, 0.5e-7, -0.9e-7}) {
        HarmonicTremoloState t(defaults(1.0), 48000.0f);
        for (int n = 0; n < 100; ++n) t.process_frame(0.1f, 0.1f, 120.0);
        t.set_transport(true, t.phase() + offset);
        t.process_frame(0.1f, 0.1f, 120.0);
        EXPECT_FALSE(t.transport_pending());
        EXPECT_EQ(t.glide_left(), 0u) << offset;
    }
    HarmonicTremoloState t(defaults(1.0), 48000.0f);
    for (int n = 0; n < 100; ++n) t.process_frame(0.1f, 0.1f, 120.0);
    t.set_transport(true, t.phase() + 2e-7);
    t.process_frame(0.1f, 0.1f, 120.0);
    // The frame that finds the jump uses up the first glide step, so 383 of 384 remain.
    EXPECT_EQ(t.glide_left(), t.glide_length() - 1);
}

TEST(HarmonicTremolo, JumpGlidesFromOldValuesWithSmoothstep) {
    // `jumped` runs free, then locks to 2.3 beats (0.3 cycles at 1 beat per
    // cycle); `locked` locks there on its first frame, which is no jump.
    HarmonicTremoloState jumped(defaults(1.0), 48000.0f);
    HarmonicTremoloState locked(defaults(1.0), 48000.0f);
    for (int n = 0; n < 50; ++n) jumped.process_frame(0.0f, 0.0f, 120.0);
    // Must be read before the jump frame runs, because the glide starts from the values of the
    // last frame played.
    const auto old = jumped.lfo();
    jumped.set_transport(true, 2.3);
    locked.set_transport(true, 2.3);
    jumped.process_frame(0.0f, 0.0f, 120.0);
    locked.process_frame(0.0f, 0.0f, 120.0);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(jumped.lfo()[i], old[i], 1e-15);  // the jump frame starts at the old values
    EXPECT_EQ(locked.glide_left(), 0u);
    std::array<double, 4> delta{};
    for (int i = 0; i < 4; ++i) delta[i] = old[i] - locked.lfo()[i];

    const std::uint64_t length = jumped.glide_length();
    for (std::uint64_t k = 1; k <= length; ++k) {
        jumped.process_frame(0.0f, 0.0f, 120.0);
        locked.process_frame(0.0f, 0.0f, 120.0);
        // h is the share of the glide still to go. Halfway, at k = 192 of 384, h is 0.5 and w is 2
        // * 0.25 = 0.5. At the last k both are exactly 0, which is why the final comparison can
        // demand equality.
        const double h = static_cast<double>(length - k) / static_cast<double>(length);
        const double w = (3.0 - 2.0 * h) * h * h;
        // The shifted curve could leave the LFO range, for instance 0.9 plus a remaining 0.4, so
        // the expected value is clamped to -1 and 1.
        for (int i = 0; i < 4; ++i) {
            // The delta is taken at the jump; the unglided curve moves on.
            const double expected = std::clamp(locked.lfo()[i] + delta[i] * w, -1.0, 1.0);
            ASSERT_NEAR(jumped.lfo()[i], expected, 1e-12) << k << " " << i;
        }
    }
    EXPECT_EQ(jumped.glide_left(), 0u);
    EXPECT_EQ(jumped.lfo(), locked.lfo());
}

TEST(HarmonicTremolo, TransportIgnoredInFreeTimeAndConsumedOnce) {
    HarmonicTremoloState t(defaults(0.0), 48000.0f);
    t.process_frame(0.0f, 0.0f, 120.0);
    const double before = t.phase();
    // With 0 beats per cycle the position has nothing to lock to. The next frame must still clear
    // it, so that it cannot cause a late jump once the tempo sync is turned on.
    t.set_transport(true, 0.77);
    t.process_frame(0.0f, 0.0f, 120.0);
    EXPECT_FALSE(t.transport_pending());
    EXPECT_NEAR(t.phase(), before + 3.2 / 48000.0, 1e-15);
    EXPECT_EQ(t.glide_left(), 0u);
}

TEST(HarmonicTremolo, OpticalSmootherCoefficients) {
    Values v = defaults();
    // A time of 0 gives coefficients of exactly 1: each smoothing step lands on its target, so
    // optical() equals lfo() without rounding.
    v[H::kOpticalMs] = 0.0;
    HarmonicTremoloState t(v, 48000.0f);
    EXPECT_EQ(t.rise_coeff(), 1.0);
    EXPECT_EQ(t.fall_coeff(), 1.0);
    for (int n = 0; n < 500; ++n) {
        t.process_frame(0.2f, 0.2f, 120.0);
        ASSERT_EQ(t.optical(), t.lfo());
    }
    v[H::kOpticalMs] = 10.0;
    // New parameters must recompute both coefficients on a running state: 1 - exp(-1/480), about
    // 0.0021, for rising and 1 - exp(-1/1128), about 0.0009, for falling.
    t.apply_params(v);
    // Falling takes 2.35 times the rising time constant.
    EXPECT_NEAR(t.rise_coeff(), 1.0 - std::exp(-1000.0 / (10.0 * 48000.0)), 1e-9);
    EXPECT_NEAR(t.fall_coeff(), 1.0 - std::exp(-1000.0 / (23.5 * 48000.0)), 1e-9);
}

TEST(HarmonicTremolo, NeutralSettingsReturnInputExactly) {
    Values mix0 = defaults();
    mix0[H::kMix] = 0.0;
    Values flat = defaults();
    flat[H::kLowDepth] = 0.0;
    flat[H::kHighDepth] = 0.0;
    // Comparing bits rules out a path that splits the signal into bands and adds them up again,
    // since rounding there would show.
    for (const Values& v : {mix0, flat}) {
        HarmonicTremoloState t(v, 48000.0f);
        std::mt19937 rng(2);
        for (int n = 0; n < 5000; ++n) {
            const float l = tv::test::noise(rng);
            const float r = tv::test::noise(rng, 0.1f);
            const auto out = t.process_frame(l, r, 120.0);
            ASSERT_TRUE(same_bits(out[0], l) && same_bits(out[1], r)) << n;
        }
    }
}

// On a constant input the whole signal sits in the low band, so the output
// over the input is the low band's gain, which the screen's curve gives.
TEST(HarmonicTremolo, LowBandGainFollowsTheScreenCurve) {
    Values v = defaults();
    // Smoothing lag and pick protection would both pull the gain away from the plain curve, so
    // they are switched off.
    v[H::kOpticalMs] = 0.0;
    v[H::kPickProtection] = 0.0;
    v[H::kSymmetry] = 0.3;
    v[H::kShape] = 0.6;
    v[H::kLowDepth] = 0.9;
    HarmonicTremoloState t(v, 48000.0f);
    for (int n = 0; n < 48000; ++n) {
        // Read before process_frame, which advances the phase; read afterwards, it would belong to
        // the next frame.
        const double p = t.phase();
        const auto out = t.process_frame(0.5f, 0.5f, 120.0);
        if (n < 4800) continue;  // band splitter settling
        const double expected = tv::fx::lfo_gain_at_phase(p, 0.9, 0.3, 0.6);
        ASSERT_NEAR(out[0] / 0.5, expected, 1e-5) << n;
    }
}

TEST(HarmonicTremolo, PickLightensModulationThenRecovers) {
    // Remaining reduction 100 ms after a pick, by recovery time.
    auto after_pick = [](double recovery_ms, double& at_pick) {
        Values v = defaults();
        v[H::kPickProtection] = 0.6;
        v[H::kPickRecoveryMs] = recovery_ms;
        HarmonicTremoloState t(v, 48000.0f);
        for (int n = 0; n < 4800; ++n) t.process_frame(0.0f, 0.0f, 120.0);
        EXPECT_EQ(t.pick_reduction(), 0.0);
        // The channels have opposite signs, so a detector that simply summed them would miss this
        // pick.
        t.process_frame(0.9f, -0.9f, 120.0);
        at_pick = t.pick_reduction();
        for (int n = 0; n < 4800; ++n) t.process_frame(0.0f, 0.0f, 120.0);
        return t.pick_reduction();
    };
    double fast_peak = 0.0;
    double slow_peak = 0.0;
    const double fast = after_pick(20.0, fast_peak);
    const double slow = after_pick(320.0, slow_peak);
    // Peak far above 1.28 x the slow envelope: reduction near 1, so q near 0.4.
    EXPECT_GT(fast_peak, 0.95);
    // The recovery time shapes only the decay, so the peak must not depend on it.
    EXPECT_DOUBLE_EQ(fast_peak, slow_peak);
    // After 100 ms the short recovery is nearly done, the long one barely begun.
    EXPECT_LT(fast, 0.02);
    // The long recovery keeps about exp(-100 / 320) = 0.73 of its peak; the short one keeps
    // exp(-100 / 20), about 0.007.
    EXPECT_GT(slow, 0.6);
    EXPECT_LT(slow, slow_peak * std::exp(-100.0 / 320.0) + 0.05);
}

TEST(HarmonicTremolo, LfoGainAtPhase) {
    for (double depth : {0.0, 0.3, 1.0}) {
        // The gain is 1 at phase 0 and falls to 1 - depth where the phase equals the symmetry,
        // whatever the shape: depth 0.3 gives 0.7 there.
        EXPECT_DOUBLE_EQ(tv::fx::lfo_gain_at_phase(0.0, depth, 0.5, 0.18), 1.0);
        EXPECT_NEAR(tv::fx::lfo_gain_at_phase(0.3, depth, 0.3, 0.7), 1.0 - depth, 1e-12);
        EXPECT_NEAR(tv::fx::lfo_gain_at_phase(-0.7, depth, 0.3, 0.0), 1.0 - depth, 1e-12);  // wraps to 0.3
    }
    EXPECT_NEAR(tv::fx::lfo_gain_at_phase(0.85, 2.0, 0.95, 0.0), 0.0, 1e-12);  // depth 1, symmetry 0.85
    const double inf = std::numeric_limits<double>::infinity();
    // A non-finite argument yields a gain of 1. An infinite depth is therefore not clamped to 1 as
    // the finite 2.0 above is.
    EXPECT_EQ(tv::fx::lfo_gain_at_phase(kNaN, 1.0, 0.5, 0.0), 1.0);
    EXPECT_EQ(tv::fx::lfo_gain_at_phase(0.5, inf, 0.5, 0.0), 1.0);
    EXPECT_EQ(tv::fx::lfo_gain_at_phase(0.5, 1.0, kNaN, 0.0), 1.0);
    EXPECT_EQ(tv::fx::lfo_gain_at_phase(0.5, 1.0, 0.5, -inf), 1.0);
}

TEST(HarmonicTremolo, ResetRestartsAndNothingAllocates) {
    std::mt19937 rng(9);
    HarmonicTremoloState used(defaults(0.5), 96000.0f);
    {
        tv::test::AllocationCounter counter;
        for (int n = 0; n < 3000; ++n) {
            const float x = tv::test::noise(rng);
            used.process_frame(x, x, 100.0);
        }
        // This jump, from phase 0.104 to 0.2, leaves a glide running, so reset has to clear that
        // too before the state can match a fresh one.
        used.set_transport(true, 1.1);
        used.process_frame(0.0f, 0.0f, 100.0);
        used.apply_params(defaults(0.25));
        used.reset();
        EXPECT_EQ(counter.allocations(), 0u);
    }
    HarmonicTremoloState fresh(defaults(0.25), 96000.0f);
    for (int n = 0; n < 2000; ++n) {
        const float x = tv::test::noise(rng);
        ASSERT_EQ(used.process_frame(x, -x, 100.0), fresh.process_frame(x, -x, 100.0)) << n;
    }
}

TEST(HarmonicTremolo, ExtremeParametersStayFinite) {
    std::mt19937 rng(4);
    for (float fs : {8000.0f, 384000.0f}) {
        for (int round = 0; round < 12; ++round) {
            // The extreme values hold a division index, so they need the conversion to beats
            // before they reach the state.
            auto v = tv::fx::tremolo_kernel_values(tv::test::extreme_values<17>(NodeKindId::HarmonicTremolo, fs, rng));
            HarmonicTremoloState t(v, fs);
            for (int n = 0; n < 4000; ++n) {
                // At 384000 Hz a glide lasts 3072 frames, so in synced rounds a new position can
                // arrive while the previous glide is still running.
                if (n % 700 == 0) t.set_transport(true, 0.37 * n);
                const float x = tv::test::noise(rng);
                const auto out = t.process_frame(x, -x, round % 2 ? 1000.0 : 1.0);
                ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
            }
        }
    }
}

}  // namespace
