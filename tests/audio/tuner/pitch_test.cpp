/*
 * Checks the path from a block of samples to a named pitch, using synthetic sines and harmonic
 * mixes whose frequencies are known exactly. Planning turns block length, rate and band limits
 * into a window, a transform size and a bin range, or refuses. Estimation is then tested on whole
 * blocks for naming, level and rejection, and the refinement step is called directly with a plan
 * and a hand-made spectrum. The last tests cover the conversion from frequency to note, octave and
 * cents, first without a band limit and then through TunerReading, which accepts a limited range.
 */
#include "audio/tuner/pitch.hpp"
#include "fx/dsp/simd_level.hpp"
#include "forced_simd_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace {

using tv::audio::describe_frequency;
using tv::audio::estimate_fft_pitch;
using tv::audio::FftPitchConfig;
using tv::audio::kTunerPitchConfig;
using tv::audio::plan_fft_pitch;
using tv::audio::TunerReading;

std::vector<float> sine(double hz, double amplitude, std::size_t count, double rate = 48000.0) {
    std::vector<float> out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
    }
    return out;
}

// The refinement between bins has a plain and an AVX2 form, picked by the kernels'
// level: both give the same frequency to the bit, for blocks of whole and part
// phasor groups.
TEST(FftPitchRefinement, EveryLevelGivesTheSameBits) {
    // Declared before the first force_simd_level call so that its lifetime covers each forced
    // level in the loop below.
    const tv::test::ForcedSimdLevel restore_simd_level;
    // The counts leave remainders of 0, 1 and 2 when divided by 4, so both even and uneven block
    // ends are exercised.
    for (const std::size_t count : {4096u, 4093u, 2050u}) {
        std::vector<float> block = sine(110.3, 0.7, count);
        const std::vector<float> third = sine(331.0, 0.2, count);
        for (std::size_t i = 0; i < count; ++i) block[i] += third[i];
        const auto plan = plan_fft_pitch(count, 48000, kTunerPitchConfig);
        ASSERT_TRUE(plan) << count;
        std::vector<float> magnitudes(plan->fft_size / 2 + 1);
        const double centre = 110.3 / plan->bin_hz;
        // The spectrum is made by hand, falling off as 1 / (1 + distance) from the true position,
        // so its peak is known without running an FFT. With bins of 2.9296875 Hz, 110.3 Hz lies at
        // 37.65 and the peak is bin 38, or 111.33 Hz. Refinement must therefore move the result by
        // about 1 Hz to pass.
        for (std::size_t k = 0; k < magnitudes.size(); ++k) {
            magnitudes[k] = static_cast<float>(1.0 / (1.0 + std::abs(static_cast<double>(k) - centre)));
        }
        const std::size_t peak = static_cast<std::size_t>(std::lround(centre));
        std::vector<double> found;
        for (const tv::fx::SimdLevel level : tv::fx::available_simd_levels()) {
            tv::fx::force_simd_level(level);
            found.push_back(tv::audio::fundamental_hz(magnitudes, block, 48000, *plan, peak));
        }
        // One level is held to the true frequency and the others to that level's exact value, so a
        // shared error and a difference between levels fail separately.
        EXPECT_NEAR(found.front(), 110.3, 0.05) << count;
        for (const double hz : found) EXPECT_EQ(hz, found.front()) << count;
    }
}

// The bin width is 48000 / 16384. Bin 18 is 52.7 Hz, the first at or above 50 Hz, and bin 477 is
// 1397.5 Hz, the last at or below 1400 Hz; both ends are rounded inwards. The 1920 samples needed
// are two periods of 50 Hz.
TEST(FftPitchPlan, TunerSettingsAt48k) {
    const auto plan = plan_fft_pitch(8192, 48000, kTunerPitchConfig);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->window, 4096u);
    EXPECT_EQ(plan->fft_size, 16384u);
    EXPECT_DOUBLE_EQ(plan->bin_hz, 2.9296875);
    EXPECT_EQ(plan->lo_bin, 18u);
    EXPECT_EQ(plan->last_bin, 477u);
    EXPECT_EQ(plan->needed, 1920u);

    // The needed length is inclusive: one sample fewer gives no plan, and exactly 1920 gives a
    // window of that length.
    EXPECT_FALSE(plan_fft_pitch(1919, 48000, kTunerPitchConfig));
    const auto shortest = plan_fft_pitch(1920, 48000, kTunerPitchConfig);
    ASSERT_TRUE(shortest);
    EXPECT_EQ(shortest->window, 1920u);
    EXPECT_EQ(shortest->fft_size, 8192u);  // four times the padded window
}

