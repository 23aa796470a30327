/*
 * Checks a chorus-like core that writes its input to a ring of past samples, reads the ring once
 * per voice at an LFO-swept fractional delay, and mixes the voices' average with the input.
 * Settings are sanitised on construction and the ring is sized from the sample rate; process_block
 * then works in place and carries the ring, the LFO phase and the parameter glides from one block
 * to the next. Tests with no swing compare against delays worked out by hand, and swept ones
 * against a per-sample reference that must match exactly.
 */
#include "fx/modulation/modulation_voices.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::ModulationSettings;
using tv::fx::ModulationVoices;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Depth 0 stops the LFO from moving the delays and mix 1 removes the dry signal, so the output is
// nothing but delayed input.
ModulationSettings still(std::uint64_t voices, float base_delay_ms) {
    ModulationSettings s;
    s.voices = voices;
    s.depth = 0.0f;
    s.mix = 1.0f;
    s.base_delay_ms = base_delay_ms;
    return s;
}

// Takes the samples by value because process_block overwrites its buffer; the caller keeps the
// input for comparison.
std::vector<float> run(ModulationVoices& core, std::vector<float> x) {
    core.process_block(x.data(), x.size());
    return x;
}

TEST(ModulationSettings, SanitizeClampsAndReplacesNonFinite) {
    struct Case {
        ModulationSettings in;
        ModulationSettings out;
    };
    // Finite values are clamped, for example a rate of 100 to 16 and a base delay of 0.1 to 1. NaN
    // and infinity get a fixed replacement instead, so an infinite rate becomes 0.8 and not 16.
    const Case cases[] = {
        {{0, 0.8f, 0.5f, 0.7f, 0.35f, 14.0f, 6.0f}, {1, 0.8f, 0.5f, 0.7f, 0.35f, 14.0f, 6.0f}},
        {{9, 100.0f, 2.0f, -1.0f, 3.0f, 0.1f, 50.0f}, {4, 16.0f, 1.0f, 0.0f, 1.0f, 1.0f, 12.0f}},
        {{2, 0.0f, -1.0f, 5.0f, -2.0f, 99.0f, -3.0f}, {2, 0.01f, 0.0f, 1.0f, 0.0f, 30.0f, 0.0f}},
        {{4, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN}, {4, 0.8f, 0.5f, 0.7f, 0.35f, 14.0f, 6.0f}},
        {{4, kInf, -kInf, kInf, kInf, -kInf, kInf}, {4, 0.8f, 0.5f, 0.7f, 0.35f, 14.0f, 6.0f}},
    };
    for (const auto& c : cases) {
        ModulationSettings s = c.in;
        s.sanitize();
        EXPECT_EQ(s.voices, c.out.voices);
        EXPECT_EQ(s.rate_hz, c.out.rate_hz);
        EXPECT_EQ(s.depth, c.out.depth);
        EXPECT_EQ(s.spread, c.out.spread);
        EXPECT_EQ(s.mix, c.out.mix);
        EXPECT_EQ(s.base_delay_ms, c.out.base_delay_ms);
        EXPECT_EQ(s.excursion_ms, c.out.excursion_ms);
    }
}

TEST(ModulationVoices, EngineConstructorSizesHistoryFromRate) {
    struct Case {
        float rate;
        float used_rate;
        std::size_t length;
    };
    // The lengths equal 60 ms of samples, rounded up, plus 8: 48000 Hz gives 2880 + 8, and 1000.5
    // Hz gives 61 + 8 = 69. Zero, negative and NaN rates are replaced by 1000 Hz.
    const Case cases[] = {
        {48000.0f, 48000.0f, 2888}, {44100.0f, 44100.0f, 2654}, {0.0f, 1000.0f, 68},
        {kNaN, 1000.0f, 68},        {-5.0f, 1000.0f, 68},       {1000.5f, 1000.5f, 69},
    };
    for (const auto& c : cases) {
        ModulationSettings s;
        ModulationVoices core(s, c.rate);
        EXPECT_EQ(core.sample_rate(), c.used_rate) << c.rate;
        EXPECT_EQ(core.history_length(), c.length) << c.rate;
    }
    ModulationSettings s;
    s.voices = 0;
    s.depth = kNaN;
    ModulationVoices core(s, 48000.0f);
    EXPECT_EQ(s.voices, 1u) << "the caller's settings are sanitised in place";
    // The current depth starts at the sanitised setting, here the replacement for NaN, rather than
    // gliding up from 0.
    EXPECT_EQ(core.depth_current(), 0.5f);
}

