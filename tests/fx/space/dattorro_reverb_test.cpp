/*
 * Pins down the Dattorro reverb from its memory layout to its output bits. DattorroLayout turns a
 * sample rate into delay lengths and storage; DattorroReverb is then driven by setters and
 * process_frame, with impulses and seeded noise as input. Setters called before the first frame
 * take effect at once, while a diffusion change on a running reverb glides, so many tests
 * configure first and process afterwards. The last test drives the same reverb through
 * render_chunk followed by feed_chunk and demands the same bits as process_frame.
 */
#include "fx/space/dattorro_reverb.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <span>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::DattorroLayout;
using tv::fx::DattorroReverb;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The fixed seed makes a run repeatable, and different seeds give the left and right channels
// unrelated signals. Values lie within -0.5..0.5.
std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

// First frame whose left (side 0) or right (side 1) output is nonzero.
std::size_t first_output(DattorroReverb& r, std::size_t side, std::size_t limit) {
    // The impulse goes in at frame 0 on the left channel alone. The call advances the reverb, so
    // it needs a fresh one for the count to mean a delay from the impulse.
    for (std::size_t n = 0; n < limit; ++n) {
        const auto out = r.process_frame(n == 0 ? 1.0f : 0.0f, 0.0f);
        if (out[side] != 0.0f) return n;
    }
    // Returning limit means that nothing was heard, so callers have to test for a result below the
    // limit they passed.
    return limit;
}

TEST(DattorroLayout, LengthsFollowTheSampleRate) {
    struct Case {
        float rate;
        float used_rate;
        std::uint64_t predelay;
        std::array<std::uint64_t, 4> diffusers;
        std::array<std::uint64_t, 4> tank_delays;
        std::array<std::uint64_t, 2> outputs;
        std::uint64_t excursion;
    };
    // The pre-delay history is 0.264 s of the used rate: 0.264 x 48000 = 12672. That leaves room
    // beyond the 200 ms maximum, which needs 9600 samples. A rate of 1000 is raised to 8000 and
    // NaN becomes 48000, so those rows list the lengths of the rate really used.
    const Case cases[] = {
        {48000.0f, 48000.0f, 12672, {147, 112, 384, 282}, {672, 4453, 1800, 3720}, {677, 913}, 4},
        {44100.0f, 44100.0f, 11642, {135, 103, 353, 259}, {617, 4091, 1654, 3418}, {622, 839}, 4},
        {96000.0f, 96000.0f, 25344, {294, 224, 768, 564}, {1344, 8906, 3600, 7440}, {1354, 1826}, 8},
        {kNaN, 48000.0f, 12672, {147, 112, 384, 282}, {672, 4453, 1800, 3720}, {677, 913}, 4},
        {1000.0f, 8000.0f, 2112, {25, 19, 64, 47}, {112, 742, 300, 620}, {113, 152}, 1},
    };
    for (const auto& c : cases) {
        auto layout = DattorroLayout::create(c.rate);
        ASSERT_TRUE(layout) << c.rate;
        EXPECT_EQ(layout->sample_rate, c.used_rate);
        EXPECT_EQ(layout->predelay_history, c.predelay) << c.rate;
        EXPECT_EQ(layout->input_diffusers, c.diffusers) << c.rate;
        EXPECT_EQ(layout->tank_delays, c.tank_delays) << c.rate;
        EXPECT_EQ(layout->output_allpasses, c.outputs) << c.rate;
        EXPECT_EQ(layout->excursion, c.excursion) << c.rate;
        for (std::size_t i = 0; i < 4; ++i) {
            // A modulated allpass reads up to the excursion beyond its base length, so its history
            // needs that many samples plus one. At 48 kHz the first is 142 + 4 + 1 = 147.
            EXPECT_EQ(layout->tank_allpass_history[i], layout->tank_allpass_base[i] + c.excursion + 1);
        }
        // The LFO rates stay the same in Hz at every sample rate.
        EXPECT_NEAR(layout->lfo_increments[0] * c.used_rate / (2.0 * M_PI), 4.05, 0.01);
        EXPECT_NEAR(layout->lfo_increments[3] * c.used_rate / (2.0 * M_PI), 9.24, 0.01);
        // One pre-delay, four input diffusers, four tank allpasses, four tank delays and two sets
        // of two output allpasses make 17.
        EXPECT_EQ(layout->storage_allocations, 17u);
    }
}

