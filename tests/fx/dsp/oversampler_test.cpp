/*
 * Tests the 4x oversampler, the function that repairs a pair of crossover frequencies, and the
 * three-band crossover built from such a pair. The oversampler hands a callback four samples for
 * every input sample and filters the results back to one output, so an identity callback exposes
 * its filters alone. Both processors keep state between samples; tests therefore begin with new
 * objects or call reset, and compare what is left with a fresh or zero state.
 */
#include "fx/dsp/oversampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "../dsp/sine_probe.hpp"
#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

// With a shaper that changes nothing, the output shows just the interpolation and decimation
// filters.
constexpr auto identity = [](float v) { return v; };

// The oversampler is used in whatever state the caller left it, so leftovers from earlier input
// appear in the returned response. The reset test relies on this.
std::vector<float> impulse_response(Oversampler& os, std::size_t length) {
    std::vector<float> out;
    for (std::size_t n = 0; n < length; ++n) out.push_back(os.process(n == 0 ? 1.0f : 0.0f, identity));
    return out;
}

TEST(Oversampler, HalfbandTapsAreSymmetricKaiserValues) {
    const Oversampler os;
    const auto& c = os.halfband();
    EXPECT_NEAR(c[11], 0.3160658f, 2e-7f);
    EXPECT_NEAR(c[0], -0.0000324f, 5e-8f);
    // A 47-tap halfband has zeros at even distances from its centre, which leaves 24 side taps.
    // They are stored without the centre, so c[11] and c[12] are its two neighbours and tap j
    // mirrors 23 - j.
    for (std::size_t j = 0; j < c.size(); ++j) EXPECT_EQ(c[j], c[23 - j]) << j;
    // With the 0.5 centre tap the 47-tap halfband passes DC with gain 1.
    double sum = 0.5;
    for (float v : c) sum += v;
    EXPECT_NEAR(sum, 1.0, 1e-4);
    EXPECT_EQ(os.kernel().size(), Oversampler::kernel_taps);
}

TEST(Oversampler, IdentityImpulseResponseIsCentredOnTheLatency) {
    Oversampler os;
    const std::vector<float> h = impulse_response(os, 128);
    const std::size_t peak = Oversampler::latency_samples;
    for (std::size_t n = 0; n < h.size(); ++n) {
        if (n != peak) EXPECT_LT(std::fabs(h[n]), h[peak]) << n;
    }
    // The peak and its two neighbours add up to about 1.1227, while the DC gain tested below is
    // 1.00008, so the remaining taps sum to roughly -0.1226.
    EXPECT_NEAR(h[peak], 0.8677f, 1e-4f);
    EXPECT_NEAR(h[peak - 1], 0.1275f, 1e-4f);
    EXPECT_NEAR(h[peak + 1], 0.1275f, 1e-4f);
    // Linear phase: symmetric about the peak.
    for (std::size_t k = 1; k <= peak; ++k) EXPECT_NEAR(h[peak - k], h[peak + k], 1e-6f) << k;
    // The filters are finite, so once the impulse has left their delay lines the output is exactly
    // zero, not merely small.
    for (std::size_t n = 2 * peak + 1; n < h.size(); ++n) EXPECT_EQ(h[n], 0.0f) << n;
}

TEST(Oversampler, ConstantSettlesToTheDcGain) {
    Oversampler os;
    float y = 0.0f;
    for (int n = 0; n < 400; ++n) y = os.process(0.5f, identity);
    EXPECT_NEAR(y / 0.5f, 1.00008f, 2e-5f);
}

TEST(Oversampler, PassbandSineKeepsItsLevel) {
    Oversampler os;
    const double gain_db = test::sine_gain_db([&](double x) { return static_cast<double>(os.process(static_cast<float>(x), identity)); },
                                              1000.0, 48000.0);
    EXPECT_NEAR(gain_db, 0.0, 0.01);
}

TEST(Oversampler, ShaperSeesFourSamplesPerInputInTimeOrder) {
    Oversampler os;
    // A 4x-rate ramp interpolated from a slow ramp must come out increasing.
    for (int n = 0; n < 60; ++n) os.process(0.01f * static_cast<float>(n), identity);
    std::vector<float> seen;
    // The warm-up ended at 0.59, so 0.6 continues the same ramp and the four values should climb
    // by about 0.0025 each.
    os.process(0.6f, [&](float v) {
        seen.push_back(v);
        return v;
    });
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_GT(seen[i], seen[i - 1]);
}

TEST(Oversampler, ResetRestoresTheFreshResponseWithoutAllocating) {
    Oversampler os;
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    {
        // The inner scope ends the counting before the vectors and the second oversampler below
        // are made.
        tv::test::AllocationCounter counter;
        for (int n = 0; n < 1000; ++n) os.process(noise(rng), [](float v) { return std::tanh(3.0f * v); });
        os.reset();
        EXPECT_EQ(counter.allocations(), 0u);
    }
    Oversampler fresh;
    // Exact equality: one stale delay-line value that reaches the output would break it.
    EXPECT_EQ(impulse_response(os, 100), impulse_response(fresh, 100));
}

