/*
 * Checks the biquad designers first as pure functions: against fixed coefficients, under bad or
 * extreme arguments, and through the transfer function evaluated from their coefficients. The
 * later tests take EqBand, which clamps its settings, designs from the clamped values and keeps
 * filter states between process calls. Its coefficients are compared with what the designers
 * return for the expected settings, so those tests lean on the earlier ones. Most comparisons are
 * exact; tolerances appear only where a response or a sine gain is measured.
 */
#include "fx/dsp/biquad.hpp"

#include <gtest/gtest.h>
#include <tv_test/alloc_counter.hpp>

#include <cmath>
#include <complex>
#include <limits>
#include <numbers>

#include "sine_probe.hpp"

namespace tv::fx {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Bit for bit: the build never contracts multiply-adds.
void expect_coefficients(const BiquadCoefficients& got, const BiquadCoefficients& want) {
    EXPECT_EQ(got.b0, want.b0);
    EXPECT_EQ(got.b1, want.b1);
    EXPECT_EQ(got.b2, want.b2);
    EXPECT_EQ(got.a1, want.a1);
    EXPECT_EQ(got.a2, want.a2);
}

// Magnitude in dB of the transfer function at frequency_hz, evaluated on the unit circle.
double response_db(const BiquadCoefficients& c, double frequency_hz, double fs) {
    // z1 stands for one sample of delay at this frequency, and z2 for two. At half the rate z1 is
    // -1, so 24000 Hz at 48000 Hz gives (b0 - b1 + b2) / (1 - a1 + a2).
    const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * frequency_hz / fs);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    // A zero of the numerator gives minus infinity here, so the cases below probe the pass filters
    // only at their corner and in their passband.
    return 20.0 * std::log10(std::abs(h));
}

TEST(Biquad, WorkedCoefficientVectors) {
    // The b values sum to 0.0156645, and so does 1 + a1 + a2, which makes the gain at DC one.
    expect_coefficients(lowpass_biquad(1000.0, 48000.0, 0.7071),
                        {0.003916123487156441, 0.007832246974312881, 0.003916123487156441, -1.8153396116625289,
                         0.8310041056111547});
    // The peaking and shelf designers take frequency, gain, rate, q, while the pass designers take
    // frequency, rate, q. These are all plain numbers, so the compiler can't catch a swapped pair.
    expect_coefficients(peaking_biquad(1000.0, 6.0, 48000.0, 1.0),
                        {1.043953086990335, -1.8953207239365961, 0.8677222847598566, -1.8953207239365961,
                         0.9116753717501915});
}

TEST(Biquad, FlatPeakingBand) {
    for (double f : {50.0, 1000.0, 15000.0}) {
        const BiquadCoefficients c = peaking_biquad(f, 0.0, 44100.0, 2.5);
        EXPECT_EQ(c.b0, 1.0);
        // At 0 dB the numerator equals the denominator and the two cancel, although the
        // coefficients themselves differ from the identity's.
        EXPECT_EQ(c.b1, c.a1);
        EXPECT_EQ(c.b2, c.a2);
    }
}

TEST(Biquad, InvalidInputsGiveTheIdentity) {
    const BiquadCoefficients id = BiquadCoefficients::identity();
    EXPECT_EQ(id, (BiquadCoefficients{1.0, 0.0, 0.0, 0.0, 0.0}));
    // One non-finite argument is enough for the identity. An infinite gain is rejected here,
    // whereas the finite 200 dB in the next test is clamped.
    const BiquadCoefficients cases[] = {
        lowpass_biquad(kNaN, 48000.0, 0.7),
        highpass_biquad(kNaN, 48000.0, 0.7),
        peaking_biquad(kNaN, 3.0, 48000.0, 1.0),
        low_shelf_biquad(kNaN, 3.0, 48000.0, 1.0),
        high_shelf_biquad(kNaN, 3.0, 48000.0, 1.0),
        low_shelf_biquad(200.0, kInf, 48000.0, 1.0),
        high_shelf_biquad(200.0, -kInf, 48000.0, 1.0),
        peaking_biquad(200.0, kNaN, 48000.0, 1.0),
        lowpass_biquad(200.0, kInf, 0.7),
        highpass_biquad(200.0, 48000.0, kNaN),
        peaking_biquad(200.0, 3.0, 48000.0, kInf),
    };
    for (const BiquadCoefficients& c : cases) EXPECT_EQ(c, id);
}