TEST(DattorroLayout, StorageCountsEveryHistory) {
    auto layout = DattorroLayout::create(48000.0f);
    ASSERT_TRUE(layout);
    // The diffuser lengths appear twice because the tank allpasses have the same histories as the
    // input diffusers, and the output allpasses exist once per side. The sum is 28347 samples, or
    // 113388 bytes at 4 bytes each.
    const std::uint64_t samples = 12672 + (147 + 112 + 384 + 282) + (147 + 112 + 384 + 282) +
                                  (672 + 4453 + 1800 + 3720) + 2 * (677 + 913);
    EXPECT_EQ(layout->tank_allpass_base, (std::array<std::uint64_t, 4>{142, 107, 379, 277}));
    EXPECT_EQ(layout->storage_bytes, 4 * samples);
    EXPECT_EQ(DattorroReverb::storage_size(48000.0f), 4 * samples);
}

TEST(DattorroReverb, StartsWithDocumentedControls) {
    DattorroReverb r(48000.0f);
    EXPECT_EQ(r.decay(), 0.8f);
    EXPECT_EQ(r.damping(), 0.4f);
    EXPECT_EQ(r.mix(), 0.3f);
    EXPECT_EQ(r.predelay_ms(), 20.0f);
    EXPECT_EQ(r.input_diffusion(), 1.0f);
    EXPECT_EQ(r.tank_diffusion(), 1.0f);
    EXPECT_FALSE(r.started());
    // The damping of 0.4 maps to a cutoff of 11000 - 9500 x 0.4 = 7200 Hz, which gives a one-pole
    // coefficient of about 0.61.
    EXPECT_NEAR(r.damping_coefficient(), 1.0 - std::exp(-2.0 * M_PI * 7200.0 / 48000.0), 1e-6);
    // The smoothing time constant is 18 ms, or 864 frames at 48 kHz, so each frame closes about
    // 1/864 of the remaining distance.
    EXPECT_NEAR(r.diffusion_smoothing(), 1.0 - std::exp(-1.0 / (48000.0 * 0.018)), 1e-7);
}

TEST(DattorroReverb, SettersClampAndIgnoreNonFinite) {
    DattorroReverb r(48000.0f);
    r.set_decay(2.0f);
    r.set_mix(-1.0f);
    r.set_predelay_ms(500.0f);
    EXPECT_EQ(r.decay(), 0.999f);
    EXPECT_EQ(r.mix(), 0.0f);
    EXPECT_EQ(r.predelay_ms(), 200.0f);
    // Non-finite values are dropped, not clamped: +infinity leaves the mix at 0 instead of raising
    // it to 1, and -infinity leaves the pre-delay at 200.
    r.set_decay(kNaN);
    r.set_mix(kInf);
    r.set_predelay_ms(-kInf);
    EXPECT_EQ(r.decay(), 0.999f);
    EXPECT_EQ(r.mix(), 0.0f);
    EXPECT_EQ(r.predelay_ms(), 200.0f);

    struct Damping {
        float in;
        float stored;
        double cutoff_hz;
    };
    // The cutoff falls linearly from 11000 Hz by 9500 Hz per unit of damping: 0.5 gives 6250 and
    // 0.999 gives 1509.5. The order of the rows matters, because they share one reverb and the NaN
    // row expects the 0.5 left by the row before it.
    const Damping dampings[] = {{0.0f, 0.0f, 11000.0}, {0.999f, 0.999f, 1509.5}, {5.0f, 0.999f, 1509.5},
                                {0.5f, 0.5f, 6250.0},  {kNaN, 0.5f, 6250.0}};
    for (const auto& d : dampings) {
        r.set_damping(d.in);
        EXPECT_EQ(r.damping(), d.stored) << d.in;
        EXPECT_NEAR(r.damping_coefficient(), 1.0 - std::exp(-2.0 * M_PI * d.cutoff_hz / 48000.0), 1e-5) << d.in;
    }
}

