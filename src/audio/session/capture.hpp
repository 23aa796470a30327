#pragma once

// The guitar input: a thread that opens the capture device, starts an input
// stream whose callback mixes every frame to mono into the capture ring, and
// then only waits to be stopped. Input and output run on separate clocks; the
// ring absorbs the difference.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "audio/alsa/audio_error.hpp"
#include "audio/session/spsc_ring.hpp"
#include "audio/alsa/stream_layer.hpp"
#include "audio/session/stream_worker.hpp"
#include "common/result.hpp"

namespace tv::audio {

// The sample formats the capture callback reads, in order of preference.
enum class CaptureFormat : std::uint8_t { F32 = 0, I16 = 1, I32 = 2, U16 = 3 };

const char* capture_format_name(CaptureFormat format);
std::optional<CaptureFormat> capture_format_of(SampleFormat format);
SampleFormat sample_format_of(CaptureFormat format);
// "f32, i16, i32, u16".
std::string format_name_list();

struct InputCandidate {
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    std::uint16_t channels = 0;
    CaptureFormat format = CaptureFormat::F32;
    bool operator==(const InputCandidate&) const = default;
};

// Best format first, then stereo before mono before more channels, then the
// higher minimum rate; the device's order breaks ties.
std::optional<InputCandidate> pick_input_config(std::span<const InputCandidate> candidates, std::uint32_t sample_rate);

inline constexpr std::size_t kCaptureBlock = 128;

inline float capture_sample(float x) { return x; }
inline float capture_sample(std::int16_t x) { return float(x) * (1.0f / 32768.0f); }
// In single precision, so full scale gives exactly 1.0.
inline float capture_sample(std::int32_t x) { return float(x) * (1.0f / 2147483648.0f); }
inline float capture_sample(std::uint16_t x) { return (float(x) - 32768.0f) * (1.0f / 32768.0f); }

// The input stream's data callback: mono = mean of the first two channels
// (the only one for mono), pushed in blocks of 128 from a stack buffer.
// `sink.push(span<const float>)` may accept fewer; the rest is dropped.
template <typename Sample, typename Sink>
void on_capture_data(const Sample* samples, std::size_t count, std::size_t channels, Sink& sink) {
    if (channels == 0) channels = 1;
    const std::size_t frames = count / channels;
    float block[kCaptureBlock];
    std::size_t filled = 0;
    for (std::size_t f = 0; f < frames; ++f) {
        const Sample* frame = samples + f * channels;
        const float a = capture_sample(frame[0]);
        const float b = channels > 1 ? capture_sample(frame[1]) : a;
        block[filled++] = (a + b) * 0.5f;
        if (filled == kCaptureBlock) {
            (void)sink.push(std::span<const float>(block, filled));
            filled = 0;
        }
    }
    if (filled > 0) (void)sink.push(std::span<const float>(block, filled));
}

// When the newest input reached the capture ring, published by the input
// stream's callback: the renderer tells from it how long the newest waiting
// sample has been there, and so how long the oldest has waited.
//
// The time kept is the newest sample's as the source's clock tells it: no
// later than the one before plus the time the new samples span. The server
// hands input over in chunks that do not follow its clock (two periods at
// once, a few frames left over and sent on their own a little later); a
// sample stamped with the time its chunk happened to come would look younger
// than it is, by a different amount at every phase of the output's pulls. The
// estimate drifts towards the arrivals by a sixteenth of the time between
// them: a source that lags for good (or a clock a little slow) is followed
// within a quarter second, before the catch-up would take the lag for a
// burst to cut; a delivery later than kResetFrames is a new start (an xrun,
// a stalled server) and is taken as it comes.
struct InputArrival {
    static constexpr std::int64_t kResetFrames = 2048;

    // A gap between deliveries longer than four of them and than this was held
    // up (the server or the capture thread): the server hands input over about
    // every 10 ms, up to two periods at once, on a quiet machine too.
    static constexpr std::int64_t kLateGapNs = 20000000;

    std::atomic<std::int64_t> at_ns{0};  // steady clock; 0 until the first input
    std::atomic<std::int64_t> last_ns{0};  // when the last delivery came, as it came
    std::atomic<std::uint64_t> late{0};    // deliveries that came after such a gap

