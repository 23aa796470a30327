/*
 * Measures the pitch module's output frequency and checks how its mix control becomes a wet
 * amount. The wet amount glides towards its target while audio runs, and a reset puts it there at
 * once. Tests that need a settled mix therefore apply the controls first and reset before
 * processing.
 */
#include "engine/modules/pitch_module.hpp"

#include "drive_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace tv::engine {
namespace {

constexpr float kRate = 48000.0f;
using test::ModuleControls;

TEST(PitchModule, ShiftsByTheChosenInterval) {
    // The expected shift is the semitones plus a hundredth of the cents: -3 and -25 give -3.25. In
    // mode 1 a fixed -12 replaces the semitones but the detune still counts, so -50 cents gives
    // -12.5.
    struct Case {
        float mode;
        float semitones;
        float detune_cents;
        double expected_semitones;
    };
    const Case cases[] = {
        {0, -2, 0, -2},    {0, -5, 0, -5},    {0, 7, 0, 7},     {0, -12, 0, -12}, {0, 0, 50, 0.5},
        {0, -3, -25, -3.25},
        {1, 5, 0, -12},    // sub-octave ignores the semitones
        {1, 0, -50, -12.5},
        {0, -20, 0, -12},  // semitones clamp to -12
    };
    // The shifter's two read heads sit half a window (30 ms) apart; at 400 Hz that is a
    // whole number of cycles, so the handover between them keeps phase and the measured
    // pitch is the interval itself rather than the interval plus the handover's slip.
    constexpr double input_hz = 400.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " semitones " << c.semitones << " detune "
                                        << c.detune_cents);
        PitchModule pitch(kRate);
        ModuleControls(ModuleKind::Pitch,
                       {{"mode", c.mode}, {"semitones", c.semitones}, {"detune", c.detune_cents}, {"mix", 1}})
            .apply(pitch);
        pitch.reset();
        std::vector<float> x = test::sine(input_hz, kRate, 48000, 0.5);
        test::process_in_blocks(pitch, x);
        // Skips the first 8000 frames, about 167 ms, so the start-up does not disturb the
        // measurement.
        const std::span<const float> settled(x.data() + 8000, 32000);
        const double expected_hz = input_hz * std::exp2(c.expected_semitones / 12.0);
        // The targets run from about 194 Hz at -12.5 semitones to about 599 Hz at +7, well inside
        // the search range.
        const double measured = test::autocorrelation_frequency(settled, kRate, 100.0, 1000.0);
        // An error in cents is equally strict at every pitch; at 200 Hz one cent is only about
        // 0.12 Hz.
        const double error_cents = 1200.0 * std::log2(measured / expected_hz);
        EXPECT_NEAR(error_cents, 0.0, 1.0) << measured << " Hz";
    }
}

TEST(PitchModule, HarmonyKeepsTheVoiceUnderTheGuitar) {
    struct Case {
        float mode;
        float mix;
        float wet;
    };
    // Mode 2 scales the mix by 0.55, so 0.5 gives 0.275. The mix is limited to 1 before scaling: 5
    // gives 0.55. The other modes pass it through.
    for (const Case c : {Case{2, 1, 0.55f}, Case{2, 0.5f, 0.275f}, Case{2, 0, 0}, Case{2, 5, 0.55f},
                         Case{0, 0.8f, 0.8f}, Case{1, 0.3f, 0.3f}}) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " mix " << c.mix);
        PitchModule pitch(kRate);
        ModuleControls(ModuleKind::Pitch, {{"mode", c.mode}, {"mix", c.mix}}).apply(pitch);
        EXPECT_FLOAT_EQ(pitch.wet_target(), c.wet);
        EXPECT_LE(pitch.wet_target(), c.mode == 2 ? 0.7f : 1.0f);
    }
}

TEST(PitchModule, SettledDryMixReturnsTheInputUnchanged) {
    PitchModule pitch(kRate);
    ModuleControls(ModuleKind::Pitch, {{"mix", 0}, {"semitones", -5}}).apply(pitch);
    // Settles the wet amount at 0, without which the start would still carry some of the shifted
    // voice.
    pitch.reset();
    const std::vector<float> x = test::noise(4096, 1.5f);
    std::vector<float> y = x;
    test::process_in_blocks(pitch, y);
    EXPECT_EQ(y, x);
}

TEST(PitchModule, WetAmountGlidesOverTwelveMilliseconds) {
    PitchModule pitch(kRate);
    ModuleControls controls(ModuleKind::Pitch, {{"mix", 1}});
    controls.apply(pitch);
    pitch.reset();
    controls.set("mix", 0).apply(pitch);
    std::vector<float> x(576, 0.0f);  // 12 ms
    pitch.process_mono(x);
    // 12 ms is the time constant, not the full length of the glide: going from 1 to 0, e^-1 or
    // about 0.368 is left.
    EXPECT_NEAR(pitch.wet(), std::exp(-1.0f), 0.01f);
    pitch.reset();
    EXPECT_EQ(pitch.wet(), 0.0f);
}

TEST(PitchModule, ResetClearsTheShifterButKeepsTheShift) {
    PitchModule pitch(kRate);
    ModuleControls(ModuleKind::Pitch, {{"semitones", -7}, {"mix", 1}}).apply(pitch);
    std::vector<float> loud = test::noise(8192, 1.0f);
    test::process_in_blocks(pitch, loud);
    pitch.reset();
    EXPECT_NEAR(pitch.shift_semitones(), -7.0f, 1e-6f);
    // With silent input, any sound would be noise left over in the shifter.
    std::vector<float> x(4096, 0.0f);
    test::process_in_blocks(pitch, x);
    EXPECT_EQ(test::peak_abs(x), 0.0f);
}

}  // namespace
}  // namespace tv::engine
