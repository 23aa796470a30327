/*
 * Checks VocoderStretch from two sides: the numbers it derives from sample rate and semitones
 * (window, ratio, step, phase) and the samples it puts out. The pitch test sends a sine through
 * shift_sine, lets strongest_frequency search the result by calling dft_magnitude per candidate,
 * and compares the peak with the expected pitch. An instance carries ring and phase state from
 * sample to sample, so table rows get a fresh one, and block processing is compared with single
 * samples on two instances given the same changes.
 */
#include "fx/pitch/pitch_shifter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::VocoderStretch;

// Magnitude of one frequency in a block, by a direct (naive) DFT sum.
double dft_magnitude(const std::vector<float>& x, double freq_hz, double rate) {
    double re = 0.0, im = 0.0;
    for (std::size_t n = 0; n < x.size(); ++n) {
        const double w = 2.0 * std::numbers::pi * freq_hz * static_cast<double>(n) / rate;
        re += x[n] * std::cos(w);
        im -= x[n] * std::sin(w);
    }
    // Dividing by the block length makes readings comparable between blocks: a sine of amplitude
    // 0.5 reads about 0.25 at its own frequency. The block must not be empty, or this becomes 0/0.
    return std::hypot(re, im) / static_cast<double>(x.size());
}

// Scans upward from lo and replaces the best only on a strictly larger magnitude, so a tie keeps
// the lower frequency. The result is no finer than step.
double strongest_frequency(const std::vector<float>& x, double rate, double lo, double hi, double step) {
    double best_f = lo, best_m = -1.0;
    for (double f = lo; f <= hi; f += step) {
        const double m = dft_magnitude(x, f, rate);
        if (m > best_m) {
            best_m = m;
            best_f = f;
        }
    }
    return best_f;
}

// Runs skip + keep samples through one shifter but returns just the last keep, so the start-up is
// processed and left out of the analysis.
std::vector<float> shift_sine(float semitones, double freq_hz, float rate, std::size_t skip, std::size_t keep) {
    VocoderStretch s(rate);
    s.set_semitones(semitones);
    std::vector<float> out;
    out.reserve(keep);
    for (std::size_t n = 0; n < skip + keep; ++n) {
        const float x = 0.5f * static_cast<float>(std::sin(2.0 * std::numbers::pi * freq_hz * n / rate));
        const float y = s.process(x);
        if (n >= skip) out.push_back(y);
    }
    return out;
}

TEST(VocoderStretch, WindowFollowsSampleRate) {
    struct Case {
        float rate;
        std::size_t window;
        float used_rate;
    };
    // The window is 60 ms of the used rate, capped at 4096: 0.06 x 44100 = 2646, while 88200 would
    // give 5292 and is capped. Finite rates are first limited to 8000..384000, and non-finite ones
    // become 48000.
    const Case cases[] = {
        {8000.0f, 480, 8000.0f},
        {44100.0f, 2646, 44100.0f},
        {48000.0f, 2880, 48000.0f},
        {88200.0f, 4096, 88200.0f},
        {384000.0f, 4096, 384000.0f},
        {1000.0f, 480, 8000.0f},
        {1.0e7f, 4096, 384000.0f},
        {std::numeric_limits<float>::quiet_NaN(), 2880, 48000.0f},
        {std::numeric_limits<float>::infinity(), 2880, 48000.0f},
    };
    for (const auto& c : cases) {
        VocoderStretch s(c.rate);
        EXPECT_EQ(s.window(), c.window) << c.rate;
        EXPECT_EQ(s.sample_rate(), c.used_rate) << c.rate;
    }
}

