/*
 * Covers the reverb's control mapping, its freeze mode and the sound of its tail. The usual
 * pattern is to send in a seeded noise burst, let it ring and compare RMS levels of later windows,
 * or to run two modules on the same input and compare their outputs. Freeze tests fill the tank
 * first and change controls without a reset, since a reset would empty it.
 */
#include "engine/modules/reverb_module.hpp"

#include "module_controls.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using tv::engine::ModuleKind;
using tv::engine::ReverbModule;
using tv::engine::test::ModuleControls;
using tv::engine::test::StereoBuffer;
using tv::engine::test::noise;
using tv::engine::test::rms;
using tv::engine::test::run_blocks;

constexpr float kRate = 48000.0f;
constexpr std::size_t kSecond = 48000;

// Fills the first burst frames with noise and leaves the rest as StereoBuffer created it. burst
// must not exceed frames, because the copies do not check the size. Equal arguments give equal
// buffers, and the right channel's seed is offset so the sides differ.
StereoBuffer noise_burst(std::size_t frames, std::size_t burst, float amplitude, unsigned seed) {
    StereoBuffer buffer(frames);
    const auto l = noise(burst, amplitude, seed);
    const auto r = noise(burst, amplitude, seed + 7);
    std::copy(l.begin(), l.end(), buffer.left.begin());
    std::copy(r.begin(), r.end(), buffer.right.begin());
    return buffer;
}

TEST(ReverbModule, WidthMapsToTheSideGain) {
    // The side gain runs in a straight line from 0.2 to 1.5, that is 0.2 + 1.3 * width: 0.5 gives
    // 0.85. Width is first limited to 0 to 1.
    struct Case {
        float width;
        float side;
    } cases[] = {{0.0f, 0.2f}, {0.5f, 0.85f}, {1.0f, 1.5f}, {-1.0f, 0.2f}, {3.0f, 1.5f}};
    for (const auto& c : cases) {
        ReverbModule reverb(kRate);
        ModuleControls(ModuleKind::Reverb).set("width", c.width).apply(reverb);
        EXPECT_FLOAT_EQ(reverb.side_gain(), c.side) << c.width;
    }
}

TEST(ReverbModule, SpaceAndSizeSetTheTankDecayAndFreezeMakesItLossless) {
    // Each space has a base decay and a span that size scales: Room at size 0.5 gives 0.35 + 0.21
    // = 0.56. Unknown spaces are not clamped, so -1 lands on Shimmer's figures and not on Room's.
    // Freeze overrides both space and size.
    struct Case {
        float space, size, freeze;
        float decay, damping;
    } cases[] = {
        {0, 0.5f, 0, 0.35f + 0.5f * 0.42f, 0.48f},   // Room
        {1, 0.5f, 0, 0.48f + 0.5f * 0.44f, 0.48f},   // Plate
        {2, 0.5f, 0, 0.58f + 0.5f * 0.38f, 0.48f},   // Hall
        {3, 0.5f, 0, 0.68f + 0.5f * 0.29f, 0.48f},   // Shimmer
        {4, 0.5f, 0, 0.68f + 0.5f * 0.29f, 0.48f},   // beyond Hall: Shimmer's decay
        {-1, 0.5f, 0, 0.68f + 0.5f * 0.29f, 0.48f},  // so is any other value
        {3, 7.0f, 0, 0.68f + 0.29f, 0.48f},          // size clamped to 1
        {0, 0.0f, 0, 0.35f, 0.48f},
        {2, 0.5f, 1, 0.999f, 0.0f},                  // frozen: the tank's ceiling, no damping
    };
    for (const auto& c : cases) {
        ReverbModule reverb(kRate);
        ModuleControls(ModuleKind::Reverb)
            .set("space", c.space)
            .set("size", c.size)
            .set("freeze", c.freeze)
            .apply(reverb);
        EXPECT_FLOAT_EQ(reverb.tank().decay(), c.decay) << c.space << " " << c.size << " " << c.freeze;
        EXPECT_FLOAT_EQ(reverb.tank().damping(), c.damping) << c.space << " " << c.size << " " << c.freeze;
    }
}

