/*
 * Tests the stereo chorus on three levels: the clamping of its settings, the frame-by-frame voice
 * engine, and the wrapper that fades between the chorus and an alternative signal. Delays are
 * measured by feeding a ramp and converting the output level back into samples, which makes tap
 * positions, voice fades and crossfades visible as plain numbers. Many cases depend on whether a
 * frame has already run: changes made before the first frame or followed by a reset take effect at
 * once, while later ones glide. Equality tests run two instances on the same input, and both must
 * see each frame to stay comparable.
 */
#include "fx/modulation/chorus.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::ChorusSettings;
using tv::fx::plan_chorus_storage;
using tv::fx::EngineChorus;
using tv::fx::StereoChorusState;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kRate = 48000.0;

// The planned storage fixes the ring lengths for one sample rate, so a test that wants another
// rate has to pass it here.
StereoChorusState make_state(const ChorusSettings& s, double rate = kRate) {
    return StereoChorusState(*plan_chorus_storage(static_cast<float>(rate)), s);
}

// Wet path without filters or modulation: each voice is a plain (cubic) delay.
ChorusSettings plain_delays(std::uint8_t voices, double base_ms, double spread_ms) {
    ChorusSettings s;
    s.voices = voices;
    s.base_delay_ms = base_ms;
    s.tap_spread_ms = spread_ms;
    s.excursion_ms = 0.0;
    s.low_cut_hz = 0.0;
    s.high_cut_hz = 0.0;
    s.width = 1.0;
    s.mix = 1.0;
    return s;
}

constexpr float kSlope = 1.0e-4f;
float ramp(std::size_t n) { return kSlope * static_cast<float>(n); }

// A cubic (Catmull-Rom) read of a ramp is the ramp at the fractional delay, and
// a normalised voice sum of ramps is the ramp at the weighted mean delay; this
// recovers that delay from one output frame (the read happens before the write).
double delay_seen(float out, std::size_t n) { return static_cast<double>(n) - out / kSlope; }

std::vector<float> noise(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-0.5f, 0.5f);
    std::vector<float> v(n);
    for (auto& x : v) x = dist(rng);
    return v;
}

// Finite values outside a range go to the nearest limit. Non-finite ones are replaced instead of
// clamped: in the last case plus infinity in the second field becomes 0 and not its maximum 16,
// and minus infinity in the third becomes 9 and not its minimum 2.
TEST(ChorusSettings, SanitizeClampsAndReplacesNonFinite) {
    ChorusSettings high{100, 99, 99, 99, 99, 9, 999, 9, 9, 9999, 99999, 9, 99, 9, 200};
    high.sanitize();
    EXPECT_EQ(high, (ChorusSettings{12, 16, 48, 12, 18, 1, 180, 1, 1, 2400, 20000, 2, 12, 1, 4}));
    ChorusSettings low{0, -1, 0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -99, -1, 0};
    low.sanitize();
    EXPECT_EQ(low, (ChorusSettings{0.02, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, -18, 0, 1}));
    ChorusSettings odd{kNaN, kInf, -kInf, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, kNaN, 2};
    odd.sanitize();
    EXPECT_EQ(odd, (ChorusSettings{0.65, 0, 9, 3.2, 7, 0.9, 110, 0, 0.18, 120, 9600, 1, 0, 0.36, 2}));
}

// The length is the largest base delay, excursion and spread, 48 + 12 + 18 = 78 ms, rounded up to
// whole samples plus 3. At 48 kHz that is 3744 + 3 = 3747, and at 44.1 kHz 3439.8 becomes 3440 + 3
// = 3443. A NaN rate is planned as 48 kHz, and other rates are held within 8 kHz to 384 kHz.
TEST(ChorusSettings, HistoriesCoverTheLongestDelay) {
    struct Case {
        float rate;
        std::size_t length;
        double planned_rate;
    };
    for (const Case c : {Case{48000.0f, 3747, 48000.0}, Case{44100.0f, 3443, 44100.0},
                         Case{std::numeric_limits<float>::quiet_NaN(), 3747, 48000.0}, Case{1000.0f, 627, 8000.0},
                         Case{1.0e9f, 29955, 384000.0}}) {
        const auto layout = plan_chorus_storage(c.rate);
        ASSERT_TRUE(layout.has_value()) << c.rate;
        EXPECT_EQ(layout->left_length, c.length) << c.rate;
        EXPECT_EQ(layout->right_length, c.length) << c.rate;
        EXPECT_EQ(layout->sample_rate, c.planned_rate) << c.rate;
        // Two rings of 4-byte floats take 8 bytes per sample of length.
        EXPECT_EQ(layout->storage().bytes, 8 * c.length) << c.rate;
    }
}

