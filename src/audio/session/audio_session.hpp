#pragma once

// The desktop program's handle on live audio: the output worker running the
// renderer, the capture thread, the mailboxes that carry racks and cabinet
// responses to the audio thread, the tuner tap and the take recorder.
// Dropping it stops the output first, so no callback runs while the rest goes.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/alsa/audio_error.hpp"
#include "audio/session/capture.hpp"
#include "audio/session/looper.hpp"
#include "audio/session/output_worker.hpp"
#include "audio/session/recorder.hpp"
#include "audio/session/renderer.hpp"
#include "audio/session/spsc_ring.hpp"
#include "common/result.hpp"
#include "engine/chain/rack_module.hpp"
#include "engine/rigs/rack_state.hpp"

namespace tv::audio {

struct AudioConfig {
    std::optional<std::string> input;   // none: the system default input
    std::optional<std::string> output;  // none: the system default output
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_frames = 256;
    bool operator==(const AudioConfig&) const = default;
};

// Rates other than 44100, 48000, 88200, 96000 and 192000 become 48000;
// buffers other than 64..1024 in powers of two become 256.
AudioConfig substituted(AudioConfig config);

inline constexpr std::size_t kCaptureRingSamples = 8192;
inline constexpr std::size_t kTunerTapSamples = 32768;
inline constexpr std::size_t kTunerPop = 512;
inline constexpr std::uint64_t kEngineWaitMs = 5000;

// Clears `out`, then appends pops of up to 512 samples until one comes up short.
template <typename Tap>
void drain_tuner_tap(Tap& tap, std::vector<float>& out) {
    out.clear();
    for (;;) {
        const std::size_t at = out.size();
        out.resize(at + kTunerPop);
        const std::size_t got = tap.pop(std::span<float>(out.data() + at, kTunerPop));
        out.resize(at + got);
        if (got < kTunerPop) break;
    }
}

struct SessionShared {
    std::shared_ptr<const std::atomic<bool>> bypass;
    std::shared_ptr<const std::atomic<bool>> riff_playing;
    std::shared_ptr<const std::atomic<std::uint8_t>> riff_index;
    std::shared_ptr<LooperControl> looper_control;
};

class AudioSession {
public:
    // `environment` replaces the ALSA host (for both streams), the renderer
    // builder or the real-time service; tests use it.
    static Result<std::unique_ptr<AudioSession>, AudioError> start(const AudioConfig& config, const engine::RackState& rack,
                                                                    engine::SharedImpulse impulse, std::uint64_t generation,
                                                                    WakeWindow wake_window, SessionShared shared,
                                                                    OutputEnvironment environment = {});
    ~AudioSession();
    AudioSession(const AudioSession&) = delete;
    AudioSession& operator=(const AudioSession&) = delete;

    void post_rack(const engine::RackState& rack);
    // Prepares the convolver here, on the calling thread.
    void post_cabinet_ir(engine::SharedImpulse impulse);
    // Drains the tuner tap into `out` in pops of 512 until one comes up short.
    void feed_tuner(std::vector<float>& out);
    // The finished take's report, once.
    std::optional<RecorderReport> poll_status();

    Recorder& recorder() { return recorder_; }
    const AudioConfig& config() const { return config_; }
    const std::string& output_device() const { return output_device_; }
    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint32_t buffer_frames() const { return buffer_frames_; }
    std::uint64_t generation() const { return generation_; }
    // No capture runs, or its stream failed or went silent after the start.
    bool input_unavailable() const { return !capture_.has_value() || capture_->lost(); }
    // Why the named input did not open; none for the default input, which may simply be absent.
    const std::optional<AudioError>& input_error() const { return input_error_; }
    // Xruns of the output and the input streams so far.
    std::uint64_t xruns() const {
        return output_->state()->xruns()->load(std::memory_order_relaxed) + (capture_ ? capture_->xruns() : 0);
    }
    // Input frames that came too late for their block (silence, or the last
    // samples again), and frames skipped to cut a backlog, since the start.
    std::uint64_t input_starved_frames() const { return input_flow_->starved_frames.load(std::memory_order_relaxed); }
    std::uint64_t input_skipped_frames() const { return input_flow_->skipped_frames.load(std::memory_order_relaxed); }
    // Of the starved frames, those of blocks that found no input at all (a held-up delivery).
    std::uint64_t input_empty_pull_frames() const {
        return input_flow_->empty_pull_frames.load(std::memory_order_relaxed);
    }
    // Blocks that found the input (nearly) empty: a delivery held up past a
    // whole pull, where a busy spell begins. A ring short by less is the
    // server's chunks varying, not the machine.
    std::uint64_t input_held_up_pulls() const { return input_flow_->held_up_pulls.load(std::memory_order_relaxed); }
    // Input deliveries that came long after the one before: the server or the
    // capture thread was held up (more than the server's chunks vary by).
    std::uint64_t input_late_deliveries() const {
        return input_arrival_ ? input_arrival_->late.load(std::memory_order_relaxed) : 0;
    }
    // Writes after which the output device held less than a block: the output
    // thread was held up so long that the server played silence (a sound
    // server's PCM counts no xrun for it).
    std::uint64_t output_dry_writes() const {
        return input_flow_->output_dry_writes.load(std::memory_order_relaxed);
    }
    // Where the delay sits, as last published: samples waiting in the capture
    // ring, frames the input device holds unread and frames the output device
    // holds unheard (-1: the device cannot say).
    std::uint64_t input_waiting_frames() const { return input_flow_->waiting_frames.load(std::memory_order_relaxed); }
    std::int64_t input_queued_frames() const { return capture_ ? capture_->queued_frames() : -1; }
    std::int64_t output_queued_frames() const {
        return output_->state()->queued_frames()->load(std::memory_order_relaxed);
    }
    // The session's own delay as the audio thread measured it over its last
    // quarter second; none before the first.
    std::optional<DelayFigures> delay() const {
        return DelayMeter::unpack(input_flow_->delay_word.load(std::memory_order_relaxed));
    }
    const EngineMeters& meters() const { return meters_; }
    const SessionShared& shared() const { return shared_; }
    const std::shared_ptr<OutputStreamState>& output_state() const { return output_->state(); }

private:
    AudioSession() = default;

    // Declared in reverse drop order: members go last-declared first, and the
    // destructor stops the workers explicitly before that.
    EngineMeters meters_;
    std::shared_ptr<InputFlowCounters> input_flow_ = std::make_shared<InputFlowCounters>();
    std::shared_ptr<const InputArrival> input_arrival_;
    std::optional<SpscConsumer<float>> tuner_tap_;
    Recorder recorder_;
    SessionShared shared_;
    std::optional<RackMailbox::Publisher> rack_mailbox_;
    std::optional<ImpulseMailbox::Publisher> impulse_mailbox_;
    std::optional<CaptureHandle> capture_;
    std::optional<OutputWorker> output_;
    AudioConfig config_;
    std::optional<AudioError> input_error_;
    std::string output_device_;
    std::uint32_t sample_rate_ = 0;
    std::uint32_t buffer_frames_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace tv::audio
