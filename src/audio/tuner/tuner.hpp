#pragma once

#include "audio/tuner/pitch.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace tv::audio {

// Pitch of a block of guitar input: band-limited to the guitar's range, gated on
// level and on how much of the energy lies in that band, then detected and named.
std::optional<TunerReading> estimate_tuner_reading(std::span<const float> samples,
                                                   std::uint32_t sample_rate);

// Steadies the shown reading: a change of note, or between a note and no note,
// shows only once two analyses in a row agree on it.
struct TunerStabilizer {
    std::optional<TunerReading> held;
    std::uint8_t pending_count = 0;
    bool pending_present = false;
    std::uint8_t pending_midi = 0;

    // Returns the reading to show.
    std::optional<TunerReading> update(const std::optional<TunerReading>& reading);
};

// The tuner, fed on the window thread with the input samples drained from the
// audio side. Keeps the newest samples and analyses them at most every 90 ms.
class TunerAnalyzer {
public:
    using TimePoint = std::chrono::steady_clock::time_point;
    // Monotonic time source; tests pass their own.
    using Clock = std::function<TimePoint()>;

    static constexpr std::size_t kHeldSamples = 8192;
    static constexpr std::chrono::milliseconds kAnalysisInterval{90};
    static constexpr std::uint32_t kMinSampleRate = 8000;
    static constexpr std::uint32_t kDefaultSampleRate = 48000;

    explicit TunerAnalyzer(Clock now = [] { return std::chrono::steady_clock::now(); });

    // A new rate (raised to at least 8000) empties the analyser; the same rate does nothing.
    void set_sample_rate(std::uint32_t sample_rate);

    void push_samples(std::span<const float> samples);

    // What the tuner shows; none while no note is held.
    const std::optional<TunerReading>& current() const { return current_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    std::span<const float> samples() const { return samples_; }
    TimePoint last_run() const { return last_run_; }

private:
    Clock now_;
    std::vector<float> samples_;
    TimePoint last_run_;
    TunerStabilizer stabilizer_;
    std::optional<TunerReading> current_;
    std::uint32_t sample_rate_ = kDefaultSampleRate;
};

}  // namespace tv::audio
