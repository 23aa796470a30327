/*
 * Exercises RoomState in its two modes, the plain room with 13 controls and the acoustic room with
 * 18, on top of the storage plan in RoomLayout. The helpers plan a layout for a sample rate, fill
 * a control array with the defaults and build a state; tests change single entries before building
 * it or send a changed array later to see the glide. Frames then run through process_frame, whose
 * output depends on the history so far, so comparisons between settings use separate states.
 */
#include "fx/space/room.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <numeric>

#include "fx/core/kernel_values.hpp"
#include "../test_signals.hpp"
#include "tv_test/alloc_counter.hpp"

namespace {

using tv::fx::NodeKindId;
using tv::fx::plan_room_storage;
using tv::fx::RoomLayout;
using tv::fx::RoomState;

std::array<double, 13> room_defaults() { return tv::fx::default_controls<13>(NodeKindId::Room); }
std::array<double, 18> acoustic_defaults() { return tv::fx::default_controls<18>(NodeKindId::AcousticRoom); }

// fs must be a rate the planner accepts, because the value is taken out right after the check.
// Rates expected to fail call plan_room_storage directly.
RoomLayout layout_at(float fs) {
    auto l = plan_room_storage(fs);
    EXPECT_TRUE(l.has_value());
    return *l;
}

RoomState make_room(const std::array<double, 13>& v, float fs = 48000.0f) {
    return RoomState(layout_at(fs), std::span<const double, 13>(v));
}

RoomState make_acoustic(const std::array<double, 18>& v, float fs = 48000.0f) {
    return RoomState::acoustic(layout_at(fs), std::span<const double, 18>(v));
}

TEST(RoomLayout, EighteenHistoriesAt48k) {
    const RoomLayout l = layout_at(48000.0f);
    // The order is part of the contract, since each position belongs to a particular line.
    // Together they hold 63194 samples, or 252776 bytes at 4 bytes each.
    const std::array<std::size_t, 18> expected{12003, 12003, 2624, 3047, 114,  240,  396,  139,  272,
                                               470,   2162,  2573, 3098, 3565, 4098, 4778, 5466, 6146};
    EXPECT_EQ(l.lengths, expected);
    EXPECT_EQ(std::accumulate(l.lengths.begin(), l.lengths.end(), std::size_t{0}), 63194u);
    const auto s = l.storage();
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->bytes, 4u * 63194u);
    EXPECT_EQ(s->allocations, 18u);
}

TEST(RoomLayout, HugeRateOverflows) {
    // A rate this large makes the lengths impossible to represent. The planner has to report that
    // as an error value, not wrap around to a small size.
    const auto l = plan_room_storage(1e30f);
    ASSERT_FALSE(l.has_value());
    EXPECT_EQ(l.error(), tv::fx::LayoutError::CapacityOverflow);
}

TEST(RoomState, DryWetZeroReturnsInputExactlyInBothModes) {
    auto rv = room_defaults();
    rv[RoomState::kDryWet] = 0.0;
    auto av = acoustic_defaults();
    av[0] = 0.0;
    RoomState room = make_room(rv);
    RoomState acoustic = make_acoustic(av);
    const auto noise = tv::fx::test::white_noise(20000);
    // The noise is read in pairs as left and right, so 20000 values make 10000 frames.
    for (std::size_t i = 0; i + 1 < noise.size(); i += 2) {
        for (RoomState* s : {&room, &acoustic}) {
            const auto out = s->process_frame(noise[i], noise[i + 1]);
            // The bit patterns must match, so blending in a wet signal multiplied by zero is
            // acceptable only if it leaves the dry sample untouched.
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[0]), std::bit_cast<std::uint32_t>(noise[i]));
            ASSERT_EQ(std::bit_cast<std::uint32_t>(out[1]), std::bit_cast<std::uint32_t>(noise[i + 1]));
        }
    }
}

