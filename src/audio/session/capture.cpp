/*
 * Runs guitar capture on a thread of its own and feeds a mono float ring. spawn_capture_thread
 * starts the thread and waits for a single report; on the thread, open_capture collects the
 * configs the device offers, has pick_input_config rank them and starts a stream whose callback is
 * built for the chosen sample format. After that the stream's callbacks do the audio work, while
 * the thread waits for a stop and lets SilenceWatch judge the stream every 50 ms. Callbacks,
 * thread and returned handle meet in one shared CaptureHealth, made of atomics, so none of them
 * takes a lock to read it.
 */
#include "audio/session/capture.hpp"

#include <array>
#include <chrono>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

#include "audio/alsa/alsa_host.hpp"
#include "common/channel.hpp"
#include "audio/alsa/device_lists.hpp"

namespace tv::audio {

namespace {

// Sets only the order of the names in the error text; the preference itself comes from the enum's
// values in pick_input_config, so the two orders must be kept alike.
constexpr std::array<CaptureFormat, 4> kCaptureFormats = {CaptureFormat::F32, CaptureFormat::I16, CaptureFormat::I32,
                                                          CaptureFormat::U16};

// None: success.
using CaptureReport = std::optional<AudioError>;

// Lower is better: 2 channels give 0, 1 gives 1, 4 give 3 and 8 give 7. Zero channels would wrap
// to the largest value, but pick_input_config skips those before ranking.
std::uint32_t channel_rank(std::uint16_t channels) {
    if (channels == 2) return 0;
    if (channels == 1) return 1;
    return std::uint32_t(channels) - 1;
}

// A clock read (no lock, no wait) and relaxed loads and stores.
void stamp_arrival(InputArrival& arrival, std::uint32_t frames, std::uint32_t sample_rate) {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    arrival.stamp(frames, sample_rate, std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

template <typename Sample>
DataCallback capture_callback(SpscProducer<float> ring, std::size_t channels, std::uint32_t sample_rate,
                              std::shared_ptr<CaptureHealth> health) {
    // Owns the ring's producer end and a share of the health record, so both live as long as the
    // callback does. The push comes first: the count and the stamp then tell of samples already
    // offered to the ring.
    return [ring = std::move(ring), channels, sample_rate, health = std::move(health)](const SampleBuffer& buffer) mutable {
        on_capture_data(buffer.as<const Sample>(), buffer.samples, channels, ring);
        health->callbacks.fetch_add(1, std::memory_order_relaxed);
        // The stamp covers every delivered frame, also those a full ring did not accept. The
        // division relies on a channel count of at least 1.
        if (health->arrival)
            stamp_arrival(*health->arrival, static_cast<std::uint32_t>(buffer.samples / channels), sample_rate);
    };
}

DataCallback capture_callback_for(CaptureFormat format, SpscProducer<float> ring, std::size_t channels,
                                  std::uint32_t sample_rate, std::shared_ptr<CaptureHealth> health) {
    // The sample type picked here must agree with sample_format_of for the same format, since the
    // callback reads the raw buffer as that type.
    switch (format) {
        case CaptureFormat::F32: return capture_callback<float>(std::move(ring), channels, sample_rate, std::move(health));
        case CaptureFormat::I16: return capture_callback<std::int16_t>(std::move(ring), channels, sample_rate, std::move(health));
        case CaptureFormat::I32: return capture_callback<std::int32_t>(std::move(ring), channels, sample_rate, std::move(health));
        case CaptureFormat::U16: break;
    }
    return capture_callback<std::uint16_t>(std::move(ring), channels, sample_rate, std::move(health));
}

// Watches the running stream from the capture thread: an error is final, a
// pause in the callbacks lasts until they come back.
class SilenceWatch {
public:
    // A callback that ran before the watch existed is already in the starting count, so the
    // shorter limit then applies from the first look.
    explicit SilenceWatch(std::shared_ptr<CaptureHealth> health)
        : health_(std::move(health)), seen_(health_->callbacks.load()), since_(std::chrono::steady_clock::now()) {}

    void look() {
        const auto now = std::chrono::steady_clock::now();
        const std::uint64_t count = health_->callbacks.load(std::memory_order_relaxed);
        // The time kept is that of the look that noticed new callbacks, not of the callback, so
        // silence may be reported about one look interval late.
        if (count != seen_) {
            seen_ = count;
            since_ = now;
        }
        // A fresh stream gets longer for its first buffer than a running one between two.
        const auto limit = std::chrono::milliseconds(count == 0 ? kInputFirstDataMs : kInputSilenceMs);
        const bool silent = now - since_ >= limit;
        // Silence clears itself at the next look that sees the count move. The failed flag is
        // never reset in this code, so after a stream error lost stays true.
        health_->lost.store(health_->failed.load(std::memory_order_acquire) || silent, std::memory_order_release);
    }

private:
    // Must stay declared before seen_: the constructor moves its argument in here and then reads
    // the counter through this member.
    std::shared_ptr<CaptureHealth> health_;
    std::uint64_t seen_;
    std::chrono::steady_clock::time_point since_;
};

// Opens and starts the stream; on success it is returned to be held until stop.
Result<std::unique_ptr<Stream>, AudioError> open_capture(StreamHost& host, const std::optional<std::string>& name,
                                                         std::uint32_t sample_rate, std::uint32_t buffer_frames,
                                                         SpscProducer<float> ring,
                                                         const std::shared_ptr<CaptureHealth>& health) {
    auto device = open_input_device(host, name);
    if (!device) return unexpected(std::move(device).error());
    auto ranges = (*device)->supported_input_configs();
    if (!ranges) return unexpected(AudioError{AudioError::Kind::Backend, "input capabilities: " + ranges.error()});
    std::vector<InputCandidate> candidates;
    for (const auto& r : *ranges) {
        // Ranges in a format the callback can't read are left out, so a device offering only those
        // ends in the error below.
        if (auto format = capture_format_of(r.format)) candidates.push_back({r.min_rate, r.max_rate, r.channels, *format});
    }
    auto chosen = pick_input_config(candidates, sample_rate);
    if (!chosen) {
        const std::string device_name = (*device)->name().value_or(name.value_or("default input"));
        return unexpected(AudioError{AudioError::Kind::DeviceNotFound,
                                     device_name + " does not offer a " + std::to_string(sample_rate) +
                                         " Hz audio input this product can read (" + format_name_list() + ")"});
    }
    // The callback divides by this count, hence the floor of 1.
    const std::size_t channels = std::max<std::size_t>(chosen->channels, 1);
    auto on_error = [health](const StreamError&) { health->failed.store(true, std::memory_order_release); };
    // Periods of the session's size where the device takes them, so a small
    // buffer setting is not fed in large bursts; else the device's default.
    Result<std::unique_ptr<Stream>, std::string> stream = unexpected(std::string());
    // With 0 frames this attempt is skipped, and the error that stream was initialised with leads
    // straight to the default attempt. The ring is copied here, not moved, because that second
    // attempt still needs it.
    if (buffer_frames > 0) {
        const StreamConfig config{chosen->channels, sample_rate, buffer_frames, health->xruns, health->queued};
        stream = (*device)->build_input_stream(config,
                                               sample_format_of(chosen->format),
                                               capture_callback_for(chosen->format, ring, channels, sample_rate, health), on_error);
    }
    if (!stream) {
        const StreamConfig config{chosen->channels, sample_rate, std::nullopt, health->xruns, health->queued};
        stream = (*device)->build_input_stream(config,
                                               sample_format_of(chosen->format),
                                               capture_callback_for(chosen->format, std::move(ring), channels, sample_rate, health),
                                               on_error);
    }
    if (!stream) return unexpected(AudioError{AudioError::Kind::StreamStart, "input stream: " + stream.error()});
    // A stream that does not start captures nothing: say so rather than run silent.
    if (auto played = (*stream)->play(); !played) {
        return unexpected(AudioError{AudioError::Kind::StreamStart, "input stream: " + played.error()});
    }
    return std::move(*stream);
}

}  // namespace

const char* capture_format_name(CaptureFormat format) {
    switch (format) {
        case CaptureFormat::F32: return "f32";
        case CaptureFormat::I16: return "i16";
        case CaptureFormat::I32: return "i32";
        case CaptureFormat::U16: break;
    }
    return "u16";
}

std::optional<CaptureFormat> capture_format_of(SampleFormat format) {
    switch (format) {
        case SampleFormat::F32: return CaptureFormat::F32;
        case SampleFormat::I16: return CaptureFormat::I16;
        case SampleFormat::I32: return CaptureFormat::I32;
        case SampleFormat::U16: return CaptureFormat::U16;
        // Any other format yields none, which makes open_capture drop the range.
        default: return std::nullopt;
    }
}

SampleFormat sample_format_of(CaptureFormat format) {
    switch (format) {
        case CaptureFormat::F32: return SampleFormat::F32;
        case CaptureFormat::I16: return SampleFormat::I16;
        case CaptureFormat::I32: return SampleFormat::I32;
        case CaptureFormat::U16: break;
    }
    return SampleFormat::U16;
}

std::string format_name_list() {
    std::string out;
    for (CaptureFormat f : kCaptureFormats) {
        if (!out.empty()) out += ", ";
        out += capture_format_name(f);
    }
    return out;
}

std::optional<InputCandidate> pick_input_config(std::span<const InputCandidate> candidates, std::uint32_t sample_rate) {
    std::optional<InputCandidate> best;
    auto rank = [](const InputCandidate& c) {
        // Compared left to right: f32 mono gives (0, 1, ...) and beats i16 stereo with (1, 0,
        // ...). The complement turns a higher minimum rate into a smaller number, so 44100 wins
        // over 8000.
        return std::make_tuple(std::uint32_t(c.format), channel_rank(c.channels), ~c.min_rate);
    };
    for (const auto& c : candidates) {
        if (c.channels == 0 || sample_rate < c.min_rate || sample_rate > c.max_rate) continue;
        // The strict comparison keeps the earlier candidate when two rank the same.
        if (!best || rank(c) < rank(*best)) best = c;
    }
    return best;
}

Result<CaptureHandle, AudioError> spawn_capture_thread(const std::optional<std::string>& device, std::uint32_t sample_rate,
                                                       std::uint32_t buffer_frames, SpscProducer<float> ring,
                                                       StreamHost* host, std::shared_ptr<InputArrival> arrival) {
    auto ready = Channel<CaptureReport>::bounded(1);
    auto health = std::make_shared<CaptureHealth>();
    // Set before the thread starts, because the callback reads this pointer without
    // synchronisation.
    health->arrival = std::move(arrival);
    StreamHost* chosen_host = host != nullptr ? host : &alsa_host();
    auto body = [name = device, sample_rate, buffer_frames, ring = std::move(ring), chosen_host, health,
                 report = std::move(ready.sender)](Receiver<StopMessage>& stop) mutable {
        // This local keeps the stream alive through the loop below; leaving the body destroys it
        // on this thread.
        auto stream = open_capture(*chosen_host, name, sample_rate, buffer_frames, std::move(ring), health);
        if (!stream) {
            (void)report.send(CaptureReport(std::move(stream).error()));
            return;
        }
        (void)report.send(CaptureReport());
        report.close();
        SilenceWatch watch(health);
        for (;;) {
            auto r = stop.wait_for(std::chrono::milliseconds(50));
            // A closed channel ends the loop just as a stop message does.
            if (r.status != RecvStatus::Timeout) break;
            watch.look();
        }
    };
    auto spawned = spawn_stream_worker("tessarvolind capture", std::move(body), [](const std::string&) {});
    if (!spawned) return unexpected(AudioError{AudioError::Kind::StreamStart, "capture thread: " + spawned.error()});
    StreamWorker worker = std::move(*spawned);
    // A device that never answers must not hold the caller: give up after the budget.
    auto received = ready.receiver.wait_for(std::chrono::milliseconds(kCaptureStartupBudgetMs));
    if (received.status == RecvStatus::Timeout) {
        // Joining here could block for as long as the device does. The thread can be left behind
        // because its body owns or shares what it uses, apart from the host.
        worker.release();
        return unexpected(AudioError{AudioError::Kind::StreamStart,
                                     "audio stream start timed out after " + std::to_string(kCaptureStartupBudgetMs) + " ms"});
    }
    if (received.status == RecvStatus::Closed || !received.value) {
        worker.stop_and_join();
        return unexpected(AudioError{AudioError::Kind::StreamStart, "capture thread stopped early"});
    }
    // The outer optional says that a report came, the inner one holds the error; an empty inner
    // one means the stream is running.
    if (*received.value) {
        worker.stop_and_join();
        return unexpected(std::move(**received.value));
    }
    return CaptureHandle(std::move(worker), std::move(health));
}

}  // namespace tv::audio