TEST(VocoderStretch, ZeroShiftIsClampedBypass) {
    VocoderStretch s(48000.0f);
    // At zero shift the output is the input limited to -1..1. The 1.0e-30f entry shows that tiny
    // values pass unchanged instead of being flushed to zero.
    const float inputs[] = {0.0f, 0.25f, -0.75f, 1.7f, -3.0f, 1.0e-30f, 0.999f};
    const float expected[] = {0.0f, 0.25f, -0.75f, 1.0f, -1.0f, 1.0e-30f, 0.999f};
    for (std::size_t i = 0; i < std::size(inputs); ++i) EXPECT_EQ(s.process(inputs[i]), expected[i]);
}

TEST(VocoderStretch, SetSemitonesSanitisesAndDerivesStep) {
    struct Case {
        float in;
        float semitones;
        float ratio;
    };
    const Case cases[] = {
        {std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f},
        {30.0f, 24.0f, 4.0f},
        {-30.0f, -24.0f, 0.25f},
        {12.0f, 12.0f, 2.0f},
        {-12.0f, -12.0f, 0.5f},
    };
    for (const auto& c : cases) {
        VocoderStretch s(48000.0f);
        s.set_semitones(7.0f);  // start away from every case so the change applies
        s.set_semitones(c.in);
        EXPECT_EQ(s.semitones(), c.semitones) << c.in;
        EXPECT_FLOAT_EQ(s.ratio(), c.ratio) << c.in;
    }
    VocoderStretch up(48000.0f);
    up.set_semitones(12.0f);
    // The step is the distance of the ratio from 1, divided by the window. At 12 semitones that is
    // (2 - 1) / 2880, at -12 it is (1 - 0.5) / 2880, and at 24 with the 8 kHz window (4 - 1) /
    // 480.
    EXPECT_FLOAT_EQ(up.step(), 1.0f / 2880.0f);
    VocoderStretch down(48000.0f);
    down.set_semitones(-12.0f);
    EXPECT_FLOAT_EQ(down.step(), 0.5f / 2880.0f);
    VocoderStretch far(8000.0f);
    far.set_semitones(24.0f);
    EXPECT_FLOAT_EQ(far.step(), 3.0f / 480.0f);
}

TEST(VocoderStretch, IgnoresChangesBelowAThousandthOfASemitone) {
    struct Case {
        float to;
        bool applied;
    };
    const Case cases[] = {{5.0005f, false}, {4.9995f, false}, {5.001f, true}, {4.999f, true}, {5.01f, true}};
    // Each row starts again from 5.0, because the threshold is measured against the stored value.
    // A rejected 5.0005 must leave exactly 5.0 behind, not a rounded neighbour.
    for (const auto& c : cases) {
        VocoderStretch s(48000.0f);
        s.set_semitones(5.0f);
        s.set_semitones(c.to);
        EXPECT_EQ(s.semitones(), c.applied ? c.to : 5.0f) << c.to;
    }
}

TEST(VocoderStretch, BackToZeroRewindsPhaseAndBypasses) {
    VocoderStretch s(48000.0f);
    s.set_semitones(7.0f);
    for (int i = 0; i < 1000; ++i) s.process(0.1f);
    // Seven semitones give a step of about 0.498 / 2880, so 1000 samples move the phase to roughly
    // 0.17, well before it could wrap back to 0.
    EXPECT_GT(s.phase(), 0.0f);
    s.set_semitones(0.0f);
    EXPECT_EQ(s.phase(), 0.0f);
    EXPECT_EQ(s.step(), 0.0f);
    EXPECT_EQ(s.process(0.3f), 0.3f);
}

