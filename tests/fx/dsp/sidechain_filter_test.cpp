/*
 * Tests a stereo filter made of a low-cut and a high-cut one-pole stage, each with a gliding
 * coefficient and a fade between bypassed and active. set_cutoffs chooses the targets, and its
 * last argument says whether audio is running: false applies them at once, true leaves the
 * movement to later process calls. The tests read the stages' fades, coefficients and left and
 * right states directly, besides the output frames.
 */
#include "fx/dsp/sidechain_filter.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <cmath>
#include <limits>

#include "sine_probe.hpp"

namespace tv::fx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

TEST(SidechainFilter, BypassedPassesFramesBitForBit) {
    SidechainFilter f(48000.0);
    f.set_cutoffs(0.0, 0.0, false);
    // Passing through float would round the first value and turn 1e-300 into zero, so exact
    // equality shows that frames stay in double.
    const double inputs[] = {0.1234567891234, -0.987654321, 1e-300, 0.0, -0.0, 7.5};
    for (int round = 0; round < 3; ++round) {
        for (double x : inputs) {
            const auto out = f.process({x, -x * 0.5});
            EXPECT_EQ(out[0], x);
            EXPECT_EQ(out[1], -x * 0.5);
        }
    }
    EXPECT_EQ(f.low_cut.state_left, 0.0);
    EXPECT_EQ(f.high_cut.state_right, 0.0);
}

TEST(SidechainFilter, CutoffSwitchesAStageOnOrOff) {
    struct Case {
        double cutoff_hz;
        bool on;
        double gain;  // expected coefficient target when on
    };
    // The coefficient is g / (1 + g) with g = tan(pi * cutoff / rate). For 1000 Hz, g is about
    // 0.06554, and 0.06554 / 1.06554 gives 0.06151.
    const double g_at_1000 = 0.0615117685;
    const double g10 = std::tan(std::numbers::pi * 10.0 / 48000.0);
    // The cap is 0.45 * 48000 = 21600 Hz, safely below half the rate, where the tangent goes to
    // infinity.
    const double g_top = std::tan(std::numbers::pi * 0.45);
    const Case cases[] = {
        {1000.0, true, g_at_1000},
        {std::numeric_limits<double>::denorm_min(), true, g10 / (1.0 + g10)},  // rises to 10 Hz
        {3.0, true, g10 / (1.0 + g10)},
        {30000.0, true, g_top / (1.0 + g_top)},  // capped at 0.45 of the rate
        {0.0, false, 0.0},
        {-100.0, false, 0.0},
        {kInf, false, 0.0},
        {kNaN, false, 0.0},
    };
    for (const Case& c : cases) {
        SidechainFilter f(48000.0);
        f.set_cutoffs(c.cutoff_hz, c.cutoff_hz, false);
        for (const OnePoleStage* s : {&f.low_cut, &f.high_cut}) {
            EXPECT_EQ(s->fade.target, c.on ? 1.0 : 0.0) << c.cutoff_hz;
            EXPECT_EQ(s->fade.current, s->fade.target);  // not running: at once
            EXPECT_NEAR(s->coefficient.target, c.gain, 5e-11) << c.cutoff_hz;
            EXPECT_EQ(s->coefficient.current, s->coefficient.target);
        }
    }
}