TEST(Biquad, OutOfRangeInputsAreClamped) {
    // The ceiling is 0.499 of the rate, here 23952 Hz, just short of half the rate.
    EXPECT_EQ(lowpass_biquad(30000.0, 48000.0, 0.7), lowpass_biquad(0.499 * 48000.0, 48000.0, 0.7));
    EXPECT_EQ(highpass_biquad(1000.0, 48000.0, 0.0), highpass_biquad(1000.0, 48000.0, 0.0001));
    EXPECT_EQ(peaking_biquad(1000.0, 200.0, 48000.0, 1.0), peaking_biquad(1000.0, 120.0, 48000.0, 1.0));
    EXPECT_EQ(low_shelf_biquad(-5.0, 3.0, 48000.0, 1.0), low_shelf_biquad(0.048, 3.0, 48000.0, 1.0));
    EXPECT_EQ(lowpass_biquad(1000.0, 48000.0, 1e9), lowpass_biquad(1000.0, 48000.0, 10000.0));
    // A rate below 1 Hz designs at 1 Hz.
    EXPECT_EQ(lowpass_biquad(0.2, 0.0, 0.7), lowpass_biquad(0.2, 1.0, 0.7));
}

TEST(Biquad, DesignsMeetTheirResponses) {
    struct Case {
        const char* name;
        BandDesign design;
        double probe_hz;
        double db;
    };
    const double fs = 48000.0;
    // A peak has its full gain at the centre, and a shelf has half its dB gain at the corner, so 9
    // dB gives 4.5. A pass filter's gain at the corner equals q: 0.7071 is -3.0103 dB and 4 is
    // about 12.04 dB. DC is probed at 1e-3 Hz and the top at half the rate.
    const Case cases[] = {
        {"peak centre", {1000.0, 6.0, 1.0, BandType::Peaking}, 1000.0, 6.0},
        {"peak cut", {3000.0, -12.0, 4.0, BandType::Peaking}, 3000.0, -12.0},
        {"peak far away", {3000.0, -12.0, 4.0, BandType::Peaking}, 20.0, 0.0},
        {"low shelf DC", {200.0, 9.0, 0.707, BandType::LowShelf}, 1e-3, 9.0},
        {"low shelf corner", {200.0, 9.0, 0.707, BandType::LowShelf}, 200.0, 4.5},
        {"low shelf top", {200.0, 9.0, 0.707, BandType::LowShelf}, 24000.0, 0.0},
        {"high shelf top", {4000.0, -6.0, 0.707, BandType::HighShelf}, 24000.0, -6.0},
        {"high shelf corner", {4000.0, -6.0, 0.707, BandType::HighShelf}, 4000.0, -3.0},
        {"high shelf DC", {4000.0, -6.0, 0.707, BandType::HighShelf}, 1e-3, 0.0},
        {"low-pass DC", {1000.0, 0.0, 0.7071067811865476, BandType::LowPass}, 1e-3, 0.0},
        {"low-pass corner", {1000.0, 0.0, 0.7071067811865476, BandType::LowPass}, 1000.0, -3.0103},
        {"high-pass corner", {1000.0, 0.0, 0.7071067811865476, BandType::HighPass}, 1000.0, -3.0103},
        {"high-pass top", {1000.0, 0.0, 0.7071067811865476, BandType::HighPass}, 24000.0, 0.0},
        {"resonant low-pass", {2000.0, 0.0, 4.0, BandType::LowPass}, 2000.0, 20.0 * std::log10(4.0)},
    };
    for (const Case& c : cases) {
        EXPECT_NEAR(response_db(biquad_design(c.design, fs), c.probe_hz, fs), c.db, 2e-3) << c.name;
    }
}