TEST(StereoChorus, DryWetZeroPassesInputAndStillFillsHistories) {
    ChorusSettings s;
    s.mix = 0.0;
    auto chorus = make_state(s);
    const auto l = noise(2000, 1), r = noise(2000, 2);
    for (std::size_t n = 0; n < l.size(); ++n) {
        const auto out = chorus.process_frame(true, l[n], r[n]);
        ASSERT_EQ(out[0], l[n]);
        ASSERT_EQ(out[1], r[n]);
    }
    // The histories must fill even at mix 0, otherwise raising the mix later would start from
    // silence in the delay lines.
    EXPECT_GT(chorus.left_history().nonzero(), 1000u);
    EXPECT_GT(chorus.right_history().nonzero(), 1000u);
}

// The second voice sits at the full spread, the third at one third and the fourth at two thirds,
// so added voices fill the gap between the first two. With a spread of 288 samples the mean delays
// are 480, 624, 608 and 624 for one to four voices. A count of 9 behaves like four.
TEST(StereoChorus, VoicesSitAtTheirTapsAndShareTheSum) {
    struct Case {
        std::uint8_t voices;
        double mean_delay;  // samples at 48 kHz, base 10 ms, spread 6 ms
    };
    const double b = 480.0, sp = 288.0;
    const Case cases[] = {
        {0, b},  // clamps to one voice
        {1, b},
        {2, b + sp / 2.0},
        {3, b + (sp + sp / 3.0) / 3.0},
        {4, b + (sp + sp / 3.0 + 2.0 * sp / 3.0) / 4.0},
        {9, b + (sp + sp / 3.0 + 2.0 * sp / 3.0) / 4.0},
    };
    for (const auto& c : cases) {
        auto chorus = make_state(plain_delays(c.voices, 10.0, 6.0));
        for (std::size_t n = 0; n < 1500; ++n) {
            const auto out = chorus.process_frame(true, ramp(n), ramp(n));
            // The longest tap is 480 + 288 = 768 samples, so beyond frame 1000 each voice reads
            // the ramp and not the initial zeros.
            if (n > 1000 && n % 50 == 0) {
                EXPECT_NEAR(delay_seen(out[0], n), c.mean_delay, 0.05) << int(c.voices);
                EXPECT_NEAR(delay_seen(out[1], n), c.mean_delay, 0.05) << int(c.voices);
            }
        }
    }
}

TEST(StereoChorus, AddedVoiceFadesInWhileTheSumStaysNormalised) {
    auto chorus = make_state(plain_delays(2, 10.0, 6.0));
    std::size_t n = 0;
    for (; n < 1500; ++n) chorus.process_frame(true, ramp(n), ramp(n));
    chorus.apply_params(plain_delays(3, 10.0, 6.0));
    // The third tap lies 96 samples above the base, below the two-voice mean of 144, so adding it
    // pulls the mean down from 624 to 608.
    const double two = 480.0 + 144.0, three = 480.0 + 128.0;
    double previous = two;
    std::vector<double> seen;
    for (std::size_t k = 0; k < 48000; ++k, ++n) {
        const double d = delay_seen(chorus.process_frame(true, ramp(n), ramp(n))[0], n);
        // Always a proper weighted mean of the taps, moving one way.
        ASSERT_LE(d, previous + 0.05);
        ASSERT_GE(d, three - 0.05);
        previous = d;
        seen.push_back(d);
    }
    EXPECT_NEAR(seen.front(), two, 0.1);
    // 18 ms smoothing: well on the way after 18 ms, settled long after.
    EXPECT_LT(seen[864], two - 0.3 * (two - three));
    EXPECT_GT(seen[864], three + 0.2 * (two - three));
    EXPECT_NEAR(seen.back(), three, 0.05);
}

// The weights follow the smoothstep curve 3t^2 - 2t^3. A quarter of the way through, at frame 288
// of 1152, it gives 0.1875 - 0.03125 = 0.15625, so the measured delay is 432 + 528 * 0.15625 =
// 514.5 samples.
TEST(StereoChorus, BaseDelayChangeCrossfadesOver24Ms) {
    auto chorus = make_state(plain_delays(1, 9.0, 0.0));
    EXPECT_EQ(chorus.crossfade_frames(), 1152u);
    std::size_t n = 0;
    for (; n < 2000; ++n) chorus.process_frame(true, ramp(n), ramp(n));
    chorus.apply_params(plain_delays(1, 20.0, 0.0));
    const double from = 432.0, to = 960.0;
    struct Probe {
        std::size_t frame;  // frames after the change
        double weight;      // of the new delay
    };
    const Probe probes[] = {{0, 0.0}, {288, 0.15625}, {576, 0.5}, {864, 0.84375}, {1152, 1.0}, {3000, 1.0}};
    std::size_t k = 0;
    for (const auto& p : probes) {
        float out = 0.0f;
        // The counter k runs on across the probes, so each frame number is counted from the
        // parameter change and not from the previous probe.
        for (; k <= p.frame; ++k, ++n) out = chorus.process_frame(true, ramp(n), ramp(n))[0];
        // The loop has already advanced n past the frame that produced out, hence n - 1.
        EXPECT_NEAR(delay_seen(out, n - 1), from + (to - from) * p.weight, 0.1) << p.frame;
    }
}