TEST(RoomState, RoomSizeGlidesAQuarterSamplePerFrameOfTheLongestLine) {
    auto v = room_defaults();
    RoomState room = make_room(v);
    v[RoomState::kSize] = 2.0;
    room.write_param_block(v);
    // The longest line is 62.98 ms, or 3023.04 samples at size 1. A quarter sample per frame is
    // thus a size step of about 0.0000827, and going from 1 to 2 takes 12093 frames, roughly 0.252
    // s.
    const double step = 0.25 / (62.98 * 48.0);
    const auto frames = static_cast<std::size_t>(std::ceil(1.0 / step));
    std::size_t n = 0;
    // The frame limit ends the loop if the size never arrives, and the checks below then fail.
    while (room.current_size() < 2.0 && n < 100000) {
        room.process_frame(0.0f, 0.0f);
        ++n;
    }
    EXPECT_NEAR(static_cast<double>(n), static_cast<double>(frames), 1.0);
    EXPECT_GE(static_cast<double>(n) / 48000.0, 0.25);
    // Exact equality means the last step is cut to land on the target and does not overshoot it.
    EXPECT_EQ(room.current_size(), 2.0);
}

TEST(RoomState, AcousticSizeChangesBySmoothstepOver24ms) {
    auto v = acoustic_defaults();
    v[3] = 1.0;
    RoomState room = make_acoustic(v);
    // One frame runs before the change, so the fade starts in a room that is already running at
    // size 1.
    room.process_frame(0.0f, 0.0f);
    v[3] = 2.0;
    room.apply_acoustic_params(v);
    std::vector<double> sizes;
    for (int i = 0; i < 1200; ++i) {
        room.process_frame(0.0f, 0.0f);
        sizes.push_back(room.current_size());
    }
    // 1152 fading frames, starting at weight 0; the next frame settles on the target.
    EXPECT_EQ(sizes[0], 1.0);
    // Frame 576 is halfway through the 1152 frames. Smoothstep at 0.5 is 3 x 0.25 - 2 x 0.125 =
    // 0.5, so the size is 1.5.
    EXPECT_NEAR(sizes[576], 1.5, 1e-6);
    EXPECT_LT(sizes[1151], 2.0);
    EXPECT_EQ(sizes[1152], 2.0);
    for (std::size_t i = 1; i < sizes.size(); ++i) ASSERT_GE(sizes[i], sizes[i - 1]);
}

// With the early sound alone, a right-only impulse reaches the left output only
// through the acoustic room's cross-channel reflections.
TEST(RoomState, ReflectionsCrossChannels) {
    auto av = acoustic_defaults();
    av[0] = 1.0;   // wet only
    av[5] = 0.0;   // early only
    av[4] = 1.0;   // reflection width off
    av[16] = 0.0;  // no ducking
    auto rv = room_defaults();
    rv[RoomState::kDryWet] = 1.0;
    rv[RoomState::kBalance] = 0.0;
    RoomState acoustic = make_acoustic(av);
    RoomState room = make_room(rv);
    // Sums of absolute values cannot cancel, so a room_left of exactly 0 means that each left
    // sample was 0. room_right shows that the plain room did sound and was not merely silent.
    double acoustic_left = 0.0, room_left = 0.0, room_right = 0.0;
    for (int i = 0; i < 4800; ++i) {
        const float x = i == 0 ? 1.0f : 0.0f;
        acoustic_left += std::fabs(acoustic.process_frame(0.0f, x)[0]);
        const auto r = room.process_frame(0.0f, x);
        room_left += std::fabs(r[0]);
        room_right += std::fabs(r[1]);
    }
    EXPECT_GT(acoustic_left, 1e-3);
    EXPECT_EQ(room_left, 0.0);
    EXPECT_GT(room_right, 1e-3);
}

// Pre-delay 0, low cut 0 and no diffusion: the first early tap of the left channel
// (3.7 ms) is the first sound to arrive, at exactly that delay.
TEST(RoomState, ZeroPredelayFeedsTheEarlyTapsDirectly) {
    auto v = room_defaults();
    v[RoomState::kDryWet] = 1.0;
    v[RoomState::kPredelayMs] = 0.0;
    v[RoomState::kLowCutHz] = 0.0;
    v[RoomState::kBalance] = 0.0;
    v[RoomState::kDiffusion] = 0.0;
    v[RoomState::kHighCutHz] = 20000.0;
    v[RoomState::kWidth] = 1.0;
    RoomState room = make_room(v);
    // If no sample passes the threshold, first stays at -1 and the lower bound below fails.
    int first = -1;
    for (int i = 0; i < 1000 && first < 0; ++i) {
        const float out = room.process_frame(i == 0 ? 1.0f : 0.0f, 0.0f)[0];
        if (std::fabs(out) > 1e-6f) first = i;
    }
    // 3.7 ms at 48 kHz is 177.6 samples; the cubic read starts to see the impulse
    // one sample earlier.
    EXPECT_GE(first, 176);
    EXPECT_LE(first, 178);
}