TEST(Biquad, DesignDispatchesByBandType) {
    const BandDesign d{700.0, -4.0, 1.5, BandType::Peaking};
    const double fs = 44100.0;
    // Only the type changes between calls, so a difference in the result comes from the dispatch
    // alone.
    auto with = [&](BandType t) {
        BandDesign x = d;
        x.band_type = t;
        return biquad_design(x, fs);
    };
    EXPECT_EQ(with(BandType::Peaking), peaking_biquad(700.0, -4.0, fs, 1.5));
    EXPECT_EQ(with(BandType::LowShelf), low_shelf_biquad(700.0, -4.0, fs, 1.5));
    EXPECT_EQ(with(BandType::HighShelf), high_shelf_biquad(700.0, -4.0, fs, 1.5));
    // The pass filters have no gain parameter, so the -4 dB in the design is dropped.
    EXPECT_EQ(with(BandType::LowPass), lowpass_biquad(700.0, fs, 1.5));
    EXPECT_EQ(with(BandType::HighPass), highpass_biquad(700.0, fs, 1.5));

    // The enumerator values double as indexes 0 to 4; reordering them would break this mapping.
    // Index 5 is the first without a type.
    for (std::uint8_t i = 0; i < 5; ++i) EXPECT_EQ(static_cast<std::uint8_t>(*band_type_from_index(i)), i);
    EXPECT_FALSE(band_type_from_index(5).has_value());
    EXPECT_FALSE(band_type_from_index(255).has_value());
}

TEST(Biquad, SinglePrecisionWrappersNarrowTheDoubleDesign) {
    // The double design gets the same float literals as the wrapper. 0.9f widened to double is not
    // 0.9, so double literals would design a slightly different filter.
    const BiquadCoefficients p = peaking_biquad(1234.5f, -3.25f, 44100.0f, 0.9f);
    EXPECT_EQ(peaking_biquad_f32(1234.5f, -3.25f, 44100.0f, 0.9f),
              (BiquadCoefficientsF32{static_cast<float>(p.b0), static_cast<float>(p.b1), static_cast<float>(p.b2),
                                     static_cast<float>(p.a1), static_cast<float>(p.a2)}));
    const BiquadCoefficients h = highpass_biquad(80.0f, 48000.0f, 0.7071f);
    EXPECT_EQ(highpass_biquad_f32(80.0f, 48000.0f, 0.7071f),
              (BiquadCoefficientsF32{static_cast<float>(h.b0), static_cast<float>(h.b1), static_cast<float>(h.b2),
                                     static_cast<float>(h.a1), static_cast<float>(h.a2)}));
}

TEST(EqBand, ConstructionDefaultsAndClamps) {
    struct Case {
        BandDesign in;
        float rate;
        double fs, frequency, gain_db, q;
    };
    // Each row holds the raw design and rate, then the expected rate, frequency, gain and q. NaN
    // selects a default: 48000 Hz for the rate, then 1000 Hz, 0 dB and 0.707. Finite values are
    // clamped instead, and the frequency ceiling follows the rate: 30000 Hz stays at 384000 Hz but
    // becomes 0.45 * 48000 = 21600 Hz in the last row.
    const Case cases[] = {
        {{1000.0, 6.0, 1.0, BandType::Peaking}, std::numeric_limits<float>::quiet_NaN(), 48000.0, 1000.0, 6.0, 1.0},
        {{1000.0, 30.0, 1.0, BandType::Peaking}, 48000.0f, 48000.0, 1000.0, 24.0, 1.0},
        {{kNaN, kNaN, kNaN, BandType::LowShelf}, 44100.0f, 44100.0, 1000.0, 0.0, 0.707},
        {{5.0, -40.0, 0.01, BandType::HighShelf}, 1000.0f, 8000.0, 20.0, -24.0, 0.1},
        {{30000.0, 0.0, 99.0, BandType::LowPass}, 1e6f, 384000.0, 30000.0, 0.0, 24.0},
        {{30000.0, 0.0, 1.0, BandType::HighPass}, 48000.0f, 48000.0, 21600.0, 0.0, 1.0},
    };
    for (const Case& c : cases) {
        const EqBand band(c.in, c.rate);
        EXPECT_EQ(band.sample_rate, c.fs);
        EXPECT_EQ(band.frequency, c.frequency);
        EXPECT_EQ(band.gain_db, c.gain_db);
        EXPECT_EQ(band.q, c.q);
        EXPECT_EQ(band.band_type, c.in.band_type);
        // The design must use the clamped values. The designers' own limits are wider, so a raw q
        // of 99 would pass through lowpass_biquad where the band holds 24.
        EXPECT_EQ(band.coefficients, biquad_design({c.frequency, c.gain_db, c.q, c.in.band_type}, c.fs));
        for (double s : band.states) EXPECT_EQ(s, 0.0);
    }
}

