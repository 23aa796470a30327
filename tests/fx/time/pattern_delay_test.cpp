/*
 * Checks an eight-tap stereo delay by running it frame by frame and comparing echoes, fades and
 * derived gains with hand-worked numbers. A flat parameter array goes into make, which plans the
 * storage for a sample rate and builds the state on it. Tap targets, trim and ducking are read
 * after at least one processed frame, because a frame is what derives them from the parameters.
 * Sample positions assume the 48 kHz default of make, so a time in ms times 48 gives the frame.
 */
#include "fx/time/pattern_delay.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "tv_test/alloc_counter.hpp"

namespace tv::fx {
namespace {

using Values = std::array<double, PatternDelayState::value_count>;

// Fourteen global values come first, then three per tap: position as a multiple of the base time,
// level, and pan. Taps E to H have level 0, so they are silent by default.
constexpr Values kDefaults{
    0.3, 360.0, 0.0, 0.28, 2.0, 0.25, 90.0, 6600.0, 70.0, 0.0, 3.0, 190.0, 1.0, -1.5,  //
    0.5,  0.84, -0.6,                                                                  // A
    0.75, 0.39, 0.65,                                                                  // B
    1.0,  0.53, 0.0,                                                                   // C
    1.5,  0.26, 0.8,                                                                   // D
    2.0,  0.0,  -0.7,                                                                  // E
    2.5,  0.0,  0.65,                                                                  // F
    3.0,  0.0,  -0.45,                                                                 // G
    4.0,  0.0,  0.35};                                                                 // H

// Indices into Values; they must follow the order of kDefaults. Slots without a name here are
// written by number in the tests.
enum : std::size_t { kMix = 0, kBase = 1, kDivision = 2, kFeedback = 3, kFeedbackTap = 4, kWetLowCut = 8,
                     kDuckDepth = 10, kTrim = 13, kFirstTap = 14 };

// Level is the second of a tap's three slots: tap 1 (B) gives 14 + 3 + 1 = 18, which holds 0.39 in
// kDefaults.
constexpr std::size_t level_slot(std::size_t tap) { return kFirstTap + 3 * tap + 1; }
constexpr std::size_t pan_slot(std::size_t tap) { return kFirstTap + 3 * tap + 2; }

PatternDelayState make(const Values& v, float fs = 48000.0f) {
    auto layout = plan_pattern_delay_storage(fs);
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_TRUE(layout.has_value());
    return PatternDelayState(*layout, v);
}

// Wet only, no feedback, ducking or wet filters, 0 dB trim.
Values clean() {
    Values v = kDefaults;
    v[kMix] = 1.0;
    v[kFeedback] = 0.0;
    v[kWetLowCut] = 0.0;
    v[kDuckDepth] = 0.0;
    v[kTrim] = 0.0;
    return v;
}

TEST(PatternDelayStorage, TwoHistoriesOf6000Milliseconds) {
    const auto layout = plan_pattern_delay_storage(48000.0f);
    ASSERT_TRUE(layout.has_value());
    EXPECT_EQ(layout->count, 2u);
    // 6000 ms at 48 kHz is 288000 samples, plus 3 extra. It covers the 1500 ms base time ceiling
    // at tap H's position of 4.0.
    EXPECT_EQ(layout->lengths[0], 288003u);
    EXPECT_EQ(layout->lengths[1], 288003u);
}

TEST(PatternDelay, DefaultTapsSitAtTheirPositions) {
    PatternDelayState d = make(kDefaults);
    d.process_frame(0.0f, 0.0f, 120.0);
    // The base time is 360 ms, or 17280 samples, times each tap's position: tap A gives 0.5 x
    // 17280 = 8640 and tap H gives 4 x 17280 = 69120.
    const double want[] = {8640, 12960, 17280, 25920, 34560, 43200, 51840, 69120};
    for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(d.tap_fade(k).to, want[k]) << k;
    EXPECT_EQ(d.feedback_fade().to, 2.0);
    EXPECT_EQ(d.fade_length(), 1152u);
}

TEST(PatternDelay, ImpulseEchoesAtTheAudibleTapsOnly) {
    PatternDelayState d = make(clean());
    std::vector<std::pair<long, float>> echoes;
    // Runs past tap H at 69120, so an echo from one of the four silent taps would be counted too.
    for (long n = 0; n < 72000; ++n) {
        const auto [l, r] = d.process_frame(n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f, 120.0);
        if (std::fabs(l) > 1e-6f || std::fabs(r) > 1e-6f) echoes.emplace_back(n, l);
    }
    ASSERT_EQ(echoes.size(), 4u);
    EXPECT_EQ(echoes[0].first, 8640);
    EXPECT_EQ(echoes[1].first, 12960);
    EXPECT_EQ(echoes[2].first, 17280);
    EXPECT_EQ(echoes[3].first, 25920);
    // Tap A: level 0.84, pan -0.6 -> left 0.4 + 0.6 x 1.41421.
    EXPECT_NEAR(echoes[0].second, (0.4 + 0.6 * 1.41421356) * 0.84, 1e-5);
    // Tap C is centred: level only.
    EXPECT_NEAR(echoes[2].second, 0.53, 1e-6);
}

TEST(PatternDelay, PanPlacesTheMonoSum) {
    struct Case {
        double pan;
        float want_l, want_r;
    };
    // At full pan the mono sum goes to one side with a gain of sqrt(2) and the other side is
    // silent. At centre each side passes at unity.
    for (const Case c : {Case{-1.0, 1.41421356f, 0.0f}, Case{1.0, 0.0f, 1.41421356f}, Case{0.0, 1.0f, 1.0f}}) {
        Values v = clean();
        for (std::size_t k = 0; k < 8; ++k) v[level_slot(k)] = 0.0;
        v[level_slot(0)] = 0.5;
        v[pan_slot(0)] = c.pan;
        PatternDelayState d = make(v);
        std::pair<float, float> echo{};
        // The last frame run is 8640, tap A's delay, so echo ends up holding that frame's output.
        for (long n = 0; n <= 8640; ++n) echo = d.process_frame(n == 0 ? 1.0f : 0.0f, n == 0 ? 1.0f : 0.0f, 120.0);
        EXPECT_NEAR(echo.first, 0.5f * c.want_l, 1e-6f) << c.pan;
        EXPECT_NEAR(echo.second, 0.5f * c.want_r, 1e-6f) << c.pan;
    }
}

TEST(PatternDelay, BaseTimeFromDivisionAndTempo) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        double base_ms, division, tempo, want_ms;
    };
    // A division of 0 uses base_ms; otherwise the time is a fraction of the beat, 60000 / tempo.
    // Division 4 at 120 is half of 500 ms, and 7 at 600 is a quarter of 100 ms. Results stay
    // within 20 to 1500 ms, so 7 at 1000 gives 15 and is raised to 20. A NaN, zero or negative
    // tempo counts as 120, a NaN base as 360, and 3.6 rounds to 4.
    const Case cases[] = {
        {360.0, 0.0, 120.0, 360.0}, {360.0, 4.0, 120.0, 250.0},  {360.0, 1.0, 30.0, 1500.0},
        {360.0, 1.0, nan, 500.0},   {360.0, 1.0, 0.0, 500.0},    {360.0, 1.0, -60.0, 500.0},
        {360.0, 7.0, 600.0, 25.0},  {360.0, 7.0, 1000.0, 20.0},  {5.0, 0.0, 120.0, 20.0},
        {9000.0, 0.0, 120.0, 1500.0}, {nan, 0.0, 120.0, 360.0},  {360.0, 3.6, 120.0, 250.0},
    };
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(PatternDelayState::base_time_ms(c.base_ms, c.division, c.tempo), c.want_ms)
            << c.base_ms << " " << c.division << " " << c.tempo;
    }
    Values v = kDefaults;
    v[kDivision] = 4.0;
    PatternDelayState d = make(v);
    d.process_frame(0.0f, 0.0f, 120.0);
    EXPECT_EQ(d.tap_fade(2).to, 12000.0);
}