TEST(FftPitchPlan, BandAndLengthLimits) {
    struct Case {
        const char* what;
        std::size_t count;
        std::uint32_t rate;
        FftPitchConfig config;
        bool planned;
        std::size_t needed;
        double hi_hz;
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The needed length is two periods of the lowest frequency, with a floor of 512. At 8000 Hz a
    // 50 Hz minimum asks for 320 and gets 512; at 48000 Hz a minimum raised to 1 Hz asks for
    // 96000, which is why that block is so long. For refused plans, needed and hi_hz are
    // placeholders that are not compared.
    const Case cases[] = {
        {"band inverted", 8192, 48000, {2000, 1000, 0, 0, 16384}, false, 0, 0},
        {"max above Nyquist is Nyquist", 8192, 8000, {50, 9000, 0, 0, 16384}, true, 512, 4000},
        {"max NaN is Nyquist", 8192, 8000, {50, nan, 0, 0, 16384}, true, 512, 4000},
        {"min below 1 is 1", 200000, 48000, {0, 1000, 0, 0, 16384}, true, 96000, 1000},
        {"at least 512 needed", 511, 48000, {1000, 2000, 0, 0, 16384}, false, 0, 0},
        {"512 is enough for a high band", 512, 48000, {1000, 2000, 0, 0, 16384}, true, 512, 2000},
        {"rate zero", 8192, 0, kTunerPitchConfig, false, 0, 0},
    };
    for (const Case& c : cases) {
        const auto plan = plan_fft_pitch(c.count, c.rate, c.config);
        ASSERT_EQ(plan.has_value(), c.planned) << c.what;
        if (plan) {
            EXPECT_EQ(plan->needed, c.needed) << c.what;
            EXPECT_EQ(plan->hi_hz, c.hi_hz) << c.what;
        }
    }
    // A small max_fft_size is raised to 2048.
    const auto small = plan_fft_pitch(4096, 48000, {50, 1400, 0, 0, 16});
    ASSERT_TRUE(small);
    EXPECT_EQ(small->fft_size, 2048u);
}

// The level is the RMS of the tone, 0.5 / sqrt(2) = 0.354, and not its peak. The cents bound is
// the tighter pitch check: one cent at 440 Hz is 0.25 Hz, against 0.73 Hz for a quarter of a bin.
TEST(EstimateFftPitch, PureSineIsNamed) {
    const auto estimate = estimate_fft_pitch(sine(440.0, 0.5, 8192), 48000, kTunerPitchConfig);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->note, "A4");
    EXPECT_NEAR(estimate->frequency_hz, 440.0, 0.25 * 2.9296875);
    EXPECT_NEAR(estimate->cents, 0.0, 1.0);
    EXPECT_NEAR(estimate->level, 0.5 / std::sqrt(2.0), 1e-3);
    EXPECT_GT(estimate->confidence, 0.2);
    EXPECT_LE(estimate->confidence, 1.0);
}

// Steady harmonic tones: (harmonic number, amplitude) pairs over a fundamental.
std::vector<float> harmonic_tone(double hz, std::initializer_list<std::pair<int, double>> partials,
                                 std::size_t count) {
    // Partials are summed without scaling, each starting at phase 0, so the amplitudes in a table
    // are the ones in the block. A harmonic number left out of the list is truly absent.
    std::vector<float> out(count, 0.0f);
    for (const auto& [k, amplitude] : partials) {
        const auto part = sine(hz * k, amplitude, count);
        for (std::size_t i = 0; i < count; ++i) out[i] += part[i];
    }
    return out;
}