TEST(StereoChorus, TempoSyncedRates) {
    struct Case {
        double beats;
        double bpm;
        double rate_hz;
    };
    const Case cases[] = {
        {4.0, 120.0, 0.5}, {4.0, 2.0, 0.02}, {0.0, 90.0, 0.65}, {1.0, 600.0, 10.0}, {0.25, 600.0, 12.0},
    };
    for (const auto& c : cases) {
        ChorusSettings s;
        s.cycle_beats = c.beats;
        auto chorus = make_state(s);
        // Setting the tempo before the first frame makes the rate jump to its target, so the full
        // second below runs at one constant rate.
        chorus.set_tempo(c.bpm);
        EXPECT_NEAR(chorus.lfo_rate_hz(), c.rate_hz, 1e-9) << c.beats << " @ " << c.bpm;
        // One second at that rate advances the LFO by the rate's fraction of a cycle.
        for (int i = 0; i < 48000; ++i) chorus.process_frame(true, 0.0f, 0.0f);
        const double expected = std::fmod(c.rate_hz, 1.0);
        // The phase wraps at 1, so 0.9999999 and 0 are neighbours. Adding 1.5 before the modulo
        // moves a perfect match to 0.5, away from the wrap, where a plain tolerance works.
        EXPECT_NEAR(std::fmod(chorus.lfo_phase() - expected + 1.5, 1.0), 0.5, 1e-6) << c.beats;
    }
}

TEST(StereoChorus, TempoChangesGlideAfterStartAndBadTemposAreIgnored) {
    ChorusSettings s;
    s.cycle_beats = 4.0;
    auto chorus = make_state(s);
    for (double bad : {0.0, -120.0, kInf, -kInf, kNaN}) {
        chorus.set_tempo(bad);
        EXPECT_EQ(chorus.last_tempo_bpm(), 120.0) << bad;
        EXPECT_NEAR(chorus.lfo_rate_hz(), 0.5, 1e-12) << bad;
    }
    // One processed frame is enough to count as running; from here on a new tempo moves the target
    // at once and lets the current rate follow.
    chorus.process_frame(true, 0.0f, 0.0f);
    chorus.set_tempo(240.0);
    EXPECT_EQ(chorus.last_tempo_bpm(), 240.0);
    EXPECT_NEAR(chorus.lfo_rate_target_hz(), 1.0, 1e-12);
    EXPECT_NEAR(chorus.lfo_rate_hz(), 0.5, 1e-12) << "glides once running";
    chorus.reset();
    EXPECT_NEAR(chorus.lfo_rate_hz(), 1.0, 1e-12) << "reset snaps, tempo survives";
    EXPECT_EQ(chorus.last_tempo_bpm(), 240.0);
}

TEST(StereoChorus, WetGainScalesTheWetOnlyOutput) {
    auto loud = plain_delays(1, 5.0, 0.0);
    loud.wet_gain_db = 6.0;
    auto unity = make_state(plain_delays(1, 5.0, 0.0));
    auto boosted = make_state(loud);
    const auto x = noise(1000, 3);
    for (std::size_t n = 0; n < x.size(); ++n) {
        const auto a = unity.process_frame(true, x[n], x[n]);
        const auto b = boosted.process_frame(true, x[n], x[n]);
        // 6 dB is a factor of 10^(6/20) = 10^0.3, about 1.995.
        ASSERT_NEAR(b[0], a[0] * std::pow(10.0, 0.3), 1e-6);
    }
}