TEST(EqBand, UpdateRedesignsOnlyOnChangeAndKeepsStates) {
    EqBand band({1000.0, 6.0, 1.0, BandType::Peaking}, 48000.0f);
    // Runs signal through both channels first, so that the states compared below have had a chance
    // to move from zero.
    for (int i = 0; i < 10; ++i) band.process(0.5f, -0.25f);
    const auto states = band.states;

    // Same inputs (and inputs that clamp to the same values): nothing moves.
    band.coefficients.b0 = 42.0;  // marker: a redesign would overwrite it
    band.update({1000.0, 6.0, 1.0, BandType::Peaking});
    band.update({1000.0, 6.0, 1.0, BandType::Peaking});
    EXPECT_EQ(band.coefficients.b0, 42.0);

    band.update({1000.0, 6.5, 1.0, BandType::Peaking});
    EXPECT_EQ(band.coefficients, peaking_biquad(1000.0, 6.5, 48000.0, 1.0));
    // Keeping the states lets the filter carry on from its past signal when a setting changes,
    // instead of restarting from silence.
    EXPECT_EQ(band.states, states);

    band.update({1000.0, 6.5, 1.0, BandType::HighShelf});
    EXPECT_EQ(band.coefficients, high_shelf_biquad(1000.0, 6.5, 48000.0, 1.0));
    EXPECT_EQ(band.band_type, BandType::HighShelf);

    // Updates clamp as construction does: the NaN frequency gives 1000 Hz and 99 dB stops at 24
    // dB.
    band.update({kNaN, 99.0, 1.0, BandType::HighShelf});
    EXPECT_EQ(band.frequency, 1000.0);
    EXPECT_EQ(band.gain_db, 24.0);
}

TEST(EqBand, ProcessesBothChannelsThroughTheDesign) {
    EqBand band({1000.0, 6.0, 1.0, BandType::Peaking}, 48000.0f);
    // Copied before processing, so each channel is measured from cleared states.
    EqBand other = band;
    const double left_db = test::sine_gain_db(
        [&](double x) { return static_cast<double>(band.process(static_cast<float>(x), 0.0f)[0]); }, 1000.0, 48000.0);
    const double right_db = test::sine_gain_db(
        [&](double x) { return static_cast<double>(other.process(0.0f, static_cast<float>(x))[1]); }, 1000.0, 48000.0);
    EXPECT_NEAR(left_db, 6.0, 1e-3);
    EXPECT_NEAR(right_db, 6.0, 1e-3);
}

TEST(EqBand, ProcessAndUpdateAllocateNothing) {
    EqBand band({200.0, -3.0, 0.8, BandType::LowShelf}, 48000.0f);
    // Counting starts after the band is built, so only the loop is measured.
    tv::test::AllocationCounter counter;
    float sum = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        // The frequency moves by 0.1 Hz a pass, from 200 to 399.9 Hz, so redesigns are counted
        // along with processing.
        band.update({200.0 + i * 0.1, -3.0, 0.8, BandType::LowShelf});
        const auto out = band.process(std::sin(i * 0.02f), 0.1f);
        sum += out[0] + out[1];
    }
    EXPECT_EQ(counter.allocations(), 0u);
    // A NaN or infinity from one sample would stay in the sum to the end, so this single check
    // covers the whole loop.
    EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace tv::fx