TEST(EstimateFftPitch, NamesTheFundamentalNotTheStrongestPartial) {
    struct Case {
        const char* what;
        std::vector<float> samples;
        const char* note;
        double hz;
        // Cents keep the bound equally strict on each note; 0.05 cents at B3 is about 0.007 Hz.
        double cents_tolerance;
    };
    const double b3 = 246.9417, e2 = 82.4069, g3 = 195.9977;
    // Naming the strongest partial would fail here: the third harmonic of B3 is 740.8 Hz, an F#5.
    // The last case is the opposite trap. Its 440.01 Hz tone has a weak tone at a third of its
    // frequency, but nothing at 293.34 Hz to support a harmonic series, so A4 must stand.
    const Case cases[] = {
        {"third harmonic strongest", harmonic_tone(b3, {{1, 0.1}, {2, 0.2}, {3, 0.5}, {4, 0.05}}, 8192), "B3", b3, 0.05},
        {"second harmonic 20 dB up", harmonic_tone(e2, {{1, 0.03}, {2, 0.3}, {3, 0.05}, {4, 0.1}}, 8192), "E2", e2, 0.3},
        {"fifth harmonic strongest, fourth missing",
         harmonic_tone(e2, {{1, 0.05}, {2, 0.1}, {3, 0.1}, {5, 0.4}, {6, 0.1}}, 8192), "E2", e2, 0.1},
        {"fundamental strongest", harmonic_tone(g3, {{1, 0.5}, {2, 0.3}, {3, 0.2}}, 8192), "G3", g3, 0.05},
        // A lone quiet tone near a third of the strongest, without the partial
        // between them, is not its fundamental.
        {"unrelated tone below", harmonic_tone(146.67, {{1, 0.05}, {3, 0.5}}, 8192), "A4", 440.01, 0.05},
    };
    for (const Case& c : cases) {
        const auto estimate = estimate_fft_pitch(c.samples, 48000, kTunerPitchConfig);
        ASSERT_TRUE(estimate) << c.what;
        EXPECT_EQ(estimate->note, c.note) << c.what;
                // A fundamental far below a partial seven resolution cells away keeps a
        // little of that partial's leakage.
        EXPECT_NEAR(1200.0 * std::log2(estimate->frequency_hz / c.hz), 0.0, c.cents_tolerance) << c.what;
    }
}

// The limit follows the lowest frequency of the band and not the tone played: 1919 samples hold
// over 17 periods of 440 Hz and are still refused.
TEST(EstimateFftPitch, BlockLengthThreshold) {
    EXPECT_FALSE(estimate_fft_pitch(sine(440.0, 0.5, 1919), 48000, kTunerPitchConfig));
    const auto estimate = estimate_fft_pitch(sine(440.0, 0.5, 1920), 48000, kTunerPitchConfig);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->note, "A4");
}

TEST(EstimateFftPitch, UsesTheNewestSamples) {
    // An old 220 Hz tone followed by 4096 samples of 660 Hz: only the newest 4096 count.
    auto block = sine(220.0, 0.5, 6000);
    // The tail is exactly one 4096-sample window long, so a window taken from the start or middle
    // of the block would contain the 220 Hz tone.
    const auto tail = sine(660.0, 0.5, 4096);
    block.insert(block.end(), tail.begin(), tail.end());
    const auto estimate = estimate_fft_pitch(block, 48000, kTunerPitchConfig);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->note, "E5");
}

