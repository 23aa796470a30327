/*
 * Feeds sines to the exciter and judges it by what it adds to them. The mix-zero test compares
 * output and input sample by sample, while the harmonic tests skip the first 4800 samples and read
 * single frequencies with tone_level. The last test needs no audio, since the tone frequency can
 * be read as soon as the controls are applied.
 */
#include "engine/modules/exciter_module.hpp"

#include "module_test_support.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using tv::engine::ExciterModule;
using tv::engine::ModuleKind;
using tv::engine::test::Controls;
using tv::engine::test::sine;

constexpr float kRate = 48000.0f;

TEST(ExciterModule, MixZeroPassesTheInputApartFromTheClamp) {
    ExciterModule exciter(kRate);
    tv::engine::test::prepare(exciter, Controls(ModuleKind::Exciter).set("mix", 0.0f).set("amount", 1.0f));
    auto x = sine(5000.0f, 0.7f, kRate, 4800);
    const auto dry = x;
    exciter.process_mono(x);
    EXPECT_EQ(x, dry);

    // The clamp at 1.8 works even with the mix at zero: 2.5 and -3.0 are cut to the limit, while
    // 1.7 comes through unchanged.
    std::vector<float> hot{2.5f, -3.0f, 1.7f};
    exciter.process_mono(hot);
    EXPECT_EQ(hot, (std::vector<float>{1.8f, -1.8f, 1.7f}));
}

// Level of one frequency in a signal, by a direct DFT over a whole number of cycles.
double tone_level(const std::vector<float>& x, std::size_t from, double hz) {
    // A sine of amplitude A sums to A x N / 2 in a DFT, so the factor 2 / N gives the amplitude
    // back. With 4800 samples the bins lie 10 Hz apart, so 4, 8 and 12 kHz do not leak into each
    // other.
    std::vector<float> part(x.begin() + static_cast<std::ptrdiff_t>(from), x.end());
    return std::pow(10.0, tv::engine::test::response_db(part, hz, kRate) / 20.0) * 2.0 /
           static_cast<double>(part.size());
}

TEST(ExciterModule, AddsHarmonicsOfTheUpperBandOnly) {
    Controls controls(ModuleKind::Exciter);
    controls.set("mix", 1.0f).set("amount", 1.0f).set("tone", 0.0f).set("voice", 0.0f);

    ExciterModule exciter(kRate);
    tv::engine::test::prepare(exciter, controls);
    auto high = sine(4000.0f, 0.3f, kRate, 9600);
    exciter.process_mono(high);
    // tanh is odd: the third harmonic (12 kHz) appears, the second stays away.
    const double fundamental = tone_level(high, 4800, 4000);
    const double third = tone_level(high, 4800, 12000);
    const double second = tone_level(high, 4800, 8000);
    EXPECT_GT(third, 0.01);
    EXPECT_LT(second, third * 0.05);
    EXPECT_GT(fundamental, 0.3);

    ExciterModule low_exciter(kRate);
    tv::engine::test::prepare(low_exciter, controls);
    auto low = sine(200.0f, 0.3f, kRate, 9600);
    const auto dry = low;
    low_exciter.process_mono(low);
    double worst = 0;
    for (std::size_t i = 4800; i < low.size(); ++i) worst = std::max(worst, double(std::abs(low[i] - dry[i])));
    EXPECT_LT(worst, 0.003);
}

// A curve that treats both polarities alike makes odd harmonics only, so a second harmonic at 8
// kHz shows that voice 2 is asymmetric.
TEST(ExciterModule, TubeVoiceAddsEvenHarmonics) {
    ExciterModule exciter(kRate);
    tv::engine::test::prepare(
        exciter, Controls(ModuleKind::Exciter).set("mix", 1.0f).set("amount", 1.0f).set("tone", 0.0f).set("voice", 2.0f));
    auto x = sine(4000.0f, 0.3f, kRate, 9600);
    exciter.process_mono(x);
    EXPECT_GT(tone_level(x, 4800, 8000), 0.005);
}

TEST(ExciterModule, ToneFrequencyStaysBelowFortyTwoPercentOfTheRate) {
    for (float voice : {0.0f, 1.0f, 2.0f, 5.0f}) {
        ExciterModule exciter(8000.0f);
        Controls(ModuleKind::Exciter).set("tone", 1.0f).set("voice", voice).apply(exciter);
        // The cap is 0.42 x 8000 = 3360 Hz, and the pair of bounds shows that each voice, even the
        // out-of-range 5, ends on it.
        EXPECT_LE(exciter.tone_hz(), 3360.0f) << voice;
        EXPECT_GE(exciter.tone_hz(), 3359.0f) << voice;
    }
    ExciterModule exciter(48000.0f);
    Controls(ModuleKind::Exciter).set("tone", 0.5f).set("voice", 1.0f).apply(exciter);
    EXPECT_FLOAT_EQ(exciter.tone_hz(), 5600.0f);
}

}  // namespace
