/*
 * Checks a two-line stereo delay: its storage plan, the crossfade between read positions, and the
 * full signal path with feedback, modulation, ducking, width and mix. The tests start from
 * kDefaults or clean(), change a few slots, build a state with make and feed it one frame at a
 * time. Many set both times to 10 ms, which puts the first echo at frame 480 at 48 kHz. A changed
 * time does not jump: the read fades to the new position over 24 ms, and a later change waits for
 * that fade to end.
 */
#include "fx/time/stereo_delay.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using Values = std::array<double, StereoDelayState::value_count>;

// In the order of the enum below. Times are in ms, and the two beat counts at the end are 0, which
// leaves the ms times in force.
constexpr Values kDefaults{340.0, 435.0, 0.38, 0.35, 95.0, 6500.0, 0.4, 0.22, 90.0, 0.0, 250.0, 1.0, 0.25, 0.0, 0.0};

// Values count up from 0, so inserting or moving a name shifts the later slots and must be matched
// in kDefaults.
enum : std::size_t { kLeft, kRight, kFeedback, kCrossfeed, kLowCut, kHighCut, kRate, kDepth, kPhase,
                     kDuckDepth, kDuckRecovery, kWidth, kMix, kLeftBeats, kRightBeats };

StereoDelayState make(const Values& v, float fs = 48000.0f) {
    auto layout = plan_long_delay_storage(fs);
    EXPECT_TRUE(layout.has_value());
    return StereoDelayState(*layout, v);
}

// Plain echo settings: no feedback, no modulation, no ducking, fully wet.
Values clean() {
    // Ducking needs no line here because its default depth is already 0, and the default width of
    // 1 leaves the sides as they are.
    Values v = kDefaults;
    v[kFeedback] = 0.0;
    v[kDepth] = 0.0;
    v[kMix] = 1.0;
    return v;
}

TEST(StereoDelayStorage, TwoHistoriesOf2006Milliseconds) {
    const auto layout = plan_long_delay_storage(48000.0f);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->count, 2u);
    // 2006 ms x 48 is 96288 samples, 6 ms more than the 2000 ms ceiling on the delay time.
    EXPECT_EQ(layout->lengths[0], 96288u + 3u);
    EXPECT_EQ(layout->lengths[1], 96288u + 3u);
    EXPECT_EQ(layout->storage, (StorageSize{2 * 4 * 96291u, 2}));
    EXPECT_EQ(layout->sample_rate, 48000.0);
}

TEST(DelayTimeCrossfade, FadeLengthIs24Milliseconds) {
    struct Case {
        float rate;
        std::uint32_t frames;
    };
    // The product is cut to whole frames: 0.024 x 44100 = 1058.4 gives 1058.
    for (const Case c : {Case{48000.0f, 1152}, Case{44100.0f, 1058}, Case{8000.0f, 192}, Case{96000.0f, 2304}}) {
        EXPECT_EQ(delay_crossfade_length(c.rate), c.frames) << c.rate;
        EXPECT_EQ(make(kDefaults, c.rate).fade_length(), c.frames) << c.rate;
    }
}

TEST(DelayTimeCrossfade, SmoothstepFadeAndALateChangeWaits) {
    DelayTimeCrossfade f;
    const std::uint32_t n = 8;
    // Settling places the fade at its end on 100, so a step with the same target has weight 1 and
    // starts nothing.
    f.settle(100.0, n);
    EXPECT_EQ(f.step(100.0, n).weight, 1.0f);
    std::vector<float> weights;
    for (std::uint32_t i = 0; i < n; ++i) {
        // The second change (300) arrives mid-fade and is not looked at.
        const DelayTimeCrossfade::Step s = f.step(i < 3 ? 200.0 : 300.0, n);
        ASSERT_TRUE(s.fading);
        EXPECT_EQ(s.from, 100.0);
        EXPECT_EQ(s.to, 200.0);
        weights.push_back(s.weight);
    }
    for (std::uint32_t i = 0; i < n; ++i) {
        const double x = static_cast<double>(i) / n;
        // The weight is taken before the counter moves on, so a fade starts at exactly 0 and its
        // last step is short of 1: for i = 7, x = 0.875 and the weight is about 0.957.
        EXPECT_NEAR(weights[i], (3.0 - 2.0 * x) * x * x, 1e-7) << i;
    }
    EXPECT_EQ(f.counter, n);
    // Once settled, the waiting target starts the next fade.
    const DelayTimeCrossfade::Step next = f.step(300.0, n);
    EXPECT_TRUE(next.fading);
    EXPECT_EQ(next.from, 200.0);
    EXPECT_EQ(next.to, 300.0);
    EXPECT_EQ(next.weight, 0.0f);
}

