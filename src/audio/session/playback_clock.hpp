#pragma once

// Tells a clocked output device from one that swallows samples as fast as
// they come. The check runs at the start of the first device callbacks on the
// callback thread; once two consecutive windows (at least 100 ms and 4
// callbacks each) agree, it publishes the verdict with the callback thread's
// identity into a shared slot and is finished. The output worker's control
// loop picks the verdict up (audio_control_loop.hpp).

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "audio/alsa/realtime_promotion.hpp"

namespace tv::audio {

// Monotonic clock reading.
struct MonotonicInstant {
    std::int64_t seconds = 0;
    std::uint32_t nanoseconds = 0;

    static MonotonicInstant now();
    // Nanoseconds from `earlier` to this one, or 0 when negative.
    std::uint64_t nanos_since(const MonotonicInstant& earlier) const;
};

// Written once by the callback thread, emptied by the control loop's take.
class CallbackThreadSlot {
public:
    enum Tag : std::uint64_t { IdentityUnavailable = 0, IdentityPresent = 1, NoPlaybackClock = 2, Empty = 3 };

    struct Content {
        std::uint64_t tag = Empty;
        ThreadIdentity identity;  // meaningful only with IdentityPresent
    };

    // Never waits: false when the lock was busy (publish again later).
    bool try_publish(std::uint64_t tag, const ThreadIdentity& identity);
    // Returns the content and leaves the slot empty.
    Content take();

private:
    std::mutex mutex_;
    Content content_;
};

// What the control loop needs to promote the callback thread.
struct RealtimeRequest {
    std::shared_ptr<CallbackThreadSlot> slot;
    std::uint32_t buffer_frames = 0;
    std::uint32_t sample_rate = 0;
    bool promote = false;  // is_hw_pcm of the output device
};

struct PlaybackClock {
    std::optional<MonotonicInstant> window_start;
    std::uint64_t window_frames = 0;
    std::uint64_t largest_callback = 0;
    std::uint64_t callbacks = 0;
    std::uint8_t previous_verdict = 2;  // 0 no clock, 1 clock good, 2 none yet
    std::uint8_t latched_verdict = 2;
    std::shared_ptr<CallbackThreadSlot> slot;
};

struct PlaybackStream {
    std::string device_name;
    std::uint32_t sample_rate = 0;
    std::uint32_t buffer_frames = 0;
};

// Enabled: a fresh clock and the matching request. Disabled: neither.
std::pair<std::optional<PlaybackClock>, std::optional<RealtimeRequest>> new_playback_clock(
    bool enabled, const PlaybackStream& stream);

// Runs in every device callback while the renderer holds a clock. Returns the
// clock to keep, or none once the verdict has been published. Lock-free apart
// from one try-lock on the publishing callback; never allocates.
std::optional<PlaybackClock> check_playback_clock(PlaybackClock clock, std::uint64_t frames,
                                                  std::uint32_t sample_rate);
// The same with the clock reading supplied (tests drive time by hand).
std::optional<PlaybackClock> check_playback_clock_at(PlaybackClock clock, std::uint64_t frames,
                                                     std::uint32_t sample_rate, MonotonicInstant now);

}  // namespace tv::audio
