#pragma once

// The output worker: a thread that opens the output device, builds the
// renderer for the device's rate, starts the stream whose callback runs it and
// reports the outcome over a rendezvous channel, then runs the control loop
// until it is told to stop. The caller waits for the report with a 5-second
// budget that does not count the renderer's construction.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "common/channel.hpp"
#include "audio/session/output_callback.hpp"
#include "audio/alsa/output_device.hpp"
#include "audio/session/output_stream_state.hpp"
#include "audio/session/playback_clock.hpp"
#include "audio/alsa/realtime_promotion.hpp"
#include "audio/session/renderer.hpp"
#include "audio/alsa/stream_layer.hpp"
#include "audio/session/stream_worker.hpp"
#include "common/result.hpp"
#include "engine/chain/prepared_chain.hpp"

namespace tv::audio {

struct OutputRequest {
    std::optional<std::string> device;  // none: the system default
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_frames = 0;  // 0: choose
    bool clock_check = true;
};

// What a started stream reports.
struct StreamReport {
    std::string device_name;
    std::uint32_t sample_rate = 0;    // of the device configuration in use
    std::uint32_t buffer_frames = 0;  // the computed size, also when the device chose its own
    std::uint16_t channels = 1;       // at least 1
    bool operator==(const StreamReport&) const = default;
};

// Worker to waiter, over a channel of capacity 0.
struct StartupReport {
    struct Preparing {};       // the waiter stops its clock
    struct EnginePrepared {};  // the waiter resumes it
    struct Ready { StreamReport report; };
    struct Failed { StreamStartError error; };
    std::variant<Preparing, EnginePrepared, Ready, Failed> value;
};

using EngineMeters = std::shared_ptr<const engine::ChainMeters>;

// The renderer's package plus the engine channel (capacity 1) on which the
// worker hands the session the renderer's meter record.
struct OutputStartPackage {
    RendererStartPackage renderer;
    std::optional<Sender<EngineMeters>> engine;
};

using RendererBuilder = std::function<std::unique_ptr<AudioRenderer>(std::uint32_t sample_rate, RendererStartPackage package)>;

// Where the worker finds its devices, renderer and real-time service; the
// defaults are the program's. Everything referenced must outlive the worker.
struct OutputEnvironment {
    StreamHost* host = nullptr;            // null: the ALSA host
    RendererBuilder build_renderer;        // empty: AudioRenderer's constructor
    RealtimePromoter* promoter = nullptr;  // null: RealtimeKit
};

// The session's handle on a running worker.
class OutputWorker {
public:
    OutputWorker(StreamWorker worker, StreamReport report, std::shared_ptr<OutputStreamState> state)
        : worker_(std::move(worker)), report_(std::move(report)), state_(std::move(state)) {}

    const StreamReport& report() const { return report_; }
    const std::shared_ptr<OutputStreamState>& state() const { return state_; }
    // Sends the stop message and joins; the stream is dropped on the worker.
    void stop_and_join() { worker_.stop_and_join(); }
    void request_stop() { worker_.request_stop(); }
    void join() { worker_.join(); }

private:
    StreamWorker worker_;
    StreamReport report_;
    std::shared_ptr<OutputStreamState> state_;
};

inline constexpr std::uint64_t kOutputStartupBudgetMs = 5000;

Result<OutputWorker, StreamStartError> spawn_output_worker(OutputRequest request, OutputStartPackage package,
                                                           OutputEnvironment environment = {});

// A request of 0 gives 512, others are held to 16..16384; a device range with
// a non-zero upper bound then clamps into [max(lower, 1), upper].
std::uint32_t output_buffer_frames(std::uint32_t requested, const std::optional<BufferSizeRange>& device_range);

struct StartedOutput {
    std::unique_ptr<Stream> stream;
    StreamReport report;
    std::optional<RealtimeRequest> realtime;
};

// Worker side: open, prepare the engine (reporting on `startup`), build and
// start the stream.
Result<StartedOutput, StreamStartError> start_output_stream(const OutputRequest& request, OutputStartPackage package,
                                                            const std::shared_ptr<OutputStreamState>& state,
                                                            Sender<StartupReport>& startup,
                                                            const OutputEnvironment& environment);

using OutputCallbackStatePtr = std::shared_ptr<OutputCallbackState<AudioRenderer>>;

// Builds the stream with the data callback of `format` over the callback
// state, first with a fixed buffer of `buffer_frames`, then with the device's
// own buffer.
Result<std::unique_ptr<Stream>, StreamStartError> build_output_stream_for_format(
    Device& device, SampleFormat format, std::uint16_t device_channels, std::uint32_t sample_rate,
    std::uint32_t buffer_frames, OutputCallbackStatePtr callback_state, const std::shared_ptr<OutputStreamState>& state);

}  // namespace tv::audio