TEST(EstimateFftPitch, RejectedBlocks) {
    FftPitchConfig no_level_gate = kTunerPitchConfig;
    // With the gate at 0 a block of zeros passes the level test, so the later steps have to refuse
    // a spectrum without a peak.
    no_level_gate.min_level = 0.0;
    struct Case {
        const char* what;
        std::vector<float> samples;
        std::uint32_t rate;
        FftPitchConfig config;
    };
    // Refusal is an empty result in each case, whatever the cause. The quiet sine has an RMS of
    // 0.008 / sqrt(2), about 0.0057. The 3000 Hz tone is loud, but lies above its 1400 Hz limit.
    const Case cases[] = {
        {"empty block", {}, 48000, kTunerPitchConfig},
        {"zeros under the level gate", std::vector<float>(8192, 0.0f), 48000, kTunerPitchConfig},
        {"zeros without a level gate", std::vector<float>(8192, 0.0f), 48000, no_level_gate},
        {"quiet sine", sine(440.0, 0.008, 8192), 48000, kTunerPitchConfig},
        {"rate zero", sine(440.0, 0.5, 8192), 0, kTunerPitchConfig},
        {"tone above the band", sine(3000.0, 0.5, 8192), 48000, {50, 1400, 0.006, 0.9, 16384}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(estimate_fft_pitch(c.samples, c.rate, c.config)) << c.what;
    }
}

// An amplitude of 4 has an RMS of 2.83. The level is clamped to exactly 1.0, and the block still
// gives an estimate.
TEST(EstimateFftPitch, LevelIsCappedAtOne) {
    const auto estimate = estimate_fft_pitch(sine(440.0, 4.0, 8192), 48000, kTunerPitchConfig);
    ASSERT_TRUE(estimate);
    EXPECT_EQ(estimate->level, 1.0);
}

TEST(DescribeFrequency, NamesAndCents) {
    struct Case {
        double hz;
        const char* note;
        double cents;
        double tolerance;
    };
    // The note number is 69 + 12 * log2(hz / 440), rounded; the remainder times 100 is the cents.
    // 45 Hz gives 29.526, so note 30 (F#1) at -47.4 cents. Below note 0 the octave needs a floor
    // division: note -1 is B in octave -2, where division towards zero would say -1.
    const Case cases[] = {
        {440.0, "A4", 0.0, 1e-9},
        {261.63, "C4", 0.03, 0.01},
        {45.0, "F#1", -47.4, 0.05},
        {82.41, "E2", 0.065, 0.01},
        {8.1757989156, "C-1", 0.0, 1e-6},   // MIDI 0
        {7.7169265, "B-2", 0.0, 1e-4},      // MIDI -1 keeps the minus sign
        {8.6619572, "C#-1", 0.0, 1e-4},
        {466.1637615 * std::pow(2.0, 0.49 / 12.0), "A#4", 49.0, 1e-6},
        {12543.85, "G9", 0.0, 0.01},
    };
    for (const Case& c : cases) {
        const auto named = describe_frequency(c.hz);
        EXPECT_EQ(named.note, c.note) << c.hz;
        EXPECT_NEAR(named.cents, c.cents, c.tolerance) << c.hz;
    }
}

TEST(TunerReadingFromFrequency, AcceptedRangeAndClamps) {
    struct Case {
        float hz, confidence;
        const char* note;
        int octave;
        int midi;
        float cents;
        float want_confidence;
    };
    // Both ends of the range are accepted, 45 Hz and 1500 Hz. Confidence is clamped to 0..1, and a
    // value already inside comes through unchanged, so exact comparison is right. 1500 Hz is note
    // 90.233, which rounds to 90 with 23.3 cents left.
    const Case cases[] = {
        {440.0f, 0.9f, "A", 4, 69, 0.0f, 0.9f},
        {440.0f, 1.7f, "A", 4, 69, 0.0f, 1.0f},
        {440.0f, -0.5f, "A", 4, 69, 0.0f, 0.0f},
        {1500.0f, 0.5f, "F#", 6, 90, 23.3f, 0.5f},
        {82.41f, 0.5f, "E", 2, 40, 0.065f, 0.5f},
        {45.0f, 0.5f, "F#", 1, 30, -47.4f, 0.5f},
        {261.63f, 0.5f, "C", 4, 60, 0.03f, 0.5f},
    };
    for (const Case& c : cases) {
        const auto reading = TunerReading::from_frequency(c.hz, c.confidence);
        ASSERT_TRUE(reading) << c.hz;
        EXPECT_EQ(reading->note, c.note) << c.hz;
        EXPECT_EQ(reading->octave, c.octave) << c.hz;
        EXPECT_EQ(reading->midi, c.midi) << c.hz;
        EXPECT_NEAR(reading->cents, c.cents, 0.05f) << c.hz;
        EXPECT_EQ(reading->confidence, c.want_confidence) << c.hz;
        EXPECT_EQ(reading->frequency, c.hz) << c.hz;
    }
    // NaN compares false with both limits, so a test that just rejects values below or above the
    // range would let it through.
    for (float hz : {1500.1f, 44.9f, 0.0f, -440.0f, std::numeric_limits<float>::quiet_NaN(),
                     std::numeric_limits<float>::infinity()}) {
        EXPECT_FALSE(TunerReading::from_frequency(hz, 0.5f)) << hz;
    }
}

TEST(TunerReadingFromFrequency, CentsStayWithinHalfASemitone) {
    // Sweep a semitone and a bit around A4: the note changes at the midpoint and
    // cents never leave -50..50.
    for (double cents = -60.0; cents <= 60.0; cents += 0.5) {
        const float hz = static_cast<float>(440.0 * std::pow(2.0, cents / 1200.0));
        const auto reading = TunerReading::from_frequency(hz, 1.0f);
        ASSERT_TRUE(reading);
        EXPECT_GE(reading->cents, -50.0f);
        EXPECT_LE(reading->cents, 50.0f);
        // Within half a cent of a midpoint the note is left open, because rounding the frequency
        // to float can tip it either way; the cents bounds still apply there.
        if (cents < -50.5) {
            EXPECT_EQ(reading->midi, 68);
        }
        if (cents > -49.5 && cents < 49.5) {
            EXPECT_EQ(reading->midi, 69);
            EXPECT_NEAR(reading->cents, cents, 0.01);
        }
        if (cents > 50.5) {
            EXPECT_EQ(reading->midi, 70);
        }
    }
}

}  // namespace