// First output frame at which |left| or |right| exceeds a level, for an impulse at frame 0.
std::pair<long, long> echo_frames(StereoDelayState& d, std::size_t length, double tempo = 120.0) {
    long fl = -1;
    long fr = -1;
    for (std::size_t n = 0; n < length; ++n) {
        const float x = n == 0 ? 1.0f : 0.0f;
        const auto [l, r] = d.process_frame(x, x, tempo);
        // The level is well under 1 because a modulated read can fall between samples and spread
        // the impulse over neighbouring frames.
        if (fl < 0 && std::fabs(l) > 0.3f) fl = static_cast<long>(n);
        if (fr < 0 && std::fabs(r) > 0.3f) fr = static_cast<long>(n);
    }
    return {fl, fr};
}

TEST(StereoDelay, DefaultTimesReadAt16320And20880Samples) {
    StereoDelayState d = make(clean());
    const auto [l, r] = echo_frames(d, 22000);
    EXPECT_EQ(l, 16320);
    EXPECT_EQ(r, 20880);
    EXPECT_EQ(d.left_fade().to, 16320.0);
    EXPECT_EQ(d.right_fade().to, 20880.0);

    // Default modulation moves the reads by at most 10.56 samples.
    Values v = clean();
    // Depth is in ms: 0.22 x 48 = 10.56 samples, which the checks below round up to 11.
    v[kDepth] = 0.22;
    StereoDelayState m = make(v);
    const auto [ml, mr] = echo_frames(m, 22000);
    EXPECT_LE(std::abs(ml - 16320), 11);
    EXPECT_LE(std::abs(mr - 20880), 11);
}

TEST(StereoDelay, TempoSyncedTimes) {
    struct Case {
        double beats, tempo, want_samples;
    };
    const Case cases[] = {
        {1.0, 120.0, 24000.0},  // 500 ms
        {4.0, 60.0, 96000.0},   // 4000 ms clamped to 2000
        {1.0, 0.0, 96000.0},    // zero tempo: the maximum
        {1.0, -10.0, 48.0},     // negative tempo: the 1 ms minimum
        {0.5, 90.0, 16000.0},
    };
    for (const Case& c : cases) {
        Values v = clean();
        v[kLeftBeats] = c.beats;
        StereoDelayState d = make(v);
        d.process_frame(0.0f, 0.0f, c.tempo);
        EXPECT_DOUBLE_EQ(d.left_fade().to, c.want_samples) << c.beats << " @ " << c.tempo;
        // The right side has 0 beats, so it keeps its own 435 ms whatever the tempo.
        EXPECT_DOUBLE_EQ(d.right_fade().to, 20880.0);
    }
}

TEST(StereoDelay, TimeChangeCrossfadesBetweenReadPositions) {
    // A slow ramp makes every read position visible in the output value.
    Values v = clean();
    StereoDelayState d = make(v);
    const auto ramp = [](long n) { return n < 0 ? 0.0f : 1e-5f * static_cast<float>(n); };
    // By frame 30000 both the old read (16320 back) and the new one (24000 back) are past the
    // start of the ramp, so their outputs differ.
    const long change = 30000;
    // 500 frames into a fade of 1152, so the second change must wait.
    const long second = change + 500;
    for (long n = 0; n < change + 3000; ++n) {
        if (n == change) {
            v[kLeft] = 500.0;
            d.apply_params(v);
        }
        if (n == second) {
            v[kLeft] = 1000.0;
            d.apply_params(v);
        }
        const float y = d.process_frame(ramp(n), 0.0f, 120.0).first;
        // The ramp rises by 1e-5 a frame, so the output tells the delay: the tolerance of 2e-5
        // allows two samples of error.
        float want = ramp(n - 16320);
        if (n >= change && n < change + 1152) {
            const double x = static_cast<double>(n - change) / 1152.0;
            const double w = (3.0 - 2.0 * x) * x * x;
            // Halfway, at n = 30576, the weight is 0.5 and the output lies midway between 0.14256
            // and 0.06576, at 0.10416.
            want = static_cast<float>(ramp(n - 16320) + (ramp(n - 24000) - ramp(n - 16320)) * w);
        } else if (n >= change + 1152 && n < change + 2304) {
            // The change during the first fade is taken up after it.
            const double x = static_cast<double>(n - change - 1152) / 1152.0;
            const double w = (3.0 - 2.0 * x) * x * x;
            // The run ends before frame 33000, so 48000 samples back is still before the start and
            // reads 0: this fade goes down to silence.
            want = static_cast<float>(ramp(n - 24000) + (ramp(n - 48000) - ramp(n - 24000)) * w);
        } else if (n >= change + 2304) {
            want = ramp(n - 48000);
        }
        ASSERT_NEAR(y, want, 2e-5f) << n;
    }
}