TEST(SidechainFilter, StagesAreOnePoleHighPassAndLowPass) {
    // Prewarped one-poles: -3 dB at the cut-off, a low cut blocks DC, a high cut passes it.
    struct Case {
        double low_cut_hz, high_cut_hz, probe_hz, gain_db, tolerance_db;
    };
    // An analog one-pole a decade past its cut-off gives -20.04 dB. The low cut at 20 Hz matches
    // that, but at 20000 Hz the bilinear transform squeezes the frequency axis, so the high cut
    // reaches -29.056 dB.
    const Case cases[] = {
        {1000.0, 0.0, 1000.0, -3.0103, 1e-3},
        {0.0, 1000.0, 1000.0, -3.0103, 1e-3},
        {200.0, 0.0, 20.0, -20.04, 0.05},    // a decade below: about -20 dB
        {0.0, 2000.0, 20000.0, -29.056, 0.01},  // bilinear one-pole: g / hypot(g, tan(pi f / fs))
        {100.0, 8000.0, 1000.0, -0.2, 0.2},  // passband of both
    };
    for (const Case& c : cases) {
        SidechainFilter f(48000.0);
        f.set_cutoffs(c.low_cut_hz, c.high_cut_hz, false);
        const double db = test::sine_gain_db([&](double x) { return f.process({x, x})[0]; }, c.probe_hz, 48000.0);
        EXPECT_NEAR(db, c.gain_db, c.tolerance_db) << c.low_cut_hz << "/" << c.high_cut_hz << " at " << c.probe_hz;
    }

    SidechainFilter dc(48000.0);
    dc.set_cutoffs(500.0, 500.0, false);
    std::array<double, 2> out{};
    SidechainFilter lp(48000.0);
    lp.set_cutoffs(0.0, 500.0, false);
    std::array<double, 2> lp_out{};
    for (int i = 0; i < 48000; ++i) {
        // Opposite signs on the two channels would expose state shared between left and right.
        out = dc.process({1.0, -1.0});
        lp_out = lp.process({1.0, -1.0});
    }
    EXPECT_NEAR(out[0], 0.0, 1e-9);
    EXPECT_NEAR(lp_out[0], 1.0, 1e-9);
    EXPECT_NEAR(lp_out[1], -1.0, 1e-9);
}

TEST(SidechainFilter, RunningChangesGlide) {
    SidechainFilter f(48000.0);
    f.set_cutoffs(1000.0, 0.0, false);
    f.process({0.5, 0.5});
    // While running, this call sets the new target and the next process call takes the first step
    // towards it.
    f.set_cutoffs(4000.0, 0.0, true);
    const double before = f.low_cut.coefficient.current;
    EXPECT_LT(before, f.low_cut.coefficient.target);
    f.process({0.5, 0.5});
    EXPECT_GT(f.low_cut.coefficient.current, before);
    EXPECT_LT(f.low_cut.coefficient.current, f.low_cut.coefficient.target);
}

TEST(SidechainFilter, SwitchingOffFadesOutThenClears) {
    SidechainFilter f(48000.0);
    f.set_cutoffs(1000.0, 3000.0, false);
    for (int i = 0; i < 100; ++i) f.process({std::sin(i * 0.3), std::cos(i * 0.2)});
    const double coefficient = f.low_cut.coefficient.target;
    // Zero and NaN both mean off, so the two stages fade out together from fully on.
    f.set_cutoffs(0.0, kNaN, true);
    // The stage keeps its old cut-off during the fade, so only its share of the output changes.
    EXPECT_EQ(f.low_cut.coefficient.target, coefficient);  // off keeps the coefficient
    EXPECT_EQ(f.low_cut.fade.current, 1.0);

    // The fade has the 12 ms time constant: 1/e left after 576 frames.
    for (int i = 0; i < 576; ++i) f.process({0.25, 0.25});
    EXPECT_NEAR(f.low_cut.fade.current, std::exp(-1.0), 1e-3);
    EXPECT_NEAR(f.high_cut.fade.current, std::exp(-1.0), 1e-3);

    // Exponential decay alone would still leave about 3e-16 here, so the exact zeros below require
    // the fade to be ended and the states to be cleared.
    for (int i = 0; i < 20000; ++i) f.process({0.25, 0.25});
    for (const OnePoleStage* s : {&f.low_cut, &f.high_cut}) {
        EXPECT_EQ(s->fade.current, 0.0);
        EXPECT_EQ(s->state_left, 0.0);
        EXPECT_EQ(s->state_right, 0.0);
    }
    const auto out = f.process({0.3, -0.7});
    // With both fades at zero, the frame must again come through unchanged.
    EXPECT_EQ(out[0], 0.3);
    EXPECT_EQ(out[1], -0.7);
}

TEST(SidechainFilter, ProcessingAllocatesNothing) {
    SidechainFilter f(48000.0);
    f.set_cutoffs(120.0, 6000.0, false);
    tv::test::AllocationCounter counter;
    double sum = 0.0;
    for (int i = 0; i < 2000; ++i) {
        // Changing cut-offs halfway brings set_cutoffs, a fade-out and a glide into the counted
        // section.
        if (i == 1000) f.set_cutoffs(0.0, 9000.0, true);
        sum += f.process({std::sin(i * 0.05), 0.1})[0];
    }
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace tv::fx
