/*
 * Tests the stereo bus, which splits left and right into mid and side, treats them separately and
 * joins them again. StereoBusSettings::from_values cleans the eight raw controls, the constructor
 * starts with them already in force, and apply_params moves a running bus to new ones over a ramp
 * of 8 ms that advances once per process_frame. The ramp tests therefore count frames exactly and
 * look at blend values and filter states as well as at the output.
 */
#include "fx/space/stereo_bus.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

// Width, bass cutoff, slope, mid trim, shelf frequency, shelf gain, monitor, output trim.
using Values = std::array<double, 8>;
// Width 1 with the other processing off, so a test has to state only the controls it changes. The
// shelf frequency is set but has no effect while the shelf gain is 0.
constexpr Values defaults{1, 0, 0, 0, 3500, 0, 0, 0};

// base is a copy, so calls can be nested to change several controls: with(6, 1.0, with(3, 6.0))
// sets the mid trim first and then the monitor mode.
Values with(std::size_t i, double v, Values base = defaults) {
    base[i] = v;
    return base;
}

TEST(StereoBus, DefaultsPassTheInputThroughTheMidSideSplit) {
    StereoBus bus(defaults, 48000.0f);
    tv::test::AllocationCounter counter;
    for (const auto [l, r] : {std::array<float, 2>{0.3f, -0.7f}, {1.0f, 1.0f}, {-0.125f, 0.5f}}) {
        const auto y = bus.process_frame(l, r);
        const float m = (l + r) * 0.5f;
        const float s = (l - r) * 0.5f;
        // The expected value is m + s and not l, because halving and adding again in float can
        // differ from the input in the last bit.
        EXPECT_EQ(y[0], m + s);
        EXPECT_EQ(y[1], m - s);
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

TEST(StereoBus, WidthAndMonitorModes) {
    const float l = 0.8f, r = 0.2f;
    const double m = 0.5, s = 0.3;
    struct Case {
        Values values;
        double want_left, want_right;
    };
    // Left 0.8 and right 0.2 give mid 0.5 and side 0.3, so width 2 yields 1.1 and -0.1. The side
    // monitor sends +s to both outputs. A trim of 6 dB is a factor of 10^0.3, about 1.995. The
    // first frame already shows the full effect, as construction does not ramp.
    const Case cases[] = {
        {with(0, 0.0), m, m},                        // width 0: mid on both
        {with(0, 2.0), m + 2 * s, m - 2 * s},        // width 2 doubles the side
        {with(6, 1.0), m, m},                        // mid monitor
        {with(6, 2.0), s, s},                        // side monitor
        {with(6, 1.0, with(3, 6.0)), m * std::pow(10.0, 0.3), m * std::pow(10.0, 0.3)},
        {with(6, 2.0, with(7, -6.0)), s * std::pow(10.0, -0.3), s * std::pow(10.0, -0.3)},
    };
    for (const Case& c : cases) {
        StereoBus bus(c.values, 48000.0f);
        const auto y = bus.process_frame(l, r);
        EXPECT_NEAR(y[0], c.want_left, 1e-6);
        EXPECT_NEAR(y[1], c.want_right, 1e-6);
    }
}

TEST(StereoBus, SettingsAreSanitized) {
    struct Case {
        Values values;
        float sample_rate;
        double StereoBusSettings::*field;
        double want;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A bass cutoff near or below zero means off, while a small positive one is raised to 0.25 Hz.
    // The shelf frequency is limited to 500..12000 Hz and also by the rate: at 8 kHz it stops at
    // 0.45 x 8000 = 3600. NaN falls back to the control's default, and a monitor value of 1.5
    // counts as side.
    const Case cases[] = {
        {with(1, 1e-7), 48000.0f, &StereoBusSettings::bass_cutoff_hz, 0.0},
        {with(1, -3.0), 48000.0f, &StereoBusSettings::bass_cutoff_hz, 0.0},
        {with(1, 0.1), 48000.0f, &StereoBusSettings::bass_cutoff_hz, 0.25},
        {with(1, 900.0), 48000.0f, &StereoBusSettings::bass_cutoff_hz, 600.0},
        {with(4, 20000.0), 48000.0f, &StereoBusSettings::shelf_hz, 12000.0},
        {with(4, 20000.0), 8000.0f, &StereoBusSettings::shelf_hz, 3600.0},
        {with(4, 100.0), 48000.0f, &StereoBusSettings::shelf_hz, 500.0},
        {with(4, nan), 48000.0f, &StereoBusSettings::shelf_hz, 3500.0},
        {with(0, nan), 48000.0f, &StereoBusSettings::width, 1.0},
        {with(0, 5.0), 48000.0f, &StereoBusSettings::width, 2.0},
        {with(2, 0.5), 48000.0f, &StereoBusSettings::bass_slope, 1.0},
        {with(3, 1e-10), 48000.0f, &StereoBusSettings::mid_trim_db, 0.0},
        {with(5, 40.0), 48000.0f, &StereoBusSettings::shelf_gain_db, 12.0},
        {with(6, 1.5), 48000.0f, &StereoBusSettings::monitor_side, 1.0},
        {with(6, 1.5), 48000.0f, &StereoBusSettings::monitor_stereo, 0.0},
    };
    for (const Case& c : cases) {
        const StereoBusSettings s = StereoBusSettings::from_values(c.values, c.sample_rate);
        EXPECT_EQ(s.*c.field, c.want);
    }
    // Missing values take their defaults.
    const StereoBusSettings s = StereoBusSettings::from_values(std::span<const double>(), 48000.0f);
    EXPECT_EQ(s.width, 1.0);
    EXPECT_EQ(s.shelf_hz, 3500.0);
    EXPECT_EQ(s.monitor_stereo, 1.0);
}

TEST(StereoBus, BassMonoRampsInOver8msAndClearsItsFiltersWhenRampedOut) {
    StereoBus bus(defaults, 48000.0f);
    // 8 ms at 48 kHz is 384 steps, so after 383 frames the blend must be just below its end value
    // and one more frame must reach it exactly.
    EXPECT_EQ(bus.ramp_steps(), 384u);
    bus.apply_params(with(1, 120.0));
    for (int k = 0; k < 383; ++k) bus.process_frame(1.0f, -1.0f);
    EXPECT_LT(bus.bass_blend().value, 1.0);
    bus.process_frame(1.0f, -1.0f);
    EXPECT_EQ(bus.bass_blend().value, 1.0);
    EXPECT_NE(bus.bass_section().ic1, 0.0);

    // Side content at DC is removed once bass mono is fully in.
    for (int k = 0; k < 48000; ++k) bus.process_frame(1.0f, -1.0f);
    const auto y = bus.process_frame(1.0f, -1.0f);
    EXPECT_NEAR(y[0], 0.0, 1e-3);

    bus.apply_params(defaults);
    for (int k = 0; k < 383; ++k) bus.process_frame(1.0f, -1.0f);
    EXPECT_GT(bus.bass_blend().value, 0.0);
    // The filters must keep running through the whole ramp down, since their output is still
    // audible. They are cleared in the frame where the blend reaches 0, so a later switch-on
    // starts without old state.
    EXPECT_NE(bus.bass_section().ic1, 0.0);
    bus.process_frame(1.0f, -1.0f);
    EXPECT_EQ(bus.bass_blend().value, 0.0);
    EXPECT_EQ(bus.bass_section().ic1, 0.0);
    EXPECT_EQ(bus.bass_section().ic2, 0.0);
}

TEST(StereoBus, ANewerChangeRestartsTheRampFromWhereItIs) {
    StereoBus bus(defaults, 48000.0f);
    bus.apply_params(with(1, 120.0));
    for (int k = 0; k < 192; ++k) bus.process_frame(0.5f, -0.5f);
    const double halfway = bus.bass_blend().value;
    EXPECT_NEAR(halfway, 0.5, 1e-12);
    // Off again mid-ramp: a full 8 ms ramp down from the current value.
    bus.apply_params(defaults);
    // The new ramp takes the full 384 steps whatever distance is left, so from 0.5 each step is
    // 0.5 / 384 and the first frame gives about 0.4987.
    EXPECT_EQ(bus.bass_blend().steps_left, 384u);
    bus.process_frame(0.5f, -0.5f);
    EXPECT_NEAR(bus.bass_blend().value, halfway - halfway / 384.0, 1e-12);

    // The 24 dB share ramps the same way; a cutoff move while on starts no blend ramp.
    StereoBus slope(with(1, 120.0), 48000.0f);
    EXPECT_EQ(slope.bass_blend().value, 1.0);
    slope.apply_params(with(2, 1.0, with(1, 120.0)));
    for (int k = 0; k < 383; ++k) slope.process_frame(0.5f, -0.5f);
    EXPECT_LT(slope.slope_blend().value, 1.0);
    slope.process_frame(0.5f, -0.5f);
    EXPECT_EQ(slope.slope_blend().value, 1.0);
    slope.apply_params(with(2, 1.0, with(1, 300.0)));
    // The bass stage stays on when the cutoff goes from 120 to 300 Hz, so its blend remains at 1
    // and there is nothing to fade.
    EXPECT_EQ(slope.bass_blend().steps_left, 0u);
}

TEST(StereoBus, MonitorChangesRampAndAFlatShelfStaysInactive) {
    StereoBus bus(defaults, 48000.0f);
    bus.apply_params(with(6, 1.0));
    bus.process_frame(0.0f, 0.0f);
    // current[0] is the weight of the stereo mode, which leaves 1 in steps of 1/384. The frame is
    // silent, so ramps advance whatever the input is.
    EXPECT_NEAR(bus.monitor().current[0], 1.0 - 1.0 / 384.0, 1e-12);
    EXPECT_EQ(bus.monitor().steps_left, 383u);

    StereoBus shelf(with(5, 6.0), 48000.0f);
    for (int k = 0; k < 100; ++k) shelf.process_frame(0.5f, -0.5f);
    EXPECT_NE(shelf.shelf_section().ic1, 0.0);
    shelf.apply_params(with(5, 0.0));
    // The state is already cleared when apply_params returns, before another frame runs. The next
    // output is then exactly 0.5, free of any leftover from the shelf.
    EXPECT_EQ(shelf.shelf_section().ic1, 0.0);
    EXPECT_EQ(shelf.shelf_section().ic2, 0.0);
    const auto y = shelf.process_frame(0.5f, -0.5f);
    EXPECT_EQ(y[0], 0.5f);
}

TEST(StereoBus, HighShelfLiftsOnlyHighSideContent) {
    StereoBus bus(with(5, 12.0, with(4, 1000.0)), 48000.0f);
    // A side-only tone far above the shelf gains about 12 dB; the mid is untouched.
    double peak_high = 0.0;
    for (int k = 0; k < 4800; ++k) {
        const float s = static_cast<float>(0.1 * std::sin(2.0 * 3.141592653589793 * 10000.0 * k / 48000.0));
        const auto y = bus.process_frame(s, -s);
        // The first 2400 frames let the filter settle. At 10 kHz the phase moves 75 degrees per
        // sample and visits 24 positions 15 degrees apart, so the samples can hit the true peak. A
        // gain of 12 dB should bring 0.1 to about 0.398.
        if (k > 2400) peak_high = std::max(peak_high, std::fabs(static_cast<double>(y[0])));
    }
    EXPECT_NEAR(20.0 * std::log10(peak_high / 0.1), 12.0, 0.5);
    StereoBus mid(with(5, 12.0, with(4, 1000.0)), 48000.0f);
    const auto y = mid.process_frame(0.25f, 0.25f);
    EXPECT_EQ(y[0], 0.25f);
}

TEST(StereoBus, NonFiniteInputIsSilenceOnThatChannel) {
    StereoBus bus(defaults, 48000.0f);
    const auto y = bus.process_frame(std::numeric_limits<float>::infinity(), 0.5f);
    // The infinite left sample counts as 0, so mid is 0.25 and side is -0.25. Left becomes 0 and
    // right keeps its 0.5.
    EXPECT_EQ(y[0], 0.25f + -0.25f);
    EXPECT_EQ(y[1], 0.5f);
    StereoBus loud(with(7, 12.0), 48000.0f);
    const auto z = loud.process_frame(std::nanf(""), 0.5f);
    EXPECT_TRUE(std::isfinite(z[0]));
}

}  // namespace
}  // namespace tv::fx
