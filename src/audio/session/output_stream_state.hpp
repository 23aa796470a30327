#pragma once

// The running output stream's shared state: a status byte that the stream's
// error callback and the control loop write and the application reads, and
// the last audio error text.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace tv::audio {

enum StreamStatus : std::uint8_t {
    kStreamRunning = 0,
    kStreamDeviceGone = 1,
    kStreamError = 2,
    kStreamNoPlaybackClock = 3,
    kStreamStarting = 4,  // clock verdict pending
};

class OutputStreamState {
public:
    explicit OutputStreamState(std::uint8_t initial_status) : status_(initial_status) {}

    std::uint8_t status() const { return status_.load(std::memory_order_acquire); }
    // Plain store, as the error callback and the no-clock verdict need.
    void set_status(std::uint8_t code) { status_.store(code, std::memory_order_release); }
    // Starting becomes running, unless the error callback wrote a code first.
    bool mark_running_if_starting() {
        std::uint8_t expected = kStreamStarting;
        return status_.compare_exchange_strong(expected, kStreamRunning, std::memory_order_acq_rel);
    }

    // Xruns the stream recovered from (the stream layer counts them here).
    const std::shared_ptr<std::atomic<std::uint64_t>>& xruns() const { return xruns_; }
    // Frames written and not yet heard, after the last write (-1: unknown).
    const std::shared_ptr<std::atomic<std::int64_t>>& queued_frames() const { return queued_; }

    std::optional<std::string> last_audio_error() const;
    void record_audio_error(std::string text);

private:
    mutable std::mutex error_mutex_;
    std::optional<std::string> last_error_;
    std::atomic<std::uint8_t> status_;
    std::shared_ptr<std::atomic<std::uint64_t>> xruns_ = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::shared_ptr<std::atomic<std::int64_t>> queued_ = std::make_shared<std::atomic<std::int64_t>>(-1);
};

// The user's text for the state's status: none for running and starting.
std::optional<std::string> stream_error_text(const OutputStreamState& state);

}  // namespace tv::audio