TEST(DattorroReverb, DiffusionSnapsBeforeTheFirstFrameThenGlides) {
    DattorroReverb r(48000.0f);
    r.set_diffusion(0.2f, 0.3f);
    EXPECT_EQ(r.input_diffusion(), 0.2f);
    EXPECT_EQ(r.tank_diffusion(), 0.3f);
    r.set_diffusion(kNaN, 1.5f);
    EXPECT_EQ(r.input_diffusion(), 0.2f) << "NaN is ignored";
    EXPECT_EQ(r.tank_diffusion(), 1.0f) << "clamped, still snapping";

    // A single frame, even a silent one, ends the snapping phase. From here a new target leaves
    // the current value where it is until frames run.
    r.process_frame(0.0f, 0.0f);
    r.set_diffusion(1.0f, 0.0f);
    EXPECT_EQ(r.input_diffusion(), 0.2f);
    EXPECT_EQ(r.input_diffusion_target(), 1.0f);
    for (int n = 0; n < 864; ++n) r.process_frame(0.0f, 0.0f);  // 18 ms
    // After one time constant the distance left is 1/e of the original. The input side goes from
    // 0.2 to 1 and reaches about 0.706; the tank side falls from 1 to 0 and reaches about 0.368.
    EXPECT_NEAR(r.input_diffusion(), 1.0 - 0.8 * std::exp(-1.0), 1e-3);
    EXPECT_NEAR(r.tank_diffusion(), std::exp(-1.0), 1e-3);

    r.reset();
    EXPECT_EQ(r.input_diffusion(), 1.0f) << "reset settles on the target";
    EXPECT_EQ(r.tank_diffusion(), 0.0f);
    r.set_diffusion(0.4f, 0.6f);
    EXPECT_EQ(r.input_diffusion(), 0.4f) << "after reset the next change snaps again";
    EXPECT_EQ(r.tank_diffusion(), 0.6f);
}

TEST(DattorroReverb, MixZeroPassesTheInputExactly) {
    DattorroReverb r(48000.0f);
    r.set_mix(0.0f);
    const auto left = noise(20000, 1);
    const auto right = noise(20000, 2);
    // The comparison is exact, so at mix 0 the wet path may not add even a rounding error to the
    // dry signal.
    for (std::size_t n = 0; n < left.size(); ++n) {
        const auto out = r.process_frame(left[n], right[n]);
        ASSERT_EQ(out[0], left[n]) << n;
        ASSERT_EQ(out[1], right[n]) << n;
    }
    EXPECT_FALSE(r.silent()) << "the tank still runs at mix 0";
}

TEST(DattorroReverb, MixOneIsWetOnlyAndMixesInBetween) {
    DattorroReverb wet(48000.0f);
    DattorroReverb half(48000.0f);
    wet.set_mix(1.0f);
    half.set_mix(0.5f);
    const auto x = noise(30000, 3);
    // The wet path takes the pre-delay, diffusers and a tank line before it
    // sounds, so the first frames of a wet-only output are silent.
    for (std::size_t n = 0; n < x.size(); ++n) {
        // Left and right differ by a factor of -0.5, so they do not cancel in the mono sum that
        // feeds the tank, and a swap of the two dry channels would show up.
        const auto w = wet.process_frame(x[n], -x[n] * 0.5f);
        const auto h = half.process_frame(x[n], -x[n] * 0.5f);
        // The default pre-delay of 20 ms alone takes 960 frames and the first diffusers far more
        // than the other 40, so the wet output must still be exactly zero here.
        if (n < 1000) {
            ASSERT_EQ(w[0], 0.0f) << n;
        }
        // The mix does not alter what enters the tank, so both reverbs produce the same wet signal
        // and the half mix is the mean of wet and dry.
        ASSERT_NEAR(h[0], 0.5f * (w[0] + x[n]), 1e-6f) << n;
        ASSERT_NEAR(h[1], 0.5f * (w[1] - x[n] * 0.5f), 1e-6f) << n;
    }
}

TEST(DattorroReverb, PredelayMovesTheWholeResponse) {
    // Each call builds a new reverb, so no tail of an earlier measurement can be taken for the
    // onset. With diffusion at 0 the allpasses have no direct path and act as plain delays, which
    // makes the first arrival predictable.
    auto onset = [](float predelay_ms, std::size_t side) {
        DattorroReverb r(48000.0f);
        r.set_mix(1.0f);
        r.set_diffusion(0.0f, 0.0f);
        r.set_predelay_ms(predelay_ms);
        return first_output(r, side, 30000);
    };
    const std::size_t base = onset(0.0f, 0);
    // Pre-delay 0 reads the current mono input: the pure-delay path of the
    // diffusers and tank line 0 is all that separates input and first output.
    EXPECT_GE(base, 925u + 672u + 142u);
    EXPECT_LE(base, 925u + 672u + 142u + 4u);
    struct Case {
        float ms;
        std::size_t shift;
    };
    // 100 ms is 4800 frames. The 500 ms row is clamped to 200 ms and so expects the same 9600 as
    // the row above it.
    const Case cases[] = {{100.0f, 4800}, {200.0f, 9600}, {500.0f, 9600}};
    for (const auto& c : cases) {
        const std::size_t at = onset(c.ms, 0);
        EXPECT_GE(at, base + c.shift - 4) << c.ms;
        EXPECT_LE(at, base + c.shift + 4) << c.ms;
    }
    // An impulse on the left alone reaches both outputs through the mono sum.
    EXPECT_LT(onset(0.0f, 1), 30000u);
}

