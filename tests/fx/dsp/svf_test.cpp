/*
 * Checks the Svf filter from two sides: by reading its coefficient fields after construction, set
 * and set_bell, and by driving step with a cosine and measuring the gain through
 * test::sine_gain_db. The measured gains don't use the coefficient formulas, so they test those
 * formulas from outside. Filter state carries over from one step to the next, so the lambdas
 * capture the filter by reference and each measured case starts with a new one.
 */
#include "fx/dsp/svf.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <cmath>
#include <limits>

#include "sine_probe.hpp"

namespace tv::fx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// With cutoff 1000 and k 1, g = tan(pi * 1000 / 48000) = 0.0655, a1 = 1 / (1 + g * (g + k)) =
// 0.9347, a2 = g * a1 = 0.0613 and a3 = g * a2 = 0.0040.
TEST(Svf, WorkedCoefficientsAt48k) {
    const Svf f(48000.0f);
    EXPECT_EQ(f.sample_rate, 48000.0);
    EXPECT_EQ(f.cutoff, 1000.0);
    EXPECT_EQ(f.k, 1.0);
    EXPECT_EQ(f.g, 0.06554346281523822);
    EXPECT_EQ(f.a1, 0.934719727288912);
    EXPECT_EQ(f.a2, 0.06126476768823041);
    EXPECT_EQ(f.a3, 0.004015505022857738);
    EXPECT_EQ(f.ic1, 0.0);
    EXPECT_EQ(f.ic2, 0.0);
}

TEST(Svf, SampleRateFloor) {
    struct Case {
        float rate;
        double fs;
    };
    // A low finite rate is raised to 8000, but a non-finite one becomes 48000, so minus infinity
    // does not land on the floor.
    const Case cases[] = {
        {4000.0f, 8000.0},
        {1000000.0f, 1000000.0},
        {std::numeric_limits<float>::quiet_NaN(), 48000.0},
        {-std::numeric_limits<float>::infinity(), 48000.0},
    };
    for (const Case& c : cases) {
        const Svf f(c.rate);
        EXPECT_EQ(f.sample_rate, c.fs);
        EXPECT_EQ(f.cutoff, 1000.0);
    }
}

TEST(Svf, SetClampsAndDerivesOnlyOnChange) {
    struct Case {
        double cutoff_hz, q;
        double cutoff, k;
    };
    // k is 1 / Q after clamping: Q 100 is cut to 32 and Q 0.1 raised to 0.25. Cutoff 30000 comes
    // down to 21600, 0.45 of the rate. NaN takes the defaults 1000 and 1.
    const Case cases[] = {
        {2000.0, 100.0, 2000.0, 1.0 / 32.0},
        {10.0, 1.0, 20.0, 1.0},
        {30000.0, 0.1, 21600.0, 4.0},
        {kNaN, kNaN, 1000.0, 1.0},
        {500.0, 2.0, 500.0, 0.5},
    };
    for (const Case& c : cases) {
        Svf f(48000.0f);
        f.set(c.cutoff_hz, c.q);
        EXPECT_EQ(f.cutoff, c.cutoff) << c.cutoff_hz;
        EXPECT_EQ(f.k, c.k) << c.q;
        EXPECT_DOUBLE_EQ(f.g, std::tan(std::numbers::pi * c.cutoff / 48000.0));
        EXPECT_DOUBLE_EQ(f.a1, 1.0 / (1.0 + f.g * (f.g + f.k)));
    }

    Svf f(48000.0f);
    f.set(800.0, 0.7);
    f.step(0.5);
    const Svf before = f;
    f.g = 123.0;  // marker: an unchanged cutoff never recomputes g
    f.set(800.0, 0.7);
    // Deriving again from the marker would have dropped a1 to about 1 / (1 + 123 * 124.4) =
    // 0.00007.
    EXPECT_EQ(f.a1, before.a1);
    f.set(800.0, 3.0);
    EXPECT_EQ(f.g, 123.0);
    EXPECT_EQ(f.ic1, before.ic1);
    EXPECT_EQ(f.ic2, before.ic2);
}

TEST(Svf, OutputsAreLowBandAndHighPass) {
    struct Case {
        int output;  // 0 low, 1 band, 2 high
        double probe_hz, db;
    };
    // The last case is the low-pass slope after bilinear warping: the tangents are 0.767 and
    // 0.0655, a ratio of 11.7, and two poles give -40 * log10(11.7) = -42.7 dB.
    const Case cases[] = {
        {0, 1000.0, -3.0103}, {2, 1000.0, -3.0103}, {0, 20.0, 0.0},   {2, 20000.0, 0.0},
        {1, 1000.0, 20.0 * std::log10(std::sqrt(0.5))},  // bp peak is Q, here 1/sqrt 2
        {0, 10000.0, -40.0 * std::log10(std::tan(std::numbers::pi * 10000.0 / 48000.0) /
                                        std::tan(std::numbers::pi * 1000.0 / 48000.0))},
    };
    for (const Case& c : cases) {
        Svf f(48000.0f);
        f.set(1000.0, 0.7071067811865476);
        const double db = test::sine_gain_db(
            [&](double x) {
                const SvfOutputs o = f.step(x);
                return c.output == 0 ? o.low : c.output == 1 ? o.band : o.high;
            },
            c.probe_hz, 48000.0);
        EXPECT_NEAR(db, c.db, 0.02) << c.output << " at " << c.probe_hz;
    }
}

