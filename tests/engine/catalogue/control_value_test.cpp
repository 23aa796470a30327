/*
 * Checks how a control descriptor turns values into text, forces them into its domain and maps
 * them to positions from 0 to 1 and back. Formatting and mapping a value go through the same
 * clamp, so a bad number gives the same result by either road. Hand-picked controls pin exact
 * results, built descriptors cover empty and zero-width domains, and a sweep over the catalogue
 * holds the mapping rules for the real controls.
 */
#include "engine/catalogue/control_value.hpp"
#include "engine/catalogue/module_catalogue.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tv::engine {
namespace {

const ControlDescriptor& control(ModuleKind kind, std::string_view key) {
    const auto* d = module_kind_info(kind).param_by_key(key);
    EXPECT_NE(d, nullptr) << key;
    return *d;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(ControlValue, FormatsValuesWithTheirUnits) {
    struct Case {
        ModuleKind kind;
        std::string_view key;
        float value;
        std::string_view text;
    };
    // Decimals depend on the unit and size. Milliseconds and percent lose a zero decimal after
    // rounding, so 99.97 shows as 100 and 12.02 as 12, while decibels keep it. The sign of
    // semitones follows the rounded number: 0.4 is a plain 0, and 0.6 is +1. "Off" needs the exact
    // end value, as 47.9 still shows a number, and a control not marked for it shows 0.00 Hz.
    const Case cases[] = {
        {ModuleKind::Gate, "hpf", 126.49f, "126 Hz"},
        {ModuleKind::Comp, "key_hp", 20.0f, "Off"},
        {ModuleKind::Comp, "key_hp", 21.0f, "21 Hz"},
        {ModuleKind::Comp, "range", 48.0f, "Off"},
        {ModuleKind::Comp, "range", 47.9f, "47.9 dB"},
        {ModuleKind::Delay, "highcut", 20000.0f, "Off"},
        {ModuleKind::Delay, "highcut", 19000.0f, "19.0 kHz"},
        {ModuleKind::DynamicEq, "freq", 2800.0f, "2.8 kHz"},
        {ModuleKind::PatternDelay, "highcut", 0.0f, "0.00 Hz"},
        {ModuleKind::Chorus, "rate", 4.5f, "4.50 Hz"},
        {ModuleKind::Phaser, "center", 870.0f, "870 Hz"},
        {ModuleKind::Pitch, "semitones", -2.0f, "-2 st"},
        {ModuleKind::Pitch, "semitones", 0.0f, "0 st"},
        {ModuleKind::Pitch, "semitones", 0.4f, "0 st"},
        {ModuleKind::Pitch, "semitones", 0.6f, "+1 st"},
        {ModuleKind::Pitch, "semitones", -12.0f, "-12 st"},
        {ModuleKind::Pitch, "detune", 5.0f, "+5 ct"},
        {ModuleKind::Pitch, "detune", -50.0f, "-50 ct"},
        {ModuleKind::Delay, "time", 360.0f, "360 ms"},
        {ModuleKind::Expander, "attack", 0.8f, "0.8 ms"},
        {ModuleKind::Expander, "attack", 99.97f, "100 ms"},
        {ModuleKind::Expander, "attack", 12.02f, "12 ms"},
        {ModuleKind::Comp, "blend", 0.755f, "75.5%"},
        {ModuleKind::Comp, "blend", 0.75f, "75%"},
        {ModuleKind::Phaser, "touch", -1.0f, "-100%"},
        {ModuleKind::Amp, "bass", -0.5f, "-0.5 dB"},
        {ModuleKind::Amp, "bass", 12.0f, "12.0 dB"},
        {ModuleKind::HarmonicTremolo, "pick_floor", -40.0f, "-40.0 dBFS"},
        {ModuleKind::Comp, "ratio", 2.6f, "2.6:1"},
        {ModuleKind::Amp, "gain", 3.0f, "3.0"},
        {ModuleKind::Chorus, "phase", 110.0f, "110°"},
        {ModuleKind::Rotary, "mic_distance", 0.62f, "0.62 m"},
        {ModuleKind::Phaser, "spread", 0.45f, "0.45 oct"},
        {ModuleKind::PatternDelay, "a_time", 0.125f, "0.125×"},
        {ModuleKind::Comp, "circuit", 0.0f, "Opto"},
        {ModuleKind::Cab, "model", 4.0f, "Twin 2×12"},
        // Values are clamped before they are shown.
        {ModuleKind::Amp, "bass", 20.0f, "12.0 dB"},
        {ModuleKind::Drive, "circuit", 7.4f, "Muff Fuzz"},
        {ModuleKind::Delay, "time", kNaN, "360 ms"},
        {ModuleKind::Delay, "time", -kInf, "360 ms"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(control(c.kind, c.key).format_value(c.value), c.text) << c.key << " at " << c.value;
    }
}

TEST(ControlValue, ClampsIntoTheDomain) {
    const auto& circuit = control(ModuleKind::Drive, "circuit");
    // A choice rounds to a whole index and stops at its last label, here 3.
    EXPECT_EQ(circuit.clamp(7.4f), 3.0f);
    EXPECT_EQ(circuit.clamp(-3.0f), 0.0f);
    EXPECT_EQ(circuit.clamp(1.5f), 2.0f);  // halves away from zero
    EXPECT_EQ(circuit.clamp(1.49f), 1.0f);
    const auto& threshold = control(ModuleKind::Gate, "threshold");
    EXPECT_EQ(threshold.clamp(1e9f), -18.0f);
    EXPECT_EQ(threshold.clamp(-1e9f), -80.0f);
    // A finite number goes to the nearer end, but one that is not finite goes to the default.
    // Infinity therefore gives -50 and not the maximum of -18.
    EXPECT_EQ(threshold.clamp(kNaN), -50.0f);
    EXPECT_EQ(threshold.clamp(kInf), -50.0f);
    EXPECT_EQ(control(ModuleKind::Cab, "model").clamp(kNaN), 4.0f);
}

TEST(ControlValue, MapsNormalisedPositions) {
    const auto& hpf = control(ModuleKind::Gate, "hpf");
    // The range is logarithmic: 40 × (400 / 40)^0.5 = 126.49.
    EXPECT_NEAR(hpf.from_normalized(0.5f), 126.49f, 0.005f);  // geometric mean of 40 and 400
    EXPECT_NEAR(hpf.to_normalized(126.49f), 0.5f, 1e-4f);
    EXPECT_EQ(hpf.from_normalized(0.0f), 40.0f);
    EXPECT_EQ(hpf.from_normalized(1.0f), 400.0f);
    // A position that is not a number counts as 0 and gives the minimum, whereas a value that is
    // not a number falls back to the default, 110 here.
    EXPECT_EQ(hpf.from_normalized(kNaN), 40.0f);
    EXPECT_EQ(hpf.from_normalized(-2.0f), 40.0f);
    EXPECT_EQ(hpf.from_normalized(7.0f), 400.0f);
    EXPECT_EQ(hpf.to_normalized(1.0f), 0.0f);
    EXPECT_EQ(hpf.to_normalized(kNaN), hpf.to_normalized(110.0f));

    const auto& circuit = control(ModuleKind::Comp, "circuit");
    // Three labels span two steps, so the position is doubled and rounded: 0.48 gives 0 and 0.52
    // gives 1.
    EXPECT_EQ(circuit.from_normalized(0.24f), 0.0f);
    EXPECT_EQ(circuit.from_normalized(0.26f), 1.0f);
    EXPECT_EQ(circuit.from_normalized(1.0f), 2.0f);
    EXPECT_EQ(circuit.to_normalized(1.0f), 0.5f);
    EXPECT_EQ(circuit.to_normalized(2.0f), 1.0f);

    const auto& level = control(ModuleKind::Boost, "level");  // -12 .. 12, linear
    // -12 + 0.25 × 24 = -6, and back, (6 + 12) / 24 = 0.75.
    EXPECT_EQ(level.from_normalized(0.25f), -6.0f);
    EXPECT_EQ(level.to_normalized(6.0f), 0.75f);
    EXPECT_EQ(level.from_normalized(kNaN), -12.0f);
}

TEST(ControlValue, DegenerateShapes) {
    // A zero-width range always sits at position 0.
    const ControlDescriptor flat{ContinuousShape{ControlUnit::Decibel, false, false, 3.0f, 3.0f}, "flat", "Flat", 3.0f,
                                 false, 0};
    // The plain formula would divide zero by zero here, so the mapping has to handle equal ends
    // itself.
    EXPECT_EQ(flat.to_normalized(3.0f), 0.0f);
    EXPECT_EQ(flat.from_normalized(0.7f), 3.0f);
    const ControlDescriptor flat_log{ContinuousShape{ControlUnit::Hertz, true, false, 100.0f, 100.0f}, "f", "F",
                                     100.0f, false, 0};
    // The logarithm of max / min is 0 for equal ends, which is the same division in another form.
    EXPECT_EQ(flat_log.to_normalized(100.0f), 0.0f);
    EXPECT_EQ(flat_log.from_normalized(1.0f), 100.0f);
    // A choice without labels has the single value 0 and no text for it.
    const ControlDescriptor empty{ChoiceShape{}, "c", "C", 0.0f, false, 6};
    // The last index would be -1 with no labels, so neither the clamp nor the division by it can
    // be used as for other choices.
    EXPECT_EQ(empty.clamp(5.0f), 0.0f);
    EXPECT_EQ(empty.from_normalized(1.0f), 0.0f);
    EXPECT_EQ(empty.to_normalized(0.0f), 0.0f);
    EXPECT_EQ(empty.format_value(0.0f), "—");
}

// Every control: the ends of the range are reached, positions map back to themselves,
// values rise with the position, and log controls put the geometric mean at the centre.
TEST(ControlValue, PositionsRoundTripForEveryControl) {
    constexpr int steps = 200;
    for (const auto& row : module_catalogue()) {
        for (const auto& d : row.controls) {
            SCOPED_TRACE(std::string(row.key) + "/" + std::string(d.key));
            if (const auto* c = d.choice()) {
                const int m = static_cast<int>(c->labels.size()) - 1;
                for (int i = 0; i <= m; ++i) {
                    // This needs at least two labels, or m would be 0. With three labels the
                    // positions are 0, 0.5 and 1, and each must give its index exactly.
                    const float t = static_cast<float>(i) / static_cast<float>(m);
                    EXPECT_EQ(d.from_normalized(t), static_cast<float>(i));
                    EXPECT_FLOAT_EQ(d.to_normalized(d.from_normalized(t)), t);
                }
                continue;
            }
            // A control that is not a choice is continuous, so the pointer can be used without a
            // check.
            const auto& s = *d.continuous();
            // The ends are compared exactly, so a log range may not return a maximum that is off
            // by the rounding of a power.
            EXPECT_EQ(d.from_normalized(0.0f), s.min);
            EXPECT_EQ(d.from_normalized(1.0f), s.max);
            float previous = -std::numeric_limits<float>::infinity();
            // A zero-width range would fail this sweep, since its position is 0 whatever t is.
            for (int i = 0; i <= steps; ++i) {
                const float t = static_cast<float>(i) / steps;
                const float v = d.from_normalized(t);
                // Equal neighbours are allowed, and starting from minus infinity lets the first
                // value pass.
                EXPECT_GE(v, previous);
                previous = v;
                EXPECT_NEAR(d.to_normalized(v), t, 4e-7f) << "t " << t;
            }
            if (s.log) {
                // The product is taken in double so that the expected mean is not itself rounded
                // to float. The tolerance grows with the maximum.
                EXPECT_NEAR(d.from_normalized(0.5f), std::sqrt(double(s.min) * s.max), 1e-5 * s.max);
            } else {
                // The tolerance follows the width of the range, because a centre can be 0, as for
                // -12 to 12, and then gives no scale.
                EXPECT_NEAR(d.from_normalized(0.5f), (double(s.min) + s.max) / 2, 1e-6 * (s.max - s.min));
            }
        }
    }
}

}  // namespace
}  // namespace tv::engine