TEST(DattorroReverb, DecayZeroFeedsOnlyTheDiffusedInput) {
    auto tail_energy = [](float decay) {
        DattorroReverb r(48000.0f);
        r.set_mix(1.0f);
        r.set_decay(decay);
        r.set_predelay_ms(0.0f);
        double energy = 0.0;
        for (std::size_t n = 0; n < 96000; ++n) {
            const auto out = r.process_frame(n == 0 ? 1.0f : 0.0f, 0.0f);
            // Counting starts half a second after the impulse, when the first pass through the
            // tank is over and what remains comes from recirculation.
            if (n > 24000) energy += out[0] * out[0] + out[1] * out[1];
        }
        return energy;
    };
    // The factor demands at least 40 dB less energy. Because the comparison is strict, it also
    // fails if the reverb with decay 0.9 has no tail at all.
    EXPECT_LT(tail_energy(0.0f), 1e-4 * tail_energy(0.9f));
}

TEST(DattorroReverb, NonFiniteInputCannotLatchTheTank) {
    const float bad[] = {kNaN, kInf, -kInf};
    for (float b : bad) {
        DattorroReverb r(44100.0f);
        r.set_mix(0.6f);
        r.set_decay(0.999f);
        const auto x = noise(40000, 4);
        for (std::size_t n = 0; n < x.size(); ++n) {
            // The bad value hits the left channel at frame 1000 and the right one at frame 1001,
            // so each input is tested by itself. With the decay at 0.999 a NaN that got into the
            // tank would keep circulating, and the remaining frames would reveal it.
            const auto out = r.process_frame(n == 1000 ? b : x[n], n == 1001 ? b : x[n]);
            ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << n;
        }
    }
}

TEST(DattorroReverb, ResetMatchesAFreshReverb) {
    DattorroReverb used(48000.0f);
    DattorroReverb fresh(48000.0f);
    // Both get identical settings before any frame, and used is not configured again after its
    // reset. The match below therefore also proves that a reset keeps the controls while it clears
    // signal and modulation state.
    for (auto* r : {&used, &fresh}) {
        r->set_decay(0.7f);
        r->set_damping(0.2f);
        r->set_mix(0.8f);
        r->set_predelay_ms(12.0f);
        r->set_diffusion(0.9f, 0.5f);
        r->wet_stage().set(200.0, 6000.0, 1.4);
    }
    const auto x = noise(20000, 5);
    for (float v : x) used.process_frame(v, v);
    used.reset();
    EXPECT_TRUE(used.silent());
    EXPECT_FALSE(used.started());
    for (std::size_t n = 0; n < x.size(); ++n) {
        const auto a = used.process_frame(x[n], 0.3f * x[n]);
        const auto b = fresh.process_frame(x[n], 0.3f * x[n]);
        ASSERT_EQ(a, b) << n;
    }
}

TEST(DattorroReverb, TailDecaysToExactSilence) {
    DattorroReverb r(48000.0f);
    r.set_mix(1.0f);
    r.set_decay(0.8f);
    r.set_damping(0.0f);
    const auto x = noise(48000, 6);
    for (float v : x) r.process_frame(v, v);
    std::size_t frames = 0;
    // The limit of 120 seconds of frames turns a tail that never dies into a failed expectation
    // instead of an endless loop.
    while (!r.silent() && frames < 48000u * 120u) {
        r.process_frame(0.0f, 0.0f);
        ++frames;
    }
    // Every state is flushed once it turns subnormal, so the tail ends in zeros
    // instead of lingering in slow denormal arithmetic.
    EXPECT_TRUE(r.silent()) << "after " << frames << " frames";
    for (int n = 0; n < 1000; ++n) {
        const auto out = r.process_frame(0.0f, 0.0f);
        ASSERT_EQ(out[0], 0.0f);
        ASSERT_EQ(out[1], 0.0f);
    }
}

TEST(DattorroReverb, FrameStepsDoNotAllocate) {
    DattorroReverb r(96000.0f);
    // The setters, the wet filter update and the reset fall under the counter as well as the
    // frames, so none of them may allocate.
    tv::test::AllocationCounter counter;
    for (int n = 0; n < 20000; ++n) r.process_frame(std::sin(0.01f * n), 0.0f);
    r.set_decay(0.5f);
    r.set_damping(0.3f);
    r.set_mix(0.4f);
    r.set_predelay_ms(50.0f);
    r.set_diffusion(0.5f, 0.5f);
    r.wet_stage().set(100.0, 8000.0, 1.2);
    r.reset();
    EXPECT_EQ(counter.allocations(), 0u);
}