TEST(ReverbModule, FreezeHoldsTheTailAndIgnoresNewInput) {
    ModuleControls controls(ModuleKind::Reverb);
    controls.set("mix", 1).set("size", 0.3f).set("space", 0);
    ReverbModule quiet(kRate);
    ReverbModule loud(kRate);
    // Both modules get the same controls and the same burst, so their tanks hold the same tail
    // when freeze is switched on.
    for (auto* r : {&quiet, &loud}) {
        controls.apply(*r);
        r->reset();
        auto burst = noise_burst(kSecond / 2, kSecond / 4, 0.5f, 3);
        run_blocks(*r, burst);
    }

    controls.set("freeze", 1);
    controls.apply(quiet);
    controls.apply(loud);
    StereoBuffer silence(6 * kSecond);
    auto playing = noise_burst(6 * kSecond, 6 * kSecond, 0.9f, 11);
    run_blocks(quiet, silence);
    run_blocks(loud, playing);

    // New input never reaches the frozen tank.
    EXPECT_EQ(silence.left, playing.left);
    EXPECT_EQ(silence.right, playing.right);

    // The tail keeps ringing: after the brightest overtones settle in the first second it
    // loses under 1 dB per half second (the tank keeps 0.999 per pass), where the
    // unfrozen room would fall by tens of dB.
    const double first = rms(silence.left, 0, kSecond / 2);
    // Makes sure there is a tail to hold, as the ratios below would mean nothing on silence.
    ASSERT_GT(first, 1e-3);
    double previous = rms(silence.left, kSecond, 3 * kSecond / 2);
    EXPECT_GT(previous, first * 0.5);
    // Window w starts at w half seconds. The reference is window 2, from 1.0 to 1.5 s, so the loop
    // compares windows 3 to 11 with the one before each.
    for (std::size_t w = 3; w < 12; ++w) {
        const double level = rms(silence.left, w * kSecond / 2, (w + 1) * kSecond / 2);
        EXPECT_LT(20.0 * std::log10(previous / level), 1.0) << "window " << w;
        previous = level;
    }
    // Also limits the total loss to about 9 dB. The steps alone would allow more: nearly 1 dB in
    // each of nine windows, on top of the halving accepted before them.
    EXPECT_GT(previous, first * 0.35);

    // Releasing freeze brings back the size-derived decay: the room dies away.
    controls.set("freeze", 0);
    controls.apply(quiet);
    StereoBuffer after(4 * kSecond);
    run_blocks(quiet, after);
    // In the fourth second after the release, the level must be more than 60 dB below the start of
    // the frozen tail.
    EXPECT_LT(rms(after.left, 3 * kSecond, 4 * kSecond), first * 1e-3);
}

TEST(ReverbModule, MixHalfKeepsTheDryAtFullLevelAndMixOneRemovesIt) {
    ModuleControls controls(ModuleKind::Reverb);
    ReverbModule half(kRate);
    ReverbModule full(kRate);
    controls.set("mix", 0.5f).apply(half);
    controls.set("mix", 1.0f).apply(full);
    half.reset();
    full.reset();
    auto a = noise_burst(kSecond, kSecond / 2, 0.3f, 5);
    auto b = a;
    const auto input = a;
    run_blocks(half, a);
    run_blocks(full, b);

    // Pre-delay: the first frames of mix 1 are silent while the input plays.
    for (std::size_t i = 0; i < 200; ++i) ASSERT_EQ(b.left[i], 0.0f) << i;
    for (std::size_t i = 0; i < input.frames(); ++i) {
        // Mix 1 leaves only the reverb, so b is the wet signal itself. At mix 0.5 the dry stays at
        // full level and the wet comes in at half: taking the input away from a must leave 0.5 *
        // b.
        ASSERT_NEAR(a.left[i] - input.left[i], 0.5f * b.left[i], 1e-6f) << i;
        ASSERT_NEAR(a.right[i] - input.right[i], 0.5f * b.right[i], 1e-6f) << i;
    }
    // Without this check, a reverb that gave no wet signal at all would pass the loop above.
    EXPECT_GT(rms(b.left, kSecond / 4, kSecond / 2), 1e-3);
}