// Base delay, spread and excursion are all at their maximum, which asks for 78 ms or 624 samples
// from rings of 627 at 8 kHz. Both inputs are equal, so a difference between the outputs can only
// come from the chorus itself.
TEST(StereoChorus, ModulatedOutputIsFiniteAndStereo) {
    ChorusSettings s;
    s.voices = 4;
    s.excursion_ms = 12.0;
    s.base_delay_ms = 48.0;
    s.tap_spread_ms = 18.0;
    s.rate_hz = 12.0;
    s.blend = 0.5;
    s.drift = 1.0;
    s.mix = 1.0;
    auto chorus = make_state(s, 8000.0);
    const auto x = noise(40000, 4);
    double side = 0.0;
    for (float v : x) {
        const auto out = chorus.process_frame(true, v, v);
        ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1]));
        side += std::fabs(out[0] - out[1]);
    }
    EXPECT_GT(side, 1.0) << "the right phase offset makes the sides differ";
}

TEST(StereoChorus, ResetMatchesAFreshChorus) {
    ChorusSettings s;
    s.mix = 0.7;
    auto used = make_state(s);
    auto fresh = make_state(s);
    const auto x = noise(6000, 5);
    for (float v : x) used.process_frame(true, v, -v);
    // The new mix is applied to a chorus that has already run, so it is still gliding when reset
    // is called. Reset has to finish that glide as well as clear the histories, or the comparison
    // with the unused instance fails.
    s.mix = 0.5;
    used.apply_params(s);
    fresh.apply_params(s);
    used.reset();
    EXPECT_EQ(used.left_history().nonzero(), 0u);
    for (float v : x) ASSERT_EQ(used.process_frame(true, v, -v), fresh.process_frame(true, v, -v));
}

TEST(EngineChorus, ActivationZeroReturnsTheAlternativeBitForBit) {
    EngineChorus chorus(48000.0f);
    const auto x = noise(4000, 6);
    // Blending with weight 0 would not preserve these values exactly: NaN compares unequal to
    // itself and -0.0 + 0.0 becomes +0.0. Comparing the bits catches both cases.
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), -0.0f, 1.0e-42f, 3.0e7f};
    for (std::size_t n = 0; n < x.size(); ++n) {
        const float alt_l = n < 4 ? odd[n] : x[n] * 0.3f;
        const float alt_r = -x[n];
        const auto out = chorus.process_frame(x[n], x[n], alt_l, alt_r);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(alt_l)) << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1]), std::bit_cast<std::uint32_t>(alt_r)) << n;
    }
    EXPECT_GT(chorus.chorus().left_history().nonzero(), 0u) << "histories keep filling while inactive";
}

TEST(EngineChorus, ActivationSnapsBeforeStartAndFadesAfter) {
    EngineChorus engine(48000.0f);
    auto reference = make_state(ChorusSettings{});
    engine.set_active(true);
    const auto x = noise(3000, 7);
    for (std::size_t n = 0; n < 1000; ++n) {
        ASSERT_EQ(engine.process_frame(x[n], x[n], 0.0f, 0.0f), reference.process_frame(true, x[n], x[n]));
    }
    engine.set_active(false);
    double last = 1.0;
    // The reference keeps receiving the same input during the fade, so its output remains the
    // chorus signal that the engine is fading away from.
    for (std::size_t n = 1000; n < 3000; ++n) {
        const auto out = engine.process_frame(x[n], x[n], 0.25f, 0.25f);
        const auto c = reference.process_frame(true, x[n], x[n]);
        // Read after the frame, the activation is the weight that this frame has just used.
        const double a = engine.activation();
        ASSERT_LE(a, last);
        last = a;
        ASSERT_NEAR(out[0], 0.25f + (c[0] - 0.25f) * static_cast<float>(a), 1e-6f) << n;
    }
    // 12 ms are 576 samples, so 2000 frames leave exp(-3.47), about 0.031.
    EXPECT_NEAR(last, std::exp(-2000.0 / 576.0), 1e-3) << "12 ms fade";
    // Once the fade settles the alternative comes through exactly again.
    std::array<float, 2> out{};
    // A pure exponential would only approach zero; after roughly 26 more time constants the test
    // demands exactly 0, so the fade has to land on its end value.
    for (int n = 0; n < 15000; ++n) out = engine.process_frame(0.5f, 0.5f, 0.123f, -0.456f);
    EXPECT_EQ(engine.activation(), 0.0);
    EXPECT_EQ(out, (std::array<float, 2>{0.123f, -0.456f}));
    engine.reset();
    EXPECT_EQ(engine.activation(), 0.0);
}

