#pragma once

// An output stream whose callback only runs the playback-clock check, writes
// silence and records the callback thread: enough to watch a device's
// verdict, its promotion and whether audio keeps going.

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>

#include "audio/session/playback_clock.hpp"
#include "audio/alsa/stream_layer.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

namespace tv::test {

struct ClockProbe {
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<std::int64_t> callback_tid{0};
    std::atomic<int> errors{0};
    std::unique_ptr<audio::Stream> stream;

    // Builds and starts the stream; false when the device refused it.
    bool start(audio::Device& device, std::optional<audio::PlaybackClock> clock, std::uint16_t channels,
               std::uint32_t rate, std::optional<std::uint32_t> buffer_frames) {
        auto data = [this, clock = std::move(clock), channels, rate](const audio::SampleBuffer& b) mutable {
            if (clock) clock = audio::check_playback_clock(std::move(*clock), b.samples / channels, rate);
            std::memset(b.data, 0, b.samples * audio::sample_bytes(b.format));
            if (callbacks.fetch_add(1) == 0) {
                if (auto id = audio::current_thread_identity()) callback_tid = id->tid;
            }
        };
        auto built = device.build_output_stream(audio::StreamConfig{channels, rate, buffer_frames, nullptr, nullptr},
                                                audio::SampleFormat::F32, data,
                                                [this](const audio::StreamError&) { ++errors; });
        if (!built) return false;
        stream = std::move(*built);
        return stream->play().has_value();
    }

    // Waits (bounded, longer in the sanitizer builds) until `done` holds; true when it did.
    template <typename Pred>
    static bool wait_until(Pred done, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
        const auto end = std::chrono::steady_clock::now() + sanitizer_scaled(limit);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }
};

}  // namespace tv::test
