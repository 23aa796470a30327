/*
 * Checks how four limiter settings are cleaned, set by control number, mapped to and from slider
 * positions, and printed. Controls 0 to 3 are ceiling, release, hold and adaptive amount, and the
 * same limits and defaults must hold on each route. Finite values are clamped to the range, while
 * NaN and infinities become the default instead of the nearest limit. Ceiling, hold and adaptive
 * amount run linearly along the slider, release exponentially.
 */
#include "fx/dynamics/peak_guard_settings.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using tv::fx::PeakGuardMode;
using tv::fx::PeakGuardSettings;

constexpr float nan_f = std::numeric_limits<float>::quiet_NaN();
constexpr float inf_f = std::numeric_limits<float>::infinity();

TEST(PeakGuardSettings, SanitizeClampsAndReplacesNonFinite) {
    PeakGuardSettings s;
    s.ceiling_db = 3.0f;
    s.release_ms = nan_f;
    s.hold_ms = 500.0f;
    // Default and lower limit are both 0 here, so this case cannot tell them apart; the infinite
    // release in the set_control table does, giving 60 and not 1000.
    s.adaptive_percent = -inf_f;
    s.mode = PeakGuardMode::TruePeak;
    s.sanitize();
    EXPECT_EQ(s.ceiling_db, 0.0f);
    EXPECT_EQ(s.release_ms, 60.0f);
    EXPECT_EQ(s.hold_ms, 100.0f);
    EXPECT_EQ(s.adaptive_percent, 0.0f);
    EXPECT_EQ(s.mode, PeakGuardMode::TruePeak);

    PeakGuardSettings low;
    low.ceiling_db = -40.0f;
    low.release_ms = 1.0f;
    low.hold_ms = -5.0f;
    low.adaptive_percent = 35.0f;
    low.sanitize();
    EXPECT_EQ(low.ceiling_db, -18.0f);
    EXPECT_EQ(low.release_ms, 5.0f);
    EXPECT_EQ(low.hold_ms, 0.0f);
    EXPECT_EQ(low.adaptive_percent, 35.0f);

    PeakGuardSettings bad;
    bad.ceiling_db = nan_f;
    bad.sanitize();
    // This default is a linear 0.95 in decibels: 20 * log10(0.95).
    EXPECT_EQ(bad.ceiling_db, -0.445528f);
}

// Pointers to members let one loop check different fields: the expected struct starts as a copy,
// gets one field changed and is compared whole, so a stray write elsewhere fails.
TEST(PeakGuardSettings, SetControlTouchesOnlyItsValue) {
    struct Case {
        std::uint8_t control;
        float value;
        float PeakGuardSettings::*field;
        float expected;
    };
    const Case cases[] = {
        {0, -6.0f, &PeakGuardSettings::ceiling_db, -6.0f},
        {0, -30.0f, &PeakGuardSettings::ceiling_db, -18.0f},
        {0, nan_f, &PeakGuardSettings::ceiling_db, -0.445528f},
        {1, 2000.0f, &PeakGuardSettings::release_ms, 1000.0f},
        {1, inf_f, &PeakGuardSettings::release_ms, 60.0f},
        {2, 50.0f, &PeakGuardSettings::hold_ms, 50.0f},
        {2, nan_f, &PeakGuardSettings::hold_ms, 0.0f},
        {3, 150.0f, &PeakGuardSettings::adaptive_percent, 100.0f},
        {3, -1.0f, &PeakGuardSettings::adaptive_percent, 0.0f},
    };
    for (const Case& c : cases) {
        PeakGuardSettings s;
        s.hold_ms = 7.0f;  // a non-default marker to catch writes to the wrong field
        PeakGuardSettings expected = s;
        expected.*c.field = c.expected;
        s.set_control(c.control, c.value);
        EXPECT_EQ(s, expected) << "control " << int(c.control) << " value " << c.value;
    }
    // Control 4 is past the last one and must leave the struct at its defaults.
    PeakGuardSettings s;
    s.set_control(4, -3.0f);
    EXPECT_EQ(s, PeakGuardSettings{});
}