// Blocks run the frames' arithmetic: switched off they skip only work whose result is
// thrown away, so on, off (long enough to settle), with parameter and tempo changes
// while off, and on again, every output and the state after stay bit for bit.
TEST(EngineChorus, BlocksMatchFramesThroughSwitchesAndChangesWhileOff) {
    EngineChorus frames(48000.0f);
    EngineChorus blocks(48000.0f);
    auto x = noise(90000, 9);
    x[7000] = std::numeric_limits<float>::quiet_NaN();
    x[7001] = 1.0e-40f;
    x[7002] = 5.0e7f;
    struct Step {
        std::size_t at;
        int what;  // 0 on, 1 off, 2 new settings, 3 tempo
    };
    // The second switch-off lasts from 9000 to 70000, over a hundred 12 ms time constants, and the
    // settings and tempo change inside that stretch. The odd samples at 7000 to 7002 arrive while
    // the chorus is on.
    const Step steps[] = {{0, 1}, {3000, 0}, {9000, 1}, {14000, 2}, {15000, 3}, {70000, 0}, {76000, 1}};
    const std::size_t sizes[] = {128, 61, 256, 7, 200, 1};
    std::size_t next_step = 0;
    std::size_t size_index = 0;
    for (std::size_t start = 0; start < x.size();) {
        // A step takes effect at the first block start that reaches its position, and both engines
        // receive it there, so frames and blocks see the change at the same sample.
        while (next_step < std::size(steps) && steps[next_step].at <= start) {
            for (auto* c : {&frames, &blocks}) {
                switch (steps[next_step].what) {
                    case 0: c->set_active(true); break;
                    case 1: c->set_active(false); break;
                    case 2: {
                        ChorusSettings s;
                        s.voices = 4;
                        s.base_delay_ms = 14.0;
                        s.rate_hz = 1.7;
                        c->chorus().apply_params(s);
                        break;
                    }
                    default: c->set_tempo(97.0);
                }
            }
            ++next_step;
        }
        const std::size_t n = std::min(sizes[size_index++ % std::size(sizes)], x.size() - start);
        std::vector<float> l(n), r(n), in_l(x.begin() + start, x.begin() + start + n), in_r(n);
        for (std::size_t i = 0; i < n; ++i) {
            in_r[i] = -0.5f * in_l[i];
            l[i] = 0.25f * in_l[i];
            r[i] = -0.125f;
        }
        std::vector<float> want_l(n), want_r(n);
        // The frame engine has to run first: process_block takes the alternative signal from l and
        // r and overwrites them with its result.
        for (std::size_t i = 0; i < n; ++i) {
            const auto out = frames.process_frame(in_l[i], in_r[i], l[i], r[i]);
            want_l[i] = out[0];
            want_r[i] = out[1];
        }
        blocks.process_block(in_l.data(), in_r.data(), l.data(), r.data(), n);
        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(l[i]), std::bit_cast<std::uint32_t>(want_l[i])) << start + i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(r[i]), std::bit_cast<std::uint32_t>(want_r[i])) << start + i;
        }
        start += n;
    }
    // Equal outputs alone could hide drifting state while switched off, so the phase, the left
    // fill and the right write position are compared too.
    EXPECT_EQ(blocks.chorus().lfo_phase(), frames.chorus().lfo_phase());
    EXPECT_EQ(blocks.chorus().left_history().nonzero(), frames.chorus().left_history().nonzero());
    EXPECT_EQ(blocks.chorus().right_history().position(), frames.chorus().right_history().position());
}

TEST(EngineChorus, NonFiniteInputCannotLatchTheWetFilters) {
    EngineChorus chorus(44100.0f);
    chorus.set_active(true);
    const auto x = noise(20000, 8);
    for (std::size_t n = 0; n < x.size(); ++n) {
        // One NaN and one infinity enter early. In a recursive filter either could stay in the
        // state for good, so the thousands of frames that follow check for recovery as well as for
        // the bad frames themselves.
        const float in = n == 100 ? std::numeric_limits<float>::quiet_NaN()
                                  : (n == 101 ? std::numeric_limits<float>::infinity() : x[n]);
        const auto out = chorus.process_frame(in, in, 0.0f, 0.0f);
        ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << n;
    }
}

TEST(EngineChorus, FramesAndControlsDoNotAllocate) {
    EngineChorus chorus(96000.0f);
    ChorusSettings s;
    s.voices = 4;
    s.blend = 0.3;
    // The counter starts after construction, so the allocation of the histories is left out and
    // only control calls and frames are counted.
    tv::test::AllocationCounter counter;
    chorus.set_active(true);
    chorus.chorus().apply_params(s);
    for (int n = 0; n < 20000; ++n) chorus.process_frame(std::sin(0.01f * n), 0.0f, 0.0f, 0.0f);
    chorus.set_tempo(133.0);
    s.base_delay_ms = 30.0;
    chorus.chorus().apply_params(s);
    for (int n = 0; n < 2000; ++n) chorus.process_frame(0.1f, 0.2f, 0.0f, 0.0f);
    chorus.reset();
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