TEST(ModulationVoices, ImpulseThroughStillVoiceComesOutAtBaseDelay) {
    ModulationSettings s = still(1, 1.0f);
    ModulationVoices core(s, 48000.0f);
    std::vector<float> x(200, 0.0f);
    x[0] = 1.0f;
    const auto y = run(core, x);
    // 1 ms at 48000 Hz is exactly 48 samples. With no fractional part the interpolation returns
    // the stored sample itself, so exact comparison is possible.
    for (std::size_t n = 0; n < y.size(); ++n) EXPECT_EQ(y[n], n == 48 ? 1.0f : 0.0f) << n;
}

// A ramp passes a Catmull-Rom read unchanged in shape, so each voice returns
// the ramp delayed by its exact (fractional) delay: an independent check of the
// voice stretch, the clamps and the interpolation direction.
TEST(ModulationVoices, StillVoicesDelayARampByTheirStretchedDelays) {
    struct Case {
        const char* name;
        std::uint64_t voices;
        float base_ms;
        float rate;
        std::size_t history;  // 0: engine constructor
        double mean_delay;
    };
    // Voice i waits 1 + 0.27 * i times the base delay: 480 samples become 609.6, 739.2 and 868.8.
    // Averaging the voices delays the ramp by the mean of their delays. In the last two cases the
    // requested 1 and 672 samples are held at 2 and at 20 - 4 = 16.
    const Case cases[] = {
        {"one voice", 1, 10.0f, 48000.0f, 0, 480.0},
        {"two voices", 2, 10.0f, 48000.0f, 0, (480.0 + 609.6) / 2.0},
        {"four voices", 4, 10.0f, 48000.0f, 0, (480.0 + 609.6 + 739.2 + 868.8) / 4.0},
        {"voices clamp to four", 9, 10.0f, 48000.0f, 0, (480.0 + 609.6 + 739.2 + 868.8) / 4.0},
        {"held at two samples", 1, 1.0f, 1000.0f, 0, 2.0},
        {"held at history - 4", 1, 14.0f, 48000.0f, 20, 16.0},
    };
    for (const auto& c : cases) {
        ModulationSettings s = still(c.voices, c.base_ms);
        ModulationVoices core = c.history == 0 ? ModulationVoices(s, c.rate)
                                               : ModulationVoices::with_history(c.history, c.rate, s);
        std::vector<float> x(1500);
        for (std::size_t n = 0; n < x.size(); ++n) x[n] = 0.001f * static_cast<float>(n);
        const auto y = run(core, x);
        // From n = 1000 on, even the longest delay reads ramp samples and not the initial zeros.
        // One sample of delay changes the output by 0.001, so the tolerance allows an error of 0.2
        // samples. With two voices the mean is 544.8, and y[1000] should be 0.4552.
        for (std::size_t n = 1000; n < x.size(); n += 37) {
            EXPECT_NEAR(y[n], 0.001 * (static_cast<double>(n) - c.mean_delay), 2e-4) << c.name << " n=" << n;
        }
    }
}

TEST(ModulationVoices, LargeSwingStaysInsideTheHistory) {
    ModulationSettings s;
    // The fourth voice asks for up to 1.81 * 30 + 12 = 66.3 samples at 1000 Hz, more than the 68 -
    // 4 = 64 that the clamp allows.
    s.voices = 4;
    s.depth = 1.0f;
    s.excursion_ms = 12.0f;
    s.base_delay_ms = 30.0f;
    s.rate_hz = 16.0f;
    s.mix = 1.0f;
    ModulationVoices core(s, 1000.0f);  // 68 samples: every voice hits the top clamp
    std::vector<float> x(5000);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = std::sin(0.05f * static_cast<float>(n));
    const auto y = run(core, x);
    // A Catmull-Rom read can overshoot the samples it passes through, so the bound is wider than
    // the input's range of -1 to 1.
    for (float v : y) ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 1.5f);
    EXPECT_GE(core.lfo_phase(), 0.0f);
    EXPECT_LT(core.lfo_phase(), 6.2831855f);
}