TEST(PatternDelay, FeedbackTapChangeFadesOver24Milliseconds) {
    Values v = kDefaults;
    PatternDelayState d = make(v);
    for (int n = 0; n < 100; ++n) d.process_frame(0.1f, 0.1f, 120.0);
    v[kFeedbackTap] = 5.0;
    d.set_params(v);
    // The new tap must be taken up on the very next frame: the counter reads 1 after the first
    // pass and 1152 after the last.
    for (std::uint32_t n = 0; n < 1152; ++n) {
        d.process_frame(0.1f, 0.1f, 120.0);
        ASSERT_EQ(d.feedback_fade().from, 2.0);
        ASSERT_EQ(d.feedback_fade().to, 5.0);
        ASSERT_EQ(d.feedback_fade().counter, n + 1);
    }
    // One frame more must leave the counter at the fade length, not start another fade.
    d.process_frame(0.1f, 0.1f, 120.0);
    EXPECT_EQ(d.feedback_fade().counter, 1152u);
}

TEST(PatternDelay, FeedbackRepeatsAtTheFeedbackTapsDelay) {
    // Only tap A audible; feedback from tap B (12960): repeats of A every 12960 samples.
    Values v = clean();
    for (std::size_t k = 0; k < 8; ++k) v[level_slot(k)] = 0.0;
    v[level_slot(0)] = 1.0;
    v[pan_slot(0)] = 0.0;
    v[kFeedback] = 0.5;
    v[kFeedbackTap] = 1.0;
    v[5] = 0.0;  // no crossfeed
    v[6] = 0.0;  // loop filters off
    v[7] = 0.0;
    PatternDelayState d = make(v);
    std::vector<float> out;
    // A centred tap keeps the sides apart, so the left impulse returns at full level on the left.
    // Tap B writes 0.5 back at frame 12960, which tap A plays at 21600, and the next round halves
    // it again.
    for (long n = 0; n < 8640 + 2 * 12960 + 1; ++n) out.push_back(d.process_frame(n == 0 ? 1.0f : 0.0f, 0.0f, 120.0).first);
    EXPECT_NEAR(out[8640], 1.0f, 1e-6f);
    EXPECT_NEAR(out[8640 + 12960], 0.5f, 1e-6f);
    EXPECT_NEAR(out[8640 + 2 * 12960], 0.25f, 1e-6f);
}