TEST(StereoDelay, DryWetZeroIsBitExactWhileTheLinesFill) {
    Values v = kDefaults;
    v[kMix] = 0.0;
    v[kDuckDepth] = 12.0;
    StereoDelayState d = make(v);
    std::mt19937 rng(2);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    for (int n = 0; n < 5000; ++n) {
        const float l = noise(rng);
        const float r = noise(rng);
        const auto [yl, yr] = d.process_frame(l, r, 120.0);
        ASSERT_EQ(yl, l);
        ASSERT_EQ(yr, r);
    }
    // With 5000 frames no echo has come round yet, but the lines must be written even at mix 0, so
    // that raising the mix later finds a filled history.
    EXPECT_GT(d.left_history().nonzero(), 4000u);
    EXPECT_GT(d.right_history().nonzero(), 4000u);
}

TEST(StereoDelay, LowCutZeroKeepsItsStateAtZero) {
    Values v = clean();
    v[kFeedback] = 0.9;
    v[kLowCut] = 0.0;
    // 5 ms is 240 samples, so the signal goes round the feedback loop about 16 times in 4000
    // frames.
    v[kLeft] = 5.0;
    StereoDelayState d = make(v);
    for (int n = 0; n < 4000; ++n) {
        d.process_frame(0.5f, 0.5f, 120.0);
        // Compared exactly: a cut of 0 must leave the filter state untouched, not merely small.
        ASSERT_EQ(d.low_cut_state_left(), 0.0f);
    }
}

TEST(StereoDelay, DuckingDepth) {
    // Depth 0: no ducking whatever the envelope; 12 dB: a held full-scale input
    // lowers the echo by 12 dB.
    for (double depth : {0.0, 12.0}) {
        Values v = clean();
        v[kDuckDepth] = depth;
        v[kLeft] = v[kRight] = 10.0;
        StereoDelayState d = make(v);
        // Read before a frame has run, so the constructor must already have derived it. For 12 dB
        // it is 3.981 - 1 = 2.981.
        EXPECT_NEAR(d.duck_amount(), std::pow(10.0, depth / 20.0) - 1.0, 1e-6);
        // Alternating +-1 holds the envelope at 1; the echo 480 samples back has
        // magnitude 1 before ducking.
        float y = 0.0f;
        for (int n = 0; n < 4800; ++n) y = d.process_frame(n % 2 == 0 ? 1.0f : -1.0f, 0.0f, 120.0).first;
        // With the envelope at 1 the gain is 1 / (1 + duck_amount): 1 / 3.981 = 0.2512 at 12 dB,
        // and 1 at depth 0.
        EXPECT_NEAR(std::fabs(y), std::pow(10.0, -depth / 20.0), 1e-4) << depth;
    }
}