TEST(RoomState, LongerDecayLeavesMoreTail) {
    double tail[2] = {0.0, 0.0};
    const double decays[2] = {0.5, 6.0};
    for (int k = 0; k < 2; ++k) {
        auto v = room_defaults();
        v[RoomState::kDryWet] = 1.0;
        v[RoomState::kDecayS] = decays[k];
        RoomState room = make_room(v);
        for (int i = 0; i < 48000; ++i) {
            const auto out = room.process_frame(i == 0 ? 1.0f : 0.0f, i == 0 ? 1.0f : 0.0f);
            // Energy is summed from 0.75 s to 1 s after the impulse. That is beyond a decay time
            // of 0.5 s but still early in one of 6 s, so the two tails must differ by more than 30
            // dB.
            if (i > 36000) tail[k] += out[0] * out[0] + out[1] * out[1];
        }
    }
    EXPECT_GT(tail[1], 1000.0 * tail[0]);
}

TEST(RoomState, AcousticParamsOnARoomStops) {
    RoomState room = make_room(room_defaults());
    const auto v = acoustic_defaults();
    // The death test runs the call in a child process and matches the text against its error
    // output, so this process carries on.
    EXPECT_DEATH(room.apply_acoustic_params(v), "acoustic room");
}

TEST(RoomState, ResetClearsTheTail) {
    auto v = room_defaults();
    v[RoomState::kDryWet] = 1.0;
    RoomState room = make_room(v);
    const auto noise = tv::fx::test::white_noise(4800);
    // Opposite signs on the two channels put the energy into the side signal, and 100 ms of it
    // fills the lines before the reset.
    for (float x : noise) room.process_frame(x, -x);
    room.reset();
    for (int i = 0; i < 2000; ++i) {
        const auto out = room.process_frame(0.0f, 0.0f);
        // The tail must be exactly zero, not just quiet, so a single history left uncleared would
        // be caught once it is read within these 2000 frames.
        ASSERT_EQ(out[0], 0.0f);
        ASSERT_EQ(out[1], 0.0f);
    }
}

// Every rate the graph accepts: noise then silence stays finite, with no allocation,
// and the tail dies out.
TEST(RoomState, NoiseThenSilenceAtEveryRate) {
    for (float fs : {8000.0f, 44100.0f, 48000.0f, 96000.0f, 384000.0f}) {
        auto rv = room_defaults();
        rv[RoomState::kSize] = 2.0;
        rv[RoomState::kModDepthMs] = 2.0;
        rv[RoomState::kDecayS] = 1.0;
        auto av = acoustic_defaults();
        // Entry 3 is the size, as in the smoothstep test. Together with entries 9 and 1 it
        // receives the same numbers as the plain room's size, modulation depth and decay above.
        av[3] = 2.0;
        av[9] = 2.0;
        av[1] = 1.0;
        RoomState room = make_room(rv, fs);
        RoomState acoustic = make_acoustic(av, fs);
        const auto n = static_cast<std::size_t>(fs);
        const auto noise = tv::fx::test::white_noise(n);
        // The counter starts after the noise and both rooms exist, so it covers processing and
        // reset but not their set-up.
        tv::test::AllocationCounter counter;
        float last = 0.0f;
        for (std::size_t i = 0; i < 2 * n; ++i) {
            const float x = i < n ? noise[i] : 0.0f;
            for (RoomState* s : {&room, &acoustic}) {
                const auto out = s->process_frame(x, -x);
                ASSERT_TRUE(std::isfinite(out[0]) && std::isfinite(out[1])) << fs;
                // Just the final frame is measured, after one second of noise and one second of
                // silence. The larger left output of the two rooms counts, so both have to be
                // quiet.
                if (i + 1 == 2 * n) last = std::max(last, std::fabs(out[0]));
            }
        }
        room.reset();
        acoustic.reset();
        EXPECT_EQ(counter.allocations(), 0u) << fs;
        EXPECT_LT(last, 1e-2f) << fs;
    }
}

}  // namespace