TEST(ModulationVoices, DepthAndMixGlideUnlessSnapped) {
    ModulationSettings s = still(1, 5.0f);
    s.mix = 0.0f;
    ModulationVoices core(s, 48000.0f);
    ModulationSettings next = s;
    next.depth = 1.0f;
    next.mix = 1.0f;
    core.apply_settings(next);
    std::vector<float> silence(1200, 0.0f);  // 25 ms
    core.process_block(silence.data(), silence.size());
    // The glides advance with the samples processed, silent ones included. 25 ms is one time
    // constant for the depth, giving 0.632, while the mix uses 15 ms and reaches 0.811.
    EXPECT_NEAR(core.depth_current(), 1.0 - std::exp(-1.0), 1e-3);
    EXPECT_NEAR(core.mix_current(), 1.0 - std::exp(-25.0 / 15.0), 1e-3);

    ModulationVoices snapped(s, 48000.0f);
    snapped.apply_settings_snapped(next);
    EXPECT_EQ(snapped.depth_current(), 1.0f);
    EXPECT_EQ(snapped.mix_current(), 1.0f);
}

TEST(ModulationVoices, MixZeroPassesInputAndHistoryStillFills) {
    ModulationSettings s;
    // Even when no voice is audible, the input must enter the ring; otherwise raising the mix
    // later would first play outdated history.
    s.mix = 0.0f;
    ModulationVoices core(s, 48000.0f);
    std::vector<float> x = {0.3f, -0.7f, 1.0e-40f, 0.0f, 2.5f};
    const auto y = run(core, x);
    for (std::size_t n = 0; n < x.size(); ++n) EXPECT_EQ(y[n], x[n]);
    // Stored unchanged: the subnormal sample counts as nonzero.
    EXPECT_EQ(core.nonzero(), 4u);
}

TEST(ModulationVoices, ResetReturnsToSilenceAtPhaseZero) {
    ModulationSettings s = still(1, 1.0f);
    ModulationVoices core(s, 48000.0f);
    // More samples than the ring's 2888, so the whole ring has been written before reset has to
    // clear it.
    std::vector<float> noise(3000);
    for (std::size_t n = 0; n < noise.size(); ++n) noise[n] = std::sin(1.3f * static_cast<float>(n));
    run(core, noise);
    ModulationSettings next = s;
    // The new mix has only been set as a target when reset is called. Reset must jump to it, or
    // the impulse below would not come out at exactly 0.5.
    next.mix = 0.5f;
    core.apply_settings(next);
    core.reset();
    EXPECT_EQ(core.nonzero(), 0u);
    EXPECT_EQ(core.lfo_phase(), 0.0f);
    EXPECT_EQ(core.mix_current(), 0.5f);
    // After reset the history holds only zeros: an impulse again appears at 48.
    std::vector<float> x(60, 0.0f);
    x[0] = 1.0f;
    const auto y = run(core, x);
    EXPECT_EQ(y[47], 0.0f);
    EXPECT_EQ(y[48], 0.5f);
}

TEST(ModulationVoices, BlockSplitMatchesOneBlock) {
    ModulationSettings s;
    s.voices = 3;
    s.depth = 0.9f;
    s.rate_hz = 3.0f;
    ModulationSettings s2 = s;
    ModulationVoices whole(s, 44100.0f);
    ModulationVoices parts(s2, 44100.0f);
    // Longer than the 2654-sample ring, so the write position wraps while the blocks of 1000, the
    // last one only 96 long, end at other places.
    std::vector<float> x(4096);
    for (std::size_t n = 0; n < x.size(); ++n) x[n] = std::sin(0.02f * static_cast<float>(n));
    const auto a = run(whole, x);
    std::vector<float> b = x;
    for (std::size_t off = 0; off < b.size(); off += 1000) {
        parts.process_block(b.data() + off, std::min<std::size_t>(1000, b.size() - off));
    }
    // An empty block must leave the buffer as it is.
    parts.process_block(b.data(), 0);
    EXPECT_EQ(a, b);
}

