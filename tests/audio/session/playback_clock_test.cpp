/*
 * Drives check_playback_clock_at with made-up times and frame counts and reads the verdicts it
 * leaves in the clock. Each check consumes the clock and hands it back, or hands back nothing once
 * two successive windows agree and the result has gone to the slot, so tests copy the slot out
 * before moving the clock. A callback closes the window when it finds four callbacks counted and
 * 100 ms gone, and is itself counted in the next window. Verdict 2 means undecided, 1 a believable
 * clock and 0 one that takes frames too fast.
 */
#include "audio/session/playback_clock.hpp"

#include <gtest/gtest.h>

#include "tv_test/alloc_counter.hpp"


namespace tv::audio {
namespace {

MonotonicInstant at_ms(std::int64_t ms) {
    // The remainder stays below 1000 ms, so its nanoseconds fit 32 bits: 1500 gives {1,
    // 500000000}. A negative ms would not convert.
    return {ms / 1000, static_cast<std::uint32_t>((ms % 1000) * 1'000'000)};
}

PlaybackClock fresh_clock() {
    auto [clock, request] = new_playback_clock(true, {"tv_not_hw", 48000, 256});
    return *clock;
}

// Feeds `frames_in_window` in callbacks of at most 256 frames over [t, t+100 ms)
// and closes the window with one more callback at t+100 ms.
std::optional<PlaybackClock> run_window(PlaybackClock clock, std::uint64_t frames_in_window, std::uint32_t rate,
                                        std::int64_t t_ms, std::uint64_t first_frames = 0) {
    std::uint64_t left = frames_in_window;
    std::optional<PlaybackClock> c = std::move(clock);
    if (first_frames > 0) left -= first_frames;  // the window's opening callback was already counted
    int i = 0;
    while (left > 0 && c) {
        std::uint64_t n = std::min<std::uint64_t>(left, 256);
        // The i % 90 keeps these callbacks before t+90 ms, so only the last call, at t+100 ms, can
        // close the window. For 812 frames they carry 256, 256, 256 and 44, just the four
        // callbacks a verdict needs.
        c = check_playback_clock_at(std::move(*c), n, rate, at_ms(t_ms + i % 90));
        left -= n;
        ++i;
    }
    if (!c) return c;
    return check_playback_clock_at(std::move(*c), 256, rate, at_ms(t_ms + 100));
}

TEST(PlaybackClockCheck, WindowLimitsAreTwiceTheExpectedOrTwiceTheLargestCallback) {
    struct Case {
        std::uint32_t rate;
        std::uint64_t frames;
        std::uint8_t verdict;
    };
    // 100 ms at 48000 Hz expects 4800 frames, allowing another 4800; at 3000 Hz
    // it expects 300 and allows 2 x 256.
    const Case cases[] = {{48000, 9600, 1}, {48000, 9601, 0}, {3000, 812, 1}, {3000, 813, 0}, {48000, 4800, 1}};
    for (const auto& c : cases) {
        auto clock = run_window(fresh_clock(), c.frames, c.rate, 1000);
        ASSERT_TRUE(clock);
        EXPECT_EQ(clock->previous_verdict, c.verdict) << c.rate << " Hz, " << c.frames << " frames";
        EXPECT_EQ(clock->latched_verdict, 2) << "the first window never latches";
        EXPECT_EQ(clock->callbacks, 1u);
        EXPECT_EQ(clock->window_frames, 256u);
    }
}

TEST(PlaybackClockCheck, NeedsFourCallbacksAndAHundredMilliseconds) {
    auto c = check_playback_clock_at(fresh_clock(), 256, 48000, at_ms(0));
    c = check_playback_clock_at(std::move(*c), 256, 48000, at_ms(500));
    c = check_playback_clock_at(std::move(*c), 256, 48000, at_ms(600));
    // This fourth call finds only three callbacks counted, those at 0, 500 and 600 ms, and gives
    // no verdict. The fifth, also at 700 ms, finds four and judges their 1024 frames.
    c = check_playback_clock_at(std::move(*c), 256, 48000, at_ms(700));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->previous_verdict, 2) << "three callbacks are too few, however long";
    c = check_playback_clock_at(std::move(*c), 256, 48000, at_ms(700));
    ASSERT_TRUE(c);
    EXPECT_EQ(c->previous_verdict, 1);
}

TEST(PlaybackClockCheck, LatchesAtTheSecondAgreeingWindowAndPublishesOnce) {
    PlaybackClock start = fresh_clock();
    auto slot = start.slot;
    auto c = run_window(std::move(start), 4800, 48000, 0);
    ASSERT_TRUE(c);
    // The closing callback at 100 ms already put 256 frames into this window, so 4544 are left to
    // feed and the total is 4800 again.
    c = run_window(std::move(*c), 4800, 48000, 100, 256);
    EXPECT_FALSE(c) << "the verdict was published";
    auto content = slot->take();
    EXPECT_EQ(content.tag, CallbackThreadSlot::IdentityPresent);
    EXPECT_EQ(content.identity.tid, current_thread_identity()->tid);
    EXPECT_EQ(slot->take().tag, CallbackThreadSlot::Empty) << "take empties the slot";
}

TEST(PlaybackClockCheck, DisagreeingWindowsKeepMeasuringAndASwallowingDeviceLatchesNoClock) {
    PlaybackClock start = fresh_clock();
    auto slot = start.slot;
    auto c = run_window(std::move(start), 4800, 48000, 0);       // good
    c = run_window(std::move(*c), 20000, 48000, 100, 256);        // bad: no latch yet
    ASSERT_TRUE(c);
    EXPECT_EQ(c->latched_verdict, 2);
    c = run_window(std::move(*c), 20000, 48000, 200, 256);        // bad again
    EXPECT_FALSE(c);
    EXPECT_EQ(slot->take().tag, CallbackThreadSlot::NoPlaybackClock);
}

TEST(PlaybackClockCheck, RunsAndPublishesWithoutAllocating) {
    PlaybackClock start = fresh_clock();
    auto slot = start.slot;
    std::optional<PlaybackClock> c = std::move(start);
    // Counting starts once the clock exists, so only the checks and the publishing fall under it.
    test::AllocationCounter counter;
    for (int window = 0; window < 2 && c; ++window) {
        // The callback at 100 ms closes the first window with 19 x 256 = 4864 frames and opens the
        // second, which the call at 200 ms closes.
        for (int i = 0; i < 19 && c; ++i) c = check_playback_clock_at(std::move(*c), 256, 48000, at_ms(window * 100 + i));
    }
    if (c) c = check_playback_clock_at(std::move(*c), 256, 48000, at_ms(200));
    EXPECT_FALSE(c);
    EXPECT_EQ(counter.allocations(), 0u);
    EXPECT_EQ(slot->take().tag, CallbackThreadSlot::IdentityPresent);
}

TEST(PlaybackClockCheck, DisabledGivesNeitherClockNorRequest) {
    auto [clock, request] = new_playback_clock(false, {"tv_not_hw", 48000, 256});
    EXPECT_FALSE(clock);
    EXPECT_FALSE(request);
    auto [on_clock, on_request] = new_playback_clock(true, {"tv_not_hw", 44100, 128});
    ASSERT_TRUE(on_clock && on_request);
    EXPECT_EQ(on_clock->slot, on_request->slot);
    EXPECT_EQ(on_request->buffer_frames, 128u);
    EXPECT_EQ(on_request->sample_rate, 44100u);
    EXPECT_FALSE(on_request->promote);
    EXPECT_EQ(on_clock->previous_verdict, 2);
    EXPECT_EQ(on_clock->latched_verdict, 2);
}

}  // namespace
}  // namespace tv::audio
