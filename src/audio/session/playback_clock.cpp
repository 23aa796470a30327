/*
 * Compares the frames a device takes with the frames its sample rate allows for the elapsed
 * monotonic time. Each callback passes its clock in by value and keeps the one it gets back, so
 * the measuring state needs no lock. Two agreeing windows in a row latch a verdict, which then
 * goes into a slot shared with the holder of the matching request. Once that publication succeeds
 * no clock is returned and the check is over.
 */
#include "audio/session/playback_clock.hpp"

#include <time.h>

#include <algorithm>
#include <cmath>

#include "audio/alsa/output_device.hpp"

namespace tv::audio {

namespace {

constexpr std::uint64_t kWindowNanos = 100'000'000;
constexpr std::uint64_t kWindowCallbacks = 4;

}  // namespace

MonotonicInstant MonotonicInstant::now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

std::uint64_t MonotonicInstant::nanos_since(const MonotonicInstant& earlier) const {
    // The signed nanosecond difference borrows from the seconds: from 1 s 999,999,900 ns to 2 s
    // 100 ns is 1,000,000,000 - 999,999,800 = 200.
    const std::int64_t diff = (seconds - earlier.seconds) * 1'000'000'000 +
                              (static_cast<std::int64_t>(nanoseconds) - static_cast<std::int64_t>(earlier.nanoseconds));
    return diff > 0 ? static_cast<std::uint64_t>(diff) : 0;
}

bool CallbackThreadSlot::try_publish(std::uint64_t tag, const ThreadIdentity& identity) {
    std::unique_lock lock(mutex_, std::try_to_lock);
    if (!lock.owns_lock()) return false;
    content_.tag = tag;
    content_.identity = identity;
    return true;
}

CallbackThreadSlot::Content CallbackThreadSlot::take() {
    std::lock_guard lock(mutex_);
    Content out = content_;
    content_ = Content{};
    return out;
}

std::pair<std::optional<PlaybackClock>, std::optional<RealtimeRequest>> new_playback_clock(
    bool enabled, const PlaybackStream& stream) {
    if (!enabled) return {std::nullopt, std::nullopt};
    auto slot = std::make_shared<CallbackThreadSlot>();
    PlaybackClock clock;
    clock.slot = slot;
    // Clock and request share one slot, so what the callback thread publishes is what the
    // request's holder takes.
    RealtimeRequest request{slot, stream.buffer_frames, stream.sample_rate, is_hw_pcm(stream.device_name)};
    return {std::move(clock), std::move(request)};
}

std::optional<PlaybackClock> check_playback_clock_at(PlaybackClock clock, std::uint64_t frames,
                                                     std::uint32_t sample_rate, MonotonicInstant now) {
    if (clock.latched_verdict == 2) {
        if (!clock.window_start) clock.window_start = now;
        const std::uint64_t elapsed = now.nanos_since(*clock.window_start);
        // The callback that closes a window is not counted in it; its frames open the next one.
        // The frames compared are thus those handed over before this moment.
        if (elapsed >= kWindowNanos && clock.callbacks >= kWindowCallbacks) {
            const double expected = double(sample_rate) * (double(elapsed) / 1e9);
            const double twice_largest = 2.0 * double(clock.largest_callback);
            // At 48000 Hz, 100 ms expects 4800 frames. With callbacks of 512 the allowance is
            // 4800, so up to 9600 pass; with callbacks of 4096 it is 8192, so 12992 pass and a
            // large buffer filled at the start is not mistaken for a missing clock.
            const double allowance = std::isnan(expected) ? twice_largest : std::max(twice_largest, expected);
            const std::uint8_t verdict = expected + allowance >= double(clock.window_frames) ? 1 : 0;
            // The first window meets a previous verdict of 2 and can't latch, so at least two
            // windows are needed.
            if (verdict == clock.previous_verdict) clock.latched_verdict = verdict;
            clock.previous_verdict = verdict;
            clock.window_start = now;
            clock.callbacks = 1;
            clock.window_frames = frames;
            clock.largest_callback = frames;
        } else {
            clock.window_frames += frames;
            clock.largest_callback = std::max(clock.largest_callback, frames);
            ++clock.callbacks;
            return clock;
        }
        if (clock.latched_verdict == 2) return clock;
    }

    ThreadIdentity identity;
    std::uint64_t tag = CallbackThreadSlot::NoPlaybackClock;
    if (clock.latched_verdict == 1) {
        if (auto id = current_thread_identity()) {
            identity = *id;
            tag = CallbackThreadSlot::IdentityPresent;
        } else {
            tag = CallbackThreadSlot::IdentityUnavailable;
        }
    }
    // When the slot is busy the clock goes back with its latched verdict, and the next callback
    // skips the measuring and only tries to publish again.
    if (!clock.slot || !clock.slot->try_publish(tag, identity)) return clock;
    return std::nullopt;
}

std::optional<PlaybackClock> check_playback_clock(PlaybackClock clock, std::uint64_t frames,
                                                  std::uint32_t sample_rate) {
    if (clock.latched_verdict == 2) return check_playback_clock_at(std::move(clock), frames, sample_rate, MonotonicInstant::now());
    // A latched clock no longer looks at the time, so a zero instant spares the clock reading.
    return check_playback_clock_at(std::move(clock), frames, sample_rate, MonotonicInstant{});
}

}  // namespace tv::audio