TEST(Svf, BellMeasuresItsGainAtTheCentre) {
    // Measured from the running filter, not from the magnitude formula.
    Svf f(48000.0f);
    const double m = f.set_bell(1000.0, 1.0, 6.0);
    EXPECT_NEAR(m, std::pow(10.0, 6.0 / 20.0) - 1.0, 1e-15);
    // The band output peaks at 1 / k, so k * band is 1 at the centre and the sum is 1 + m = 1.995,
    // which is 6 dB.
    const double db = test::sine_gain_db([&](double x) { return x + m * f.k * f.step(x).band; }, 1000.0, 48000.0);
    EXPECT_NEAR(db, 6.0, 1e-4);
}

TEST(Svf, BellMagnitudeMatchesTheRunningFilter) {
    struct Case {
        float rate;
        double centre, q, gain_db, probe;
    };
    const Case cases[] = {
        {48000.0f, 1000.0, 1.0, 6.0, 300.0},   {48000.0f, 1000.0, 1.0, 6.0, 3000.0},
        {48000.0f, 2500.0, 4.0, -9.0, 2500.0}, {48000.0f, 2500.0, 4.0, -9.0, 2200.0},
        {44100.0f, 6000.0, 0.5, 12.0, 15000.0}, {96000.0f, 150.0, 8.0, -18.0, 155.0},
    };
    for (const Case& c : cases) {
        Svf f(c.rate);
        const double m = f.set_bell(c.centre, c.q, c.gain_db);
        const double measured =
            test::sine_gain_db([&](double x) { return x + m * f.k * f.step(x).band; }, c.probe, c.rate);
        // The tolerance leaves room for the measurement: 50 periods of 155 Hz at 96 kHz are
        // 30967.7 samples, rounded to 30968, so the correlation doesn't cover exactly whole
        // periods.
        EXPECT_NEAR(svf_bell_magnitude_db(c.rate, c.centre, c.q, c.gain_db, c.probe), measured, 2e-3)
            << c.centre << " probed at " << c.probe;
    }
    EXPECT_NEAR(svf_bell_magnitude_db(48000.0f, 1000.0, 1.0, 6.0, 1000.0), 6.0, 1e-12);
}

TEST(Svf, BellClampsAndMagnitudeEdges) {
    Svf f(48000.0f);
    EXPECT_NEAR(f.set_bell(1000.0, 1.0, 100.0), std::pow(10.0, 48.0 / 20.0) - 1.0, 1e-9);
    // The gain is clamped to 48 dB before k is derived as 1 / (Q * 10^(dB / 40)), here 1 / 15.85 =
    // 0.063.
    EXPECT_NEAR(f.k, 1.0 / std::pow(10.0, 48.0 / 40.0), 1e-15);
    EXPECT_EQ(f.set_bell(kNaN, kNaN, kNaN), 0.0);
    EXPECT_EQ(f.cutoff, 1000.0);
    EXPECT_EQ(f.k, 1.0);

    // The valid range is open at both ends: 0 and 24000, exactly half the rate, already give 0 dB.
    for (double probe : {0.0, -10.0, 24000.0, 30000.0, kNaN, std::numeric_limits<double>::infinity()}) {
        EXPECT_EQ(svf_bell_magnitude_db(48000.0f, 1000.0, 1.0, 6.0, probe), 0.0) << probe;
    }
    // Non-finite design inputs take the defaults: a 0 dB bell is flat.
    EXPECT_NEAR(svf_bell_magnitude_db(48000.0f, kNaN, kNaN, kNaN, 700.0), 0.0, 1e-12);
    EXPECT_NEAR(svf_bell_magnitude_db(48000.0f, 1000.0, 1.0, -80.0, 1000.0), -48.0, 1e-9);
}

TEST(Svf, StepAllocatesNothing) {
    Svf f(48000.0f);
    tv::test::AllocationCounter counter;
    double sum = 0.0;
    for (int i = 0; i < 2000; ++i) {
        if (i % 100 == 0) f.set(500.0 + i, 0.9);
        sum += f.step(std::sin(i * 0.1)).low;
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace tv::fx
