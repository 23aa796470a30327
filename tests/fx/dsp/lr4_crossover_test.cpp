/*
 * Drives the crossover with an impulse, a constant, sines and silence, and checks the low and high
 * bands it returns for each sample. A crossover holds two filter sections, first and second, tuned
 * alike here, and split carries their state from one sample to the next, so each measurement
 * starts from a new object. The bands are judged by their sum, by their level against frequency
 * and by the state left after long silence.
 */
#include "fx/dsp/lr4_crossover.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "sine_probe.hpp"

namespace tv::fx {
namespace {

Lr4Crossover crossover_at(double frequency_hz, float rate) {
    Lr4Crossover x(rate);
    x.first.set(frequency_hz, kLr4SectionQ);
    x.second.set(frequency_hz, kLr4SectionQ);
    return x;
}

TEST(Lr4Crossover, BandsSumToTheSecondOrderAllpass) {
    // Reference: bilinear-transformed analog allpass (s^2 - s/Q + 1) / (s^2 + s/Q + 1),
    // prewarped to the crossover frequency, run in direct form.
    const double fs = 48000.0, fc = 1000.0, q = kLr4SectionQ;
    // Prewarping: tan(pi * 1000 / 48000) is about 0.0655, which puts the allpass centre exactly on
    // 1000 Hz after the bilinear transform.
    const double kk = std::tan(std::numbers::pi * fc / fs);
    const double a0 = 1.0 + kk / q + kk * kk;
    const double a1 = 2.0 * (kk * kk - 1.0) / a0;
    const double a2 = (1.0 - kk / q + kk * kk) / a0;
    // An allpass numerator is its denominator in reverse order, so the normalised 1, a1, a2
    // becomes a2, a1, 1.
    const double b0 = a2, b1 = a1, b2 = 1.0;

    Lr4Crossover x = crossover_at(fc, 48000.0f);
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (int n = 0; n < 400; ++n) {
        // A linear filter is fixed by its impulse response, so a single unit sample followed by
        // zeros is enough to compare the two.
        const double in = n == 0 ? 1.0 : 0.0;
        const double ref = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = ref;
        const Lr4Bands bands = x.split(in);
        ASSERT_NEAR(bands.low + bands.high, ref, 1e-12) << n;
    }
}

TEST(Lr4Crossover, DcEndsInTheLowBand) {
    Lr4Crossover x = crossover_at(1000.0, 48000.0f);
    Lr4Bands bands{};
    for (int n = 0; n < 20000; ++n) bands = x.split(0.8);
    EXPECT_NEAR(bands.low, 0.8, 1e-12);
    EXPECT_NEAR(bands.high, 0.0, 1e-12);
}

TEST(Lr4Crossover, LinkwitzRileySlopes) {
    // Each band is -6.02 dB at the crossover and falls 24 dB per octave away from it.
    struct Case {
        bool high_band;
        double probe_hz, db, tolerance;
    };
    const Case cases[] = {
        {false, 1000.0, -6.0206, 2e-3},
        {true, 1000.0, -6.0206, 2e-3},
        {false, 100.0, 0.0, 1e-3},
        {true, 10000.0, 0.0, 0.05},
        {true, 100.0, -80.0, 0.5},  // fourth order: 80 dB a decade below
    };
    for (const Case& c : cases) {
        Lr4Crossover x = crossover_at(1000.0, 48000.0f);
        const double db = test::sine_gain_db(
            [&](double in) {
                const Lr4Bands b = x.split(in);
                return c.high_band ? b.high : b.low;
            },
            c.probe_hz, 48000.0);
        EXPECT_NEAR(db, c.db, c.tolerance) << (c.high_band ? "high" : "low") << " at " << c.probe_hz;
    }
}

TEST(Lr4Crossover, SetFrequencyTunesBothSections) {
    Lr4Crossover x(44100.0f);
    x.set_frequency(2500.0);
    const Lr4Crossover y = crossover_at(2500.0, 44100.0f);
    // One coefficient is read from each section, so a set_frequency that retuned just one of them
    // would fail.
    EXPECT_EQ(x.first.a1, y.first.a1);
    EXPECT_EQ(x.second.a3, y.second.a3);
    EXPECT_DOUBLE_EQ(x.first.k, std::sqrt(2.0));
}

TEST(Lr4Crossover, SilenceDecaysToExactZero) {
    Lr4Crossover x = crossover_at(300.0, 48000.0f);
    x.split(1.0);
    // The checks below ask for exact zero, so a state that lingers at some tiny value after these
    // samples fails.
    for (int n = 0; n < 200000; ++n) x.split(0.0);
    EXPECT_EQ(x.first.ic1, 0.0);
    EXPECT_EQ(x.first.ic2, 0.0);
    EXPECT_EQ(x.second.ic1, 0.0);
    EXPECT_EQ(x.second.ic2, 0.0);
}

TEST(Lr4Crossover, SplitAllocatesNothing) {
    Lr4Crossover x = crossover_at(800.0, 48000.0f);
    tv::test::AllocationCounter counter;
    double sum = 0.0;
    for (int n = 0; n < 2000; ++n) {
        const Lr4Bands b = x.split(std::sin(n * 0.07));
        // The sum is used by the last check, so the compiler cannot discard the bands.
        sum += b.low - b.high;
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace tv::fx
