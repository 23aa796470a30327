/*
 * Checks the synthesised demo riffs and the player that mixes them into a live input block. The
 * synthesis cases cover length, peak level, edge fades, repeatability and the lower limit on the
 * sample rate. The player cases call mix_block with an on flag and a riff index and then read
 * level, position and current riff, which carry over from one block to the next.
 */
#include "engine/rigs/demo_riff.hpp"

#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using tv::engine::LiveRiff;
using tv::engine::synthesize_demo_riff;

float peak_abs(const std::vector<float>& v) {
    float p = 0;
    for (float s : v) p = std::max(p, std::fabs(s));
    return p;
}

TEST(DemoRiff, LengthsFollowTempoAndEightBeats) {
    struct Case {
        std::uint32_t rate;
        std::uint8_t riff;
        double tempo;
    };
    for (const Case& c : {Case{48000, 0, 88}, Case{44100, 1, 116}, Case{96000, 2, 146}, Case{48000, 3, 108},
                          Case{4000, 0, 88}}) {
        // The last case asks for 4000 Hz but is measured at 8000, because lower rates are raised
        // to that floor: 480 / 88 * 8000 rounds to 43636 samples.
        const double rate = std::max<std::uint32_t>(c.rate, 8000);
        const auto expected = static_cast<std::size_t>(std::llround(8.0 * 60.0 / c.tempo * rate));
        EXPECT_EQ(synthesize_demo_riff(c.rate, c.riff).size(), expected) << int(c.riff) << " @ " << c.rate;
    }
    // A literal guards against the formula above being wrong in the same way as the code: 480 / 88
    // * 48000 = 261818.18, rounded to 261818.
    EXPECT_EQ(synthesize_demo_riff(48000, 0).size(), 261818u);
}

TEST(DemoRiff, CleanArpIsNormalisedFadedAndDeterministic) {
    const std::vector<float> a = synthesize_demo_riff(48000, 0);
    const std::vector<float> b = synthesize_demo_riff(48000, 0);
    ASSERT_EQ(a, b);
    EXPECT_NEAR(peak_abs(a), 0.28f, 1e-6f);

    // 384-sample raised-cosine fades at both ends keep the edges well below the body.
    float head = 0, tail = 0;
    // Sixteen samples lie deep inside the 384-sample fade. A raised cosine has reached about 0.004
    // at sample 15, so even a 0.28 peak stays near 0.001 there.
    for (std::size_t j = 0; j < 16; ++j) {
        head = std::max(head, std::fabs(a[j]));
        tail = std::max(tail, std::fabs(a[a.size() - 1 - j]));
    }
    EXPECT_LT(head, 0.01f);
    EXPECT_LT(tail, 0.01f);

    // Summed in double, since a float total over some 260000 samples would add rounding error to a
    // mean that must lie within 0.0001 of zero.
    double mean = 0;
    for (float s : a) mean += s;
    EXPECT_NEAR(mean / a.size(), 0.0, 1e-4);
    for (float s : a) ASSERT_TRUE(std::isfinite(s));
}

TEST(DemoRiff, EveryRiffIsAudibleAndFinite) {
    for (std::uint8_t riff = 0; riff < 4; ++riff) {
        const std::vector<float> v = synthesize_demo_riff(44100, riff);
        EXPECT_NEAR(peak_abs(v), 0.28f, 1e-6f) << int(riff);
        for (float s : v) ASSERT_TRUE(std::isfinite(s));
    }
}

TEST(DemoRiff, LowRatesBehaveAsEightKilohertz) {
    EXPECT_EQ(synthesize_demo_riff(1000, 2), synthesize_demo_riff(8000, 2));
}

TEST(LiveRiff, InactiveAtLevelZeroLeavesInputUntouched) {
    LiveRiff live(8000);
    std::vector<float> block(256);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = std::sin(0.1f * static_cast<float>(i));
    const std::vector<float> original = block;
    tv::test::AllocationCounter allocations;
    // Switched off with the level already at 0, the call must leave the block bit for bit as it
    // was, hence the exact comparison with the copy.
    live.mix_block(block, false, 0);
    EXPECT_EQ(allocations.allocations(), 0u);
    EXPECT_EQ(block, original);
}

TEST(LiveRiff, FadesInOverEighteenMillisecondsAndReplacesInput) {
    LiveRiff live(8000);
    const std::size_t fade = static_cast<std::size_t>(std::ceil(8000 * 0.018));  // 144 samples
    std::vector<float> block(fade + 64, 0.5f);
    tv::test::AllocationCounter allocations;
    live.mix_block(block, true, 1);
    EXPECT_EQ(allocations.allocations(), 0u);
    EXPECT_FLOAT_EQ(live.level(), 1.0f);
    const auto riff = live.riff(1);
    // The riff starts playing with the fade, not after it, so sample j of the block matches sample
    // j of the riff. The first sample after the fade is skipped to allow for rounding in the level
    // steps.
    for (std::size_t j = fade + 1; j < block.size(); ++j) EXPECT_NEAR(block[j], riff[j], 1e-7f);
    EXPECT_EQ(live.position(), block.size());
}

TEST(LiveRiff, ChangingRiffRestartsWithoutCrossfadeAndClampsIndex) {
    LiveRiff live(8000);
    // 400 samples outlast the 144-sample fade, so the level is already 1 when the riff changes.
    // The new riff must therefore match from its first sample, with no second fade.
    std::vector<float> block(400, 0.0f);
    live.mix_block(block, true, 0);
    EXPECT_EQ(live.position(), 400u);
    std::vector<float> next(10, 0.0f);
    // Index 7 is past the last of the four riffs and is limited to 3.
    live.mix_block(next, true, 7);
    EXPECT_EQ(live.current(), 3u);
    const auto riff = live.riff(3);
    for (std::size_t j = 0; j < next.size(); ++j) EXPECT_FLOAT_EQ(next[j], riff[j]);
}

TEST(LiveRiff, TurningOffMidBlockLeavesTheRestUntouchedAndRewinds) {
    LiveRiff live(8000);
    // 300 samples carry the level to 1 first, so the fade-out below runs its full length and ends
    // inside the 400-sample block.
    std::vector<float> warm(300, 0.0f);
    live.mix_block(warm, true, 0);
    std::vector<float> block(400, 0.25f);
    live.mix_block(block, false, 0);
    EXPECT_EQ(live.level(), 0.0f);
    EXPECT_EQ(live.position(), 0u);
    // The level needs ceil(1 / step) samples to reach 0; from there on the input passes.
    const std::size_t steps = static_cast<std::size_t>(std::ceil(8000 * 0.018));
    for (std::size_t j = steps + 1; j < block.size(); ++j) EXPECT_EQ(block[j], 0.25f) << j;
}

}  // namespace