// Runs of frames (rendered, then fed) must give the frame steps' bits: through glides,
// the wet filters, a mid-run reset, a tail that turns subnormal and dies to exact
// zeros, and run lengths around the tank's shortest line (the chunk limit).
TEST(DattorroReverb, RunsOfFramesGiveTheFrameStepsBits) {
    struct Case {
        float rate;
        float decay;
        float predelay_ms;
        double low_cut, high_cut, width;
        std::size_t signal;  // frames of noise before the silence
    };
    const Case cases[] = {
        {48000.0f, 0.85f, 18.0f, 0.0, 0.0, 1.0, 20000},
        {44100.0f, 0.4f, 0.0f, 120.0, 9000.0, 1.4, 44100},  // dies out inside the run
        {8000.0f, 0.7f, 3.0f, 0.0, 2000.0, 0.0, 8000},      // runs longer than the chunk limit
        {96000.0f, 0.999f, 200.0f, 300.0, 0.0, 0.6, 20000},
        {192000.0f, 0.9f, 50.0f, 0.0, 0.0, 1.0, 20000},  // histories too long to stage
    };
    const std::size_t runs[] = {1, 7, 61, 128, 111, 112, 113, 256, 3};
    for (const Case& c : cases) {
        DattorroReverb frames(c.rate);
        DattorroReverb blocks(c.rate);
        for (auto* r : {&frames, &blocks}) {
            r->set_decay(c.decay);
            r->set_damping(0.1f);
            r->set_mix(0.7f);
            r->set_predelay_ms(c.predelay_ms);
            r->set_diffusion(0.9f, 0.8f);
            r->wet_stage().set(c.low_cut, c.high_cut, c.width);
        }
        // Twelve seconds of silence follow the noise, which gives the tail time to become
        // subnormal.
        const std::size_t total = c.signal + static_cast<std::size_t>(c.rate) * 12;
        const auto x = noise(c.signal, 11);
        auto in = [&](std::size_t n) { return n < x.size() ? x[n] : 0.0f; };
        // 256 is the longest entry in runs, so each requested span fits these buffers.
        std::vector<float> l(256), r(256), il(256), ir(256);
        std::size_t n = 0;
        for (std::size_t k = 0; n < total; ++k) {
            // Nine runs ask for 792 frames in total, so run 40 starts no later than frame 3365 and
            // run 90 no later than frame 7920. Both events fall inside the noise, even for the
            // shortest signal of 8000 frames.
            if (k == 40) {  // glides start while running
                for (auto* rv : {&frames, &blocks}) {
                    rv->set_diffusion(0.3f, 0.5f);
                    rv->wet_stage().set(c.high_cut, c.low_cut, 2.0 - c.width);
                }
            }
            if (k == 90) {
                frames.reset();
                blocks.reset();
            }
            // The output is rendered before the input of the same frames is supplied, which works
            // because a chunk is no longer than the limit. The call may deliver fewer frames than
            // asked for, so the loop must go on with done and not with the requested length.
            const std::size_t done = blocks.render_chunk(std::span(l).first(runs[k % std::size(runs)]),
                                                         std::span(r).first(runs[k % std::size(runs)]));
            ASSERT_GE(done, 1u);
            ASSERT_LE(done, blocks.chunk_limit());
            for (std::size_t t = 0; t < done; ++t) {
                il[t] = in(n + t);
                ir[t] = -0.5f * in(n + t);
            }
            // The buffers are passed whole and without a count, so the run length comes from the
            // preceding render_chunk. The two calls have to stay paired. The dry input is mixed
            // into l and r here, which is why they are compared only afterwards.
            blocks.feed_chunk(il, ir, l, r);
            for (std::size_t t = 0; t < done; ++t) {
                const auto want = frames.process_frame(il[t], ir[t]);
                // Comparing bit patterns tells +0 from -0, which a float comparison would treat as
                // equal.
                ASSERT_EQ(std::bit_cast<std::uint32_t>(l[t]), std::bit_cast<std::uint32_t>(want[0]))
                    << c.rate << " frame " << n + t;
                ASSERT_EQ(std::bit_cast<std::uint32_t>(r[t]), std::bit_cast<std::uint32_t>(want[1]))
                    << c.rate << " frame " << n + t;
            }
            ASSERT_EQ(blocks.silent(), frames.silent()) << c.rate << " frame " << n;
            n += done;
        }
        // Just the 44.1 kHz case has a decay below 0.5, and it has to be fully silent by the end,
        // so the passage into exact zeros has really been covered.
        if (c.decay < 0.5f) {
            EXPECT_TRUE(blocks.silent()) << c.rate;
        }
    }
}

}  // namespace