TEST(ReverbModule, ShimmerVoiceSoundsOnlyWhileNotFrozen) {
    // Space 4 takes the shimmer decay without the octave voice: the voice is the only difference.
    ModuleControls controls(ModuleKind::Reverb);
    controls.set("mix", 1);
    ReverbModule shimmer(kRate);
    ReverbModule plain(kRate);
    // set changes the shared controls, so each module must be applied before the next space is
    // chosen.
    controls.set("space", 3).apply(shimmer);
    controls.set("space", 4).apply(plain);
    EXPECT_TRUE(shimmer.shimmer());
    EXPECT_FALSE(plain.shimmer());
    for (auto* r : {&shimmer, &plain}) r->reset();
    auto a = noise_burst(kSecond, kSecond / 4, 0.5f, 9);
    auto b = a;
    run_blocks(shimmer, a);
    run_blocks(plain, b);
    EXPECT_NE(a.left, b.left);

    // Frozen, the same tank state gives the same sound with and without the voice.
    ReverbModule frozen_shimmer(kRate);
    ReverbModule frozen_plain(kRate);
    // Both tanks are filled with the voice off, so they hold identical tails before the freeze.
    controls.set("space", 4);
    for (auto* r : {&frozen_shimmer, &frozen_plain}) {
        controls.apply(*r);
        r->reset();
        auto burst = noise_burst(kSecond / 2, kSecond / 4, 0.5f, 9);
        run_blocks(*r, burst);
    }
    controls.set("freeze", 1);
    controls.apply(frozen_plain);
    // Freeze is still set in the controls, so this module gets space 3 and freeze in the same
    // apply and its voice never plays unfrozen.
    controls.set("space", 3).apply(frozen_shimmer);
    StereoBuffer c(kSecond);
    StereoBuffer d(kSecond);
    run_blocks(frozen_shimmer, c);
    run_blocks(frozen_plain, d);
    EXPECT_EQ(c.left, d.left);
    // Guards against the equality above being a match of two silent outputs.
    EXPECT_GT(rms(c.left, 0, kSecond), 1e-3);
}

TEST(ReverbModule, LongerSpacesRingLonger) {
    // Same size: Room < Plate < Hall in tail level two seconds after the burst.
    double previous = 0.0;
    for (float space : {0.0f, 1.0f, 2.0f}) {
        ReverbModule reverb(kRate);
        ModuleControls(ModuleKind::Reverb).set("mix", 1).set("space", space).apply(reverb);
        reverb.reset();
        auto buffer = noise_burst(3 * kSecond, kSecond / 4, 0.5f, 2);
        run_blocks(reverb, buffer);
        // The burst ends after 0.25 s, so the third second holds only the tail. With the previous
        // level starting at 0, Room too must still be sounding there.
        const double tail = rms(buffer.left, 2 * kSecond, 3 * kSecond);
        EXPECT_GT(tail, previous) << space;
        previous = tail;
    }
}

TEST(ReverbModule, ResetStartsFromSilenceAgain) {
    ModuleControls controls(ModuleKind::Reverb);
    // Space 3 turns the octave voice on, so the reset has to clear that voice's state along with
    // the tank.
    controls.set("space", 3).set("mix", 0.7f);
    ReverbModule reverb(kRate);
    controls.apply(reverb);
    reverb.reset();
    auto first = noise_burst(kSecond, kSecond / 4, 0.5f, 4);
    run_blocks(reverb, first);
    reverb.reset();
    auto second = noise_burst(kSecond, kSecond / 4, 0.5f, 4);
    run_blocks(reverb, second);
    EXPECT_EQ(first.left, second.left);
    EXPECT_EQ(first.right, second.right);
}

TEST(ReverbModule, ControlsProcessAndResetDoNotAllocate) {
    ReverbModule reverb(kRate);
    ModuleControls controls(ModuleKind::Reverb);
    auto buffer = noise_burst(1024, 1024, 0.5f, 1);
    tv::test::AllocationCounter counter;
    for (float space : {0.0f, 1.0f, 2.0f, 3.0f}) {
        // Freeze is on for space 2 only, so the loop goes into and out of it. These set calls fall
        // inside the counted span as well and must not allocate either.
        controls.set("space", space).set("freeze", space == 2.0f ? 1.0f : 0.0f).set("lowcut", 200).set("highcut", 6000);
        controls.apply(reverb);
        run_blocks(reverb, buffer);
        reverb.reset();
    }
    EXPECT_EQ(counter.allocations(), 0u);
}

}  // namespace