TEST(PatternDelay, SoftClipOfTheFeedback) {
    struct Case {
        float in, want;
    };
    // Up to magnitude 1 the value passes unchanged; above that it is 2 - 1 / |x| with the sign
    // kept. So 1.5 gives 2 - 0.6667 = 1.3333, and the result stays below 2.
    for (const Case c : {Case{1.5f, 1.3333333f}, Case{-3.0f, -1.6666666f}, Case{0.9f, 0.9f}, Case{1.0f, 1.0f},
                         Case{-1.0f, -1.0f}, Case{1000.0f, 1.999f}}) {
        EXPECT_NEAR(pattern_feedback_soft_clip(c.in), c.want, 1e-6f) << c.in;
    }
}

TEST(PatternDelay, DryWetZeroIsBitExact) {
    Values v = kDefaults;
    v[kMix] = 0.0;
    PatternDelayState d = make(v);
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // 20000 frames reach past tap C at 17280, so echoes and feedback are running while the output
    // must still equal the input exactly.
    for (int n = 0; n < 20000; ++n) {
        const float l = noise(rng);
        const float r = noise(rng);
        const auto [yl, yr] = d.process_frame(l, r, 120.0);
        ASSERT_EQ(yl, l);
        ASSERT_EQ(yr, r);
    }
}

TEST(PatternDelay, TrimAndDuckingScaleTheWet) {
    PatternDelayState d = make(kDefaults);
    d.process_frame(0.0f, 0.0f, 120.0);
    // -1.5 dB is 10^(-1.5 / 20) = 0.8414, and 3 dB of ducking at a full envelope leaves 10^(-3 /
    // 20) = 0.7079.
    EXPECT_NEAR(d.trim(), 0.8414, 1e-4);
    EXPECT_NEAR(1.0 / (d.duck_amount() + 1.0), 0.7079, 1e-4);
}

TEST(PatternDelay, ResetDerivesWatchedValuesOnTheNextFrame) {
    PatternDelayState d = make(kDefaults);
    d.process_frame(0.0f, 0.0f, 120.0);
    Values v = kDefaults;
    v[kTrim] = 0.0;
    v[11] = 500.0;
    d.set_params(v);
    d.process_frame(0.0f, 0.0f, 120.0);
    EXPECT_NEAR(d.trim(), 0.8414, 1e-4);  // the next check is 24 frames away
    d.reset();
    d.process_frame(0.0f, 0.0f, 120.0);
    EXPECT_EQ(d.trim(), 1.0f);
    // Slot 11 is the release time in ms: 500 ms is 24000 samples, so the coefficient is 1 - exp(-1
    // / 24000). expm1 keeps the precision that subtracting from 1 would lose.
    EXPECT_NEAR(d.duck_release(), -std::expm1(-1000.0 / (500.0 * 48000.0)), 1e-9);
}

TEST(PatternDelay, ProcessAndResetDoNotAllocate) {
    Values v = kDefaults;
    for (std::size_t k = 0; k < 8; ++k) v[level_slot(k)] = 0.5;
    v[9] = 5000.0;
    PatternDelayState d = make(v, 96000.0f);
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    // Created after the state and the generator, so their own allocations are not counted.
    tv::test::AllocationCounter counter;
    for (int n = 0; n < 20000; ++n) {
        if (n == 5000) {
            // Changing base time and feedback tap mid-run brings the crossfades into the counted
            // stretch.
            v[kBase] = 1500.0;
            v[kFeedbackTap] = 7.0;
            d.set_params(v);
        }
        const float x = noise(rng);
        const auto [l, r] = d.process_frame(x, -x, 140.0);
        ASSERT_TRUE(std::isfinite(l) && std::isfinite(r));
    }
    d.reset();
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
}  // namespace tv::fx