TEST(CrossoverFrequencies, SanitisesThePair) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        float rate;
        double low, high;
        double want_low, want_high;
    };
    // The high frequency is limited first, to 80 Hz at the bottom and to the smaller of 20000 Hz
    // and 0.45 of the rate at the top (8000 gives 3600). The low one is at least 30 Hz and stays a
    // factor 2^(1/6), about 1.1225, under the high one: 180 with 50 gives 80 and 80 / 1.1225 =
    // 71.27. NaN falls back to 180 and 2800.
    const Case cases[] = {
        {48000.0f, 180.0, 2800.0, 180.0, 2800.0},
        {48000.0f, 180.0, 50.0, 80.0 / 1.122462048309373, 80.0},
        {48000.0f, 3000.0, 2800.0, 2800.0 / 1.122462048309373, 2800.0},
        {48000.0f, nan, nan, 180.0, 2800.0},
        {8000.0f, 180.0, 20000.0, 180.0, 3600.0},
        {48000.0f, 10.0, 30000.0, 30.0, 20000.0},
        {std::numeric_limits<float>::infinity(), 180.0, 30000.0, 180.0, 20000.0},
    };
    for (const Case& c : cases) {
        const CrossoverFrequencies f = crossover_frequencies(c.rate, c.low, c.high);
        EXPECT_DOUBLE_EQ(f.low, c.want_low) << c.rate << " " << c.low << " " << c.high;
        EXPECT_DOUBLE_EQ(f.high, c.want_high) << c.rate << " " << c.low << " " << c.high;
    }
    EXPECT_NEAR(crossover_frequencies(48000.0f, 180.0, 50.0).low, 71.27, 0.005);
    EXPECT_NEAR(crossover_frequencies(48000.0f, 3000.0, 2800.0).low, 2494.5, 0.05);
}

TEST(ThreeBandCrossover, BandsSumToAnAllpassAndSeparate) {
    struct Case {
        double frequency_hz;
        int loudest;  // 0 low, 1 mid, 2 high
    };
    // 40 Hz and 12000 Hz lie more than two octaves outside the 180 and 2800 Hz splits, and 800 Hz
    // lies well between them, so one band clearly dominates.
    const Case cases[] = {{40.0, 0}, {800.0, 1}, {12000.0, 2}};
    const double fs = 48000.0;
    for (const Case& c : cases) {
        ThreeBandCrossover x({180.0, 2800.0}, 48000.0f);
        std::array<double, 3> band_gain{};
        for (int b = 0; b < 3; ++b) {
            // Each band gets its own crossover, so no measurement starts with state left by
            // another.
            ThreeBandCrossover probe({180.0, 2800.0}, 48000.0f);
            band_gain[static_cast<std::size_t>(b)] = std::abs(test::sine_response(
                [&](double v) {
                    const ThreeBands t = probe.split(v);
                    return b == 0 ? t.low : b == 1 ? t.mid : t.high;
                },
                c.frequency_hz, fs));
        }
        const double sum_gain = std::abs(test::sine_response(
            [&](double v) {
                const ThreeBands t = x.split(v);
                return t.low + t.mid + t.high;
            },
            c.frequency_hz, fs));
        // An allpass shifts phase but not level, so the magnitude of the summed response is
        // compared, not the waveform.
        EXPECT_NEAR(sum_gain, 1.0, 1e-6) << c.frequency_hz;
        for (int b = 0; b < 3; ++b) {
            if (b != c.loudest) EXPECT_LT(band_gain[static_cast<std::size_t>(b)], 0.25) << c.frequency_hz << " band " << b;
        }
        EXPECT_GT(band_gain[static_cast<std::size_t>(c.loudest)], 0.9) << c.frequency_hz;
    }
}

TEST(ThreeBandCrossover, SilenceKeepsStatesAtZeroAndResetClears) {
    ThreeBandCrossover x({180.0, 2800.0}, 44100.0f);
    for (int n = 0; n < 1000; ++n) {
        const ThreeBands t = x.split(0.0);
        ASSERT_EQ(t.low + t.mid + t.high, 0.0);
    }
    for (double s : x.states()) EXPECT_EQ(s, 0.0);
    for (int n = 0; n < 100; ++n) x.split(std::sin(0.1 * n));
    // The frequencies change while the states are non-zero, so reset has to clear them after a
    // retune as well.
    x.set_frequencies({300.0, 5000.0});
    x.reset();
    for (double s : x.states()) EXPECT_EQ(s, 0.0);
}

}  // namespace
}  // namespace tv::fx