    // From the input stream's callback, its only writer: relaxed loads and stores.
    void stamp(std::uint32_t frames, std::uint32_t sample_rate, std::int64_t now_ns) {
        at_ns.store(newest_time(at_ns.load(std::memory_order_relaxed), now_ns, frames, sample_rate),
                    std::memory_order_relaxed);
        const std::int64_t last = last_ns.exchange(now_ns, std::memory_order_relaxed);
        if (last > 0 && sample_rate > 0 && now_ns - last > kLateGapNs &&
            now_ns - last > std::int64_t(4) * frames * 1000000000 / sample_rate)
            late.store(late.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    // Frames since the newest input came in, at most a second; 0 before any.
    std::uint64_t age_frames(std::int64_t now_ns, std::uint32_t sample_rate) const {
        const std::int64_t at = at_ns.load(std::memory_order_relaxed);
        if (at <= 0 || now_ns <= at) return 0;
        const std::uint64_t since_ns = std::min<std::uint64_t>(std::uint64_t(now_ns - at), 1000000000u);
        return since_ns * sample_rate / 1000000000u;
    }

private:
    static std::int64_t newest_time(std::int64_t last_ns, std::int64_t now_ns, std::uint32_t frames,
                                    std::uint32_t sample_rate) {
        if (last_ns <= 0 || now_ns <= last_ns || sample_rate == 0) return now_ns;
        const std::int64_t rate = sample_rate;
        const std::int64_t due = last_ns + std::int64_t(frames) * 1000000000 / rate + (now_ns - last_ns) / 16;
        if (due >= now_ns || now_ns - due > kResetFrames * 1000000000 / rate) return now_ns;
        return due;
    }
};

// How a running input stream is doing: the stream's callbacks count, its error
// callback marks a failure, and the capture thread turns both into `lost`.
struct CaptureHealth {
    std::atomic<std::uint64_t> callbacks{0};
    std::atomic<bool> failed{false};
    std::atomic<bool> lost{false};
    std::shared_ptr<std::atomic<std::uint64_t>> xruns = std::make_shared<std::atomic<std::uint64_t>>(0);
    // Frames captured and not yet read, after the last read (-1: unknown).
    std::shared_ptr<std::atomic<std::int64_t>> queued = std::make_shared<std::atomic<std::int64_t>>(-1);
    std::shared_ptr<InputArrival> arrival;  // may be null
};

// An input whose callbacks stop for this long counts as lost until they resume.
inline constexpr std::uint64_t kInputSilenceMs = 500;
// ... and one that has not delivered its first buffer this long after the start.
inline constexpr std::uint64_t kInputFirstDataMs = 2000;

// The session's hold on a running capture thread.
class CaptureHandle {
public:
    CaptureHandle(StreamWorker worker, std::shared_ptr<const CaptureHealth> health)
        : worker_(std::move(worker)), health_(std::move(health)) {}
    // Sends the stop message and joins; the stream is dropped on the thread.
    void stop() { worker_.stop_and_join(); }
    // The two halves of stop, so that several workers can stop side by side.
    void request_stop() { worker_.request_stop(); }
    void join() { worker_.join(); }
    // True once the stream reported an error, or while its callbacks have stopped.
    bool lost() const { return health_ && health_->lost.load(std::memory_order_acquire); }
    std::uint64_t xruns() const { return health_ ? health_->xruns->load(std::memory_order_relaxed) : 0; }
    std::int64_t queued_frames() const { return health_ ? health_->queued->load(std::memory_order_relaxed) : -1; }

private:
    StreamWorker worker_;
    std::shared_ptr<const CaptureHealth> health_;
};

inline constexpr std::uint64_t kCaptureStartupBudgetMs = 5000;

// Opens `device` (none: the default input) for `sample_rate` on the thread
// "tessarvolind capture" and waits at most 5 s for it to report. The stream
// asks for periods of `buffer_frames` (0: the device's default) and falls back
// to the device's default when they are refused. `host` null: the ALSA host;
// a given host must outlive the thread. `arrival`, when given, is stamped
// after every push into the ring.
Result<CaptureHandle, AudioError> spawn_capture_thread(const std::optional<std::string>& device, std::uint32_t sample_rate,
                                                       std::uint32_t buffer_frames, SpscProducer<float> ring,
                                                       StreamHost* host = nullptr,
                                                       std::shared_ptr<InputArrival> arrival = nullptr);

}  // namespace tv::audio