TEST(StereoDelay, WetWidth) {
    struct Case {
        double width;
        float want_l, want_r;  // echo of an impulse on the left only
    };
    // Width scales the side part, half the difference of the sides. A left impulse has mid 0.5 and
    // side 0.5, so width 2 gives 0.5 + 1 = 1.5 on the left and 0.5 - 1 = -0.5 on the right.
    for (const Case c : {Case{1.0, 1.0f, 0.0f}, Case{0.0, 0.5f, 0.5f}, Case{2.0, 1.5f, -0.5f}}) {
        Values v = clean();
        v[kWidth] = c.width;
        v[kLeft] = v[kRight] = 10.0;
        StereoDelayState d = make(v);
        std::pair<float, float> echo{};
        for (int n = 0; n <= 480; ++n) echo = d.process_frame(n == 0 ? 1.0f : 0.0f, 0.0f, 120.0);
        EXPECT_NEAR(echo.first, c.want_l, 1e-6f) << c.width;
        EXPECT_NEAR(echo.second, c.want_r, 1e-6f) << c.width;
    }
}

TEST(StereoDelay, ModulationDepthZeroKeepsReadsConstant) {
    Values v = clean();
    v[kRate] = 8.0;
    v[kLeft] = v[kRight] = 10.0;
    StereoDelayState d = make(v);
    // A constant input through constant reads is constant.
    for (int n = 0; n < 5000; ++n) {
        const auto [l, r] = d.process_frame(0.25f, 0.25f, 120.0);
        // The output is 0 until the first delayed input arrives at frame 480, so the check starts
        // after that.
        if (n > 500) {
            ASSERT_EQ(l, 0.25f);
            ASSERT_EQ(r, 0.25f);
        }
    }
}

TEST(StereoDelay, CrossfeedOneIsPingPong) {
    Values v = clean();
    v[kFeedback] = 0.5;
    v[kCrossfeed] = 1.0;
    v[kLowCut] = 0.0;
    // Puts the high cut at 21600 Hz, so that it takes little from the repeats. It still takes
    // some, which is why the checks below use lower bounds under the ideal 0.5 and 0.25.
    v[kHighCut] = 0.45 * 48000.0;
    v[kLeft] = v[kRight] = 10.0;  // 480 samples
    StereoDelayState d = make(v);
    std::vector<std::pair<float, float>> out;
    for (int n = 0; n < 4 * 480 + 1; ++n) out.push_back(d.process_frame(n == 0 ? 1.0f : 0.0f, 0.0f, 120.0));
    EXPECT_NEAR(out[480].first, 1.0f, 1e-6f);
    EXPECT_EQ(out[480].second, 0.0f);
    // Repeats alternate sides, each filtered once more.
    EXPECT_GT(out[960].second, 0.4f);
    EXPECT_NEAR(out[960].first, 0.0f, 1e-6f);
    EXPECT_GT(out[1440].first, 0.1f) << out[1440].first;
    EXPECT_NEAR(out[1440].second, 0.0f, 1e-6f);

    v[kCrossfeed] = 0.0;
    // A new state, so nothing from the ping-pong run is left in its lines. With no crossfeed the
    // right side must stay exactly 0.
    StereoDelayState apart = make(v);
    for (int n = 0; n < 4 * 480; ++n) {
        const auto [l, r] = apart.process_frame(n == 0 ? 1.0f : 0.0f, 0.0f, 120.0);
        ASSERT_EQ(r, 0.0f) << n;
        if (n == 960) {
            EXPECT_GT(l, 0.4f);
        }
    }
}

TEST(StereoDelay, ResetRestartsWithoutAllocating) {
    StereoDelayState d = make(kDefaults, 44100.0f);
    std::mt19937 rng(4);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Noise is made beforehand and is longer than the right delay (435 ms, about 19184 samples),
    // so both lines give echoes and feedback before the reset.
    std::vector<float> in(30000);
    for (float& x : in) x = noise(rng);
    {
        // Lives only in this block; the second state below allocates, and must be built outside
        // it.
        tv::test::AllocationCounter counter;
        for (float x : in) d.process_frame(x, -x, 100.0);
        d.apply_params(kDefaults);
        d.reset();
        EXPECT_EQ(counter.allocations(), 0u);
    }
    EXPECT_EQ(d.left_history().nonzero(), 0u);
    StereoDelayState fresh = make(kDefaults, 44100.0f);
    // Exact equality with a newly built state shows that reset restores whatever affects the
    // output, not just the two histories.
    for (float x : in) ASSERT_EQ(d.process_frame(x, -x, 100.0), fresh.process_frame(x, -x, 100.0));
}

}  // namespace
}  // namespace tv::fx