TEST(PeakGuardSettings, ValueFromPosition) {
    struct Case {
        std::uint8_t control;
        float position;
        float expected;
    };
    // Positions are clamped to 0..1 first, and NaN gives the default. The ceiling maps as -18 + 18
    // * p, so 0.5 gives -9; release maps as 5 * 200^p, so 0.4689992 gives 5 * 12 = 60.
    const Case cases[] = {
        {0, 0.0f, -18.0f},
        {0, 1.0f, 0.0f},
        {0, 0.5f, -9.0f},
        {0, 0.97524844f, -0.445528f},
        {0, nan_f, -0.445528f},
        {0, 2.0f, 0.0f},
        {1, 0.4689992f, 60.0f},
        {1, 0.0f, 5.0f},
        {1, 1.0f, 1000.0f},
        {1, -1.0f, 5.0f},
        {1, nan_f, 60.0f},
        {2, 0.25f, 25.0f},
        {2, nan_f, 0.0f},
        {3, 0.35f, 35.0f},
        {3, 1.5f, 100.0f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tv::fx::peak_guard_value_from_position(c.control, c.position), c.expected)
            << "control " << int(c.control) << " position " << c.position;
    }
    // Independent check of the exponential law away from the special point.
    EXPECT_NEAR(tv::fx::peak_guard_value_from_position(1, 0.5f), 5.0 * std::sqrt(200.0), 1e-3);
}

TEST(PeakGuardSettings, PositionFromValue) {
    struct Case {
        std::uint8_t control;
        float value;
        float expected;
    };
    // Out-of-range values are clamped before the mapping, so a 1 ms release sits at 0 and a 250 ms
    // hold at 1.
    const Case cases[] = {
        {1, 1000.0f, 1.0f}, {1, 5.0f, 0.0f}, {1, 1.0f, 0.0f},   {2, 250.0f, 1.0f},
        {0, -30.0f, 0.0f},  {0, 0.0f, 1.0f}, {0, -9.0f, 0.5f},  {3, 35.0f, 0.35f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(tv::fx::peak_guard_position_from_value(c.control, c.value), c.expected)
            << "control " << int(c.control) << " value " << c.value;
    }
    // The defaults land on the positions that map back to them exactly, so a
    // slider that is only touched and released keeps the stored value.
    for (std::uint8_t control = 0; control < 4; ++control) {
        const float def = tv::fx::peak_guard_controls[control].default_value;
        const float p = tv::fx::peak_guard_position_from_value(control, def);
        EXPECT_EQ(tv::fx::peak_guard_value_from_position(control, p), def) << int(control);
        // NaN maps to the default's position, matching what the other direction does with it.
        EXPECT_EQ(tv::fx::peak_guard_position_from_value(control, nan_f), p) << int(control);
    }
    EXPECT_EQ(tv::fx::peak_guard_position_from_value(0, -0.445528f), 0.97524844f);
    EXPECT_EQ(tv::fx::peak_guard_position_from_value(1, 60.0f), 0.4689992f);
}

TEST(PeakGuardSettings, ControlText) {
    struct Case {
        std::uint8_t control;
        bool true_peak;
        float value;
        const char* expected;
    };
    // Values are clamped before printing, then rounded: -0.001 must print without a minus sign,
    // and 999.6 becomes 1000. The true-peak flag changes the ceiling's unit but not the release
    // text, and an unknown control gives an empty string.
    const Case cases[] = {
        {0, false, -0.445528f, "-0.45 dBFS"},
        {0, true, -1.0f, "-1.00 dBTP"},
        {0, false, -30.0f, "-18.00 dBFS"},
        {0, false, nan_f, "-0.45 dBFS"},
        {0, false, -0.001f, "0.00 dBFS"},
        {1, false, 60.0f, "60 ms"},
        {1, true, 60.0f, "60 ms"},
        {1, false, 2.0f, "5 ms"},
        {1, false, 999.6f, "1000 ms"},
        {2, false, 50.0f, "50 ms"},
        {3, false, 35.0f, "35%"},
        {3, false, inf_f, "0%"},
        {9, false, 1.0f, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tv::fx::peak_guard_control_text(c.control, c.true_peak, c.value), c.expected)
            << "control " << int(c.control) << " value " << c.value;
    }
}

}  // namespace