TEST(VocoderStretch, OctaveShiftsMoveASineByAnOctave) {
    const float rate = 48000.0f;
    struct Case {
        float semitones;
        double in_hz;
        double out_hz;
    };
    const Case cases[] = {{12.0f, 440.0, 880.0}, {-12.0f, 440.0, 220.0}, {7.0f, 400.0, 400.0 * std::pow(2.0, 7.0 / 12.0)}};
    for (const auto& c : cases) {
        // Skip the start (heads read the silent ring), then analyse two sweep cycles.
        const auto y = shift_sine(c.semitones, c.in_hz, rate, 8000, 11520);
        const double peak = strongest_frequency(y, rate, 100.0, 2000.0, 2.0);
        // The block resolves about 48000 / 11520 = 4.2 Hz and the scan moves in 2 Hz steps, hence
        // a tolerance of 6 Hz.
        EXPECT_NEAR(peak, c.out_hz, 6.0) << c.semitones;
        EXPECT_GT(dft_magnitude(y, c.out_hz, rate), 10.0 * dft_magnitude(y, c.in_hz, rate)) << c.semitones;
        // Heads jump back only while their weight is zero, so the output never
        // steps further than the shifted sine itself can move in one sample.
        const double max_slope = 0.5 * 2.0 * std::numbers::pi * c.out_hz / rate;
        // At 880 Hz the steepest step of a sine of amplitude 0.5 is about 0.058, so with the 1.5
        // margin a jump of 0.087 already fails.
        for (std::size_t n = 1; n < y.size(); ++n) ASSERT_LT(std::fabs(y[n] - y[n - 1]), 1.5 * max_slope) << n;
    }
}

TEST(VocoderStretch, ShiftedOutputStartsFromSilence) {
    VocoderStretch s(48000.0f);
    s.set_semitones(-12.0f);
    // Downward heads start at a delay of 0 and W/2: the first has weight 0, the
    // second reads zeros from the fresh ring.
    EXPECT_EQ(s.process(0.8f), 0.0f);
}

// A block runs stage by stage in runs; it must give the frame-at-a-time bits, in place
// too, over a shift change and a return to zero (the bypass) between blocks.
TEST(VocoderStretch, BlocksMatchFrameAtATime) {
    for (float shift : {-12.0f, -2.0f, 7.0f}) {
        SCOPED_TRACE(shift);
        VocoderStretch one(48000.0f), block(48000.0f);
        std::vector<float> x(5000), y(5000), z(5000);
        // The amplitude of 1.2 exceeds full scale, so the limiter takes part in the comparison
        // too.
        for (std::size_t i = 0; i < x.size(); ++i) x[i] = 1.2f * std::sin(0.013f * static_cast<float>(i * i % 9973));
        // One round of sizes covers 1493 samples, so three rounds and a partial fourth fill the
        // 5000, and the last block is cut to 28.
        const std::size_t sizes[] = {1, 63, 64, 65, 300, 1000};
        std::size_t at = 0;
        for (std::size_t k = 0; at < x.size(); ++k) {
            // Even blocks use the full shift and odd ones half of it, so the shift changes at each
            // block boundary. Block 3, with 65 samples, is the one bypass.
            const float semitones = k == 3 ? 0.0f : (k % 2 == 0 ? shift : shift / 2.0f);
            one.set_semitones(semitones);
            block.set_semitones(semitones);
            const std::size_t n = std::min(sizes[k % std::size(sizes)], x.size() - at);
            for (std::size_t i = at; i < at + n; ++i) y[i] = one.process(x[i]);
            std::copy(x.begin() + at, x.begin() + at + n, z.begin() + at);
            // Input and output are the same memory here, so a stage that wrote before reading its
            // source would break the match.
            block.process(z.data() + at, z.data() + at, n);
            at += n;
        }
        EXPECT_EQ(y, z);
    }
}

TEST(VocoderStretch, ProcessDoesNotAllocate) {
    VocoderStretch s(44100.0f);
    // Created after the shifter, so buffers set up by the constructor stay out of the count, while
    // the shift changes and the processing fall inside it.
    tv::test::AllocationCounter counter;
    s.set_semitones(-5.0f);
    float acc = 0.0f;
    for (int i = 0; i < 10000; ++i) acc += s.process(std::sin(0.01f * i));
    s.set_semitones(0.0f);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_TRUE(std::isfinite(acc));
}

}  // namespace