// The voices sample by sample in plain single precision: the block path must give these
// bits, whether its run reads the ring after writing all of it or (near the longest
// delays) sample by sample.
std::vector<float> reference_voices(const ModulationSettings& s, float fs, std::size_t length,
                                    const std::vector<float>& x) {
    constexpr float kTwoPi = 6.2831855f;
    std::vector<float> h(length, 0.0f), y(x.size());
    std::size_t w = 0;
    float phase = 0.0f;
    const float n = static_cast<float>(s.voices);
    for (std::size_t k = 0; k < x.size(); ++k) {
        h[w] = x[k];
        // Depth and mix are taken as constants, so this matches the core only while its settings
        // have not changed since construction; no glide is modelled.
        const float swing = s.excursion_ms * s.depth;
        float sum = 0.0f;
        for (std::uint64_t i = 0; i < s.voices; ++i) {
            const float fi = static_cast<float>(i);
            const float ms = (1.0f + 0.27f * fi) * s.base_delay_ms + std::sin(phase + fi * (s.spread * kTwoPi / n)) * swing;
            // The four reads lie floor(d) - 1 to floor(d) + 2 samples back. The limits keep them
            // between 1 and length - 2, inside the ring.
            const float d = std::min(std::max(ms * (fs / 1000.0f), 2.0f), static_cast<float>(length - 4));
            const float t = d - std::floor(d);
            // Adding length first keeps the unsigned subtraction from wrapping below zero: w = 5,
            // length 20 and d = 10.3 give index 15, with the newer neighbour yn at 16.
            const std::size_t b = (w + length - static_cast<std::size_t>(std::floor(d))) % length;
            const float yn = h[(b + 1) % length], y0 = h[b], y1 = h[(b + length - 1) % length],
                        y2 = h[(b + length - 2) % length];
            // The cubic gives y0 at t = 0 and y1, the older sample, at t = 1. Regrouping these
            // terms could change the rounding and break the exact match.
            const float c1 = 0.5f * y1 - 0.5f * yn;
            const float c2 = yn - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
            const float c3 = 1.5f * y0 - 0.5f * yn - 1.5f * y1 + 0.5f * y2;
            sum += y0 + t * (c1 + t * (c2 + t * c3));
        }
        w = (w + 1) % length;
        // The phase advances after the voices have used it, so the first sample is read at phase
        // 0.
        phase = std::fmod(phase + s.rate_hz * kTwoPi / fs, kTwoPi);
        y[k] = sum * (1.0f / n) * s.mix + (1.0f - s.mix) * x[k];
    }
    return y;
}

TEST(ModulationVoices, BlocksMatchTheVoicesSampleBySample) {
    struct Case {
        const char* name;
        float fs;
        std::uint64_t voices;
        float base_ms;
        float depth;
        float rate_hz;
    };
    // The second case asks for up to 66.3 ms, or 3182 samples, and is held at 2888 - 4 = 2884. The
    // last one swings 12 ms around a 1 ms delay, so it also asks for negative delays and rests on
    // the lower limit of 2.
    const Case cases[] = {
        {"ordinary chorus", 48000.0f, 3, 14.0f, 0.42f, 0.65f},
        {"four voices near the longest delay", 48000.0f, 4, 30.0f, 1.0f, 5.0f},
        {"every voice on the top clamp", 1000.0f, 4, 30.0f, 1.0f, 16.0f},
        {"one voice", 44100.0f, 1, 1.0f, 1.0f, 2.0f},
    };
    for (const auto& c : cases) {
        ModulationSettings s;
        s.voices = c.voices;
        s.base_delay_ms = c.base_ms;
        s.depth = c.depth;
        s.rate_hz = c.rate_hz;
        s.excursion_ms = 12.0f;
        s.mix = 0.6f;
        ModulationVoices core(s, c.fs);
        std::vector<float> x(20000);
        for (std::size_t n = 0; n < x.size(); ++n) x[n] = std::sin(0.031f * static_cast<float>(n)) * (n % 7 == 0 ? 0.0f : 0.8f);
        // The reference gets the settings after the constructor has sanitised them, and the core's
        // own ring length, since both affect the clamps.
        const auto want = reference_voices(s, c.fs, core.history_length(), x);
        std::vector<float> y = x;
        // Uneven lengths, down to a single sample, keep moving the block edges relative to the end
        // of the ring.
        const std::size_t sizes[] = {128, 61, 256, 7, 200, 1};
        for (std::size_t off = 0, k = 0; off < y.size(); ++k) {
            const std::size_t len = std::min(sizes[k % std::size(sizes)], y.size() - off);
            core.process_block(y.data() + off, len);
            off += len;
        }
        EXPECT_EQ(y, want) << c.name;
    }
}

TEST(ModulationVoices, ProcessingAndSettingsDoNotAllocate) {
    ModulationSettings s;
    ModulationVoices core(s, 48000.0f);
    // Allocated before the counter starts, so only the core's own calls are measured.
    std::vector<float> block(1024, 0.25f);
    tv::test::AllocationCounter counter;
    for (int i = 0; i < 20; ++i) core.process_block(block.data(), block.size());
    s.depth = 0.1f;
    core.apply_settings(s);
    core.apply_settings_snapped(s);
    core.reset();
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
