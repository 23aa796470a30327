/*
 * Starts audio output on a thread of its own and waits until that thread has a playing stream or
 * has failed. The worker opens the device, builds the renderer and the stream, and reports its
 * stages on the startup channel; the spawning thread reads the reports against a time budget that
 * pauses while the renderer is built. After Ready the worker stays in the control loop, and its
 * locals own the stream until that loop returns. The stream's callbacks, the loop and the returned
 * OutputWorker share one OutputStreamState.
 */
#include "audio/session/output_worker.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <utility>

#include "audio/alsa/alsa_host.hpp"
#include "audio/session/audio_control_loop.hpp"

namespace tv::audio {

namespace {

constexpr const char* kWorkerName = "audio-core output worker";
constexpr const char* kNotAwaited = "output startup is no longer being awaited";

// The callback's shared pointer keeps the renderer and its buffers alive for as long as the stream
// holds the callback.
template <typename Sample>
DataCallback output_callback(OutputCallbackStatePtr callback_state, std::uint32_t sample_rate) {
    return [callback_state = std::move(callback_state), sample_rate](const SampleBuffer& buffer) {
        fill_output_buffer(std::span(buffer.as<Sample>(), buffer.samples), *callback_state, sample_rate);
    };
}

DataCallback output_callback_for(SampleFormat format, OutputCallbackStatePtr s, std::uint32_t rate) {
    switch (format) {
        case SampleFormat::I8: return output_callback<std::int8_t>(std::move(s), rate);
        case SampleFormat::I16: return output_callback<std::int16_t>(std::move(s), rate);
        case SampleFormat::I32: return output_callback<std::int32_t>(std::move(s), rate);
        case SampleFormat::I64: return output_callback<std::int64_t>(std::move(s), rate);
        case SampleFormat::U8: return output_callback<std::uint8_t>(std::move(s), rate);
        case SampleFormat::U16: return output_callback<std::uint16_t>(std::move(s), rate);
        case SampleFormat::U32: return output_callback<std::uint32_t>(std::move(s), rate);
        case SampleFormat::U64: return output_callback<std::uint64_t>(std::move(s), rate);
        case SampleFormat::F32: return output_callback<float>(std::move(s), rate);
        case SampleFormat::F64: return output_callback<double>(std::move(s), rate);
    }
    return output_callback<float>(std::move(s), rate);
}

ErrorCallback output_error_callback(std::shared_ptr<OutputStreamState> state) {
    // The error's own words are dropped; the control loop and the session
    // turn the status into the user's text.
    return [state = std::move(state)](const StreamError& error) {
        state->set_status(error.kind == StreamError::Kind::DeviceGone ? kStreamDeviceGone : kStreamError);
    };
}

}  // namespace

// Settles on a size of at least 1: a request of 0 means 512, another is held to 16 through 16384,
// and then the device's range applies unless its maximum is 0. A request of 20000 on a device with
// 64 to 4096 becomes 16384, then 4096. The device has the last word, so a maximum of 8 gives 8.
std::uint32_t output_buffer_frames(std::uint32_t requested, const std::optional<BufferSizeRange>& device_range) {
    std::uint32_t frames = requested == 0 ? 512 : std::clamp<std::uint32_t>(requested, 16, 16384);
    if (device_range && device_range->max != 0) {
        // std::clamp needs a lower bound no greater than the upper one, so a reported minimum
        // above the maximum is cut down to it.
        const std::uint32_t low = std::min(std::max<std::uint32_t>(device_range->min, 1), device_range->max);
        frames = std::clamp(frames, low, device_range->max);
    }
    return frames;
}

Result<std::unique_ptr<Stream>, StreamStartError> build_output_stream_for_format(
    Device& device, SampleFormat format, std::uint16_t device_channels, std::uint32_t sample_rate,
    std::uint32_t buffer_frames, OutputCallbackStatePtr callback_state, const std::shared_ptr<OutputStreamState>& state) {
    StreamConfig config{device_channels, sample_rate, buffer_frames, state->xruns(), state->queued_frames()};
    // callback_state is passed by copy, so the second attempt can use the same renderer if this
    // one fails.
    auto fixed = device.build_output_stream(config, format, output_callback_for(format, callback_state, sample_rate),
                                            output_error_callback(state));
    if (fixed) return std::move(*fixed);
    // An empty size leaves the choice to the device. The render buffers keep their length, and
    // fill_output_buffer splits a larger device buffer into blocks: with 512 prepared, 1024 frames
    // take two renders.
    config.buffer_frames.reset();
    auto chosen = device.build_output_stream(config, format, output_callback_for(format, callback_state, sample_rate),
                                             output_error_callback(state));
    if (chosen) return std::move(*chosen);
    return unexpected(StreamStartError::stream("output stream failed with fixed buffer (" + fixed.error() +
                                               "); default buffer also failed: " + chosen.error()));
}

Result<StartedOutput, StreamStartError> start_output_stream(const OutputRequest& request, OutputStartPackage package,
                                                            const std::shared_ptr<OutputStreamState>& state,
                                                            Sender<StartupReport>& startup,
                                                            const OutputEnvironment& environment) {
    StreamHost& host = environment.host != nullptr ? *environment.host : alsa_host();
    auto device = open_output_device(host, request.device);
    if (!device) return unexpected(std::move(device).error());
    auto config = default_output_config(**device, request.sample_rate);
    if (!config) return unexpected(std::move(config).error());

    const std::uint32_t buffer_frames = output_buffer_frames(request.buffer_frames, config->buffer_size);
    const std::uint16_t channels = std::max<std::uint16_t>(config->channels, 1);
    const std::uint32_t rate = config->sample_rate;
    const std::string device_name = (*device)->name().value_or(request.device.value_or(std::string()));

    // Makes the spawning thread stop its clock before the renderer is built. A failed send means
    // that nobody waits any more, so the work ends here.
    if (!startup.send(StartupReport{StartupReport::Preparing{}})) {
        return unexpected(StreamStartError::stream(kNotAwaited));
    }
    // The renderer's catch-up counts what the stream holds beside its input.
    if (!package.renderer.output_queued) package.renderer.output_queued = state->queued_frames();
    if (!package.renderer.output_xruns) package.renderer.output_xruns = state->xruns();
    std::unique_ptr<AudioRenderer> renderer =
        environment.build_renderer ? environment.build_renderer(rate, std::move(package.renderer))
                                   : std::make_unique<AudioRenderer>(rate, std::move(package.renderer));
    if (package.engine) (void)package.engine->send(renderer->meters());
    if (!startup.send(StartupReport{StartupReport::EnginePrepared{}})) {
        return unexpected(StreamStartError::stream(kNotAwaited));
    }

    auto [clock, realtime] = new_playback_clock(request.clock_check, PlaybackStream{device_name, rate, buffer_frames});
    auto callback_state = std::make_shared<OutputCallbackState<AudioRenderer>>();
    callback_state->renderer = std::move(renderer);
    callback_state->clock = std::move(clock);
    // Allocated now, so that the callback has no need to. max_block equals both lengths, and
    // fill_output_buffer renders no more than the smallest of the three at once.
    callback_state->left.assign(buffer_frames, 0.0f);
    callback_state->right.assign(buffer_frames, 0.0f);
    callback_state->channels = channels;
    callback_state->max_block = buffer_frames;

    auto stream = build_output_stream_for_format(**device, config->format, config->channels, rate, buffer_frames,
                                                 std::move(callback_state), state);
    if (!stream) return unexpected(std::move(stream).error());
    // A stream that never plays must not be reported as ready.
    if (auto played = (*stream)->play(); !played) return unexpected(StreamStartError::stream(played.error()));
    return StartedOutput{std::move(*stream), StreamReport{device_name, rate, buffer_frames, channels}, std::move(realtime)};
}

Result<OutputWorker, StreamStartError> spawn_output_worker(OutputRequest request, OutputStartPackage package,
                                                           OutputEnvironment environment) {
    auto startup = Channel<StartupReport>::bounded(0);
    // Without a clock check there is no verdict to wait for, so the state begins as running.
    auto state = std::make_shared<OutputStreamState>(request.clock_check ? kStreamStarting : kStreamRunning);

    auto body = [request = std::move(request), package = std::move(package), environment,
                 sender = std::move(startup.sender), state](Receiver<StopMessage>& stop) mutable {
        Result<StartedOutput, StreamStartError> started = unexpected(StreamStartError::stream(""));
        // An exception becomes a Failed report, so the spawning thread gets its text and not just
        // a closed channel.
        try {
            started = start_output_stream(request, std::move(package), state, sender, environment);
        } catch (const std::exception& e) {
            started = unexpected(StreamStartError::stream(std::string("output worker failed: ") + e.what()));
        }
        if (!started) {
            (void)sender.send(StartupReport{StartupReport::Failed{std::move(started).error()}});
            return;
        }
        if (!sender.send(StartupReport{StartupReport::Ready{started->report}})) return;  // drops the stream
        sender.close();
        RealtimePromoter& promoter = environment.promoter != nullptr ? *environment.promoter : realtimekit_promoter();
        // started is a local, so the stream lives for as long as this call runs and is destroyed
        // after it returns.
        audio_control_loop(stop, std::move(started->realtime), state, promoter);
    };
    auto spawned = spawn_stream_worker(kWorkerName, std::move(body), [](const std::string& text) {
        print_audio_core_line("output worker stopped: " + text);
    });
    if (!spawned) return unexpected(StreamStartError::stream("could not spawn output worker: " + spawned.error()));
    StreamWorker worker = std::move(*spawned);

    using Clock = std::chrono::steady_clock;
    auto budget = std::chrono::nanoseconds(std::chrono::milliseconds(kOutputStartupBudgetMs));
    bool timed = true;
    for (;;) {
        std::optional<StartupReport> report;
        if (timed) {
            const auto before = Clock::now();
            auto received = startup.receiver.wait_for(budget);
            // Just the timed waits are charged: if Preparing came after 200 ms, the wait that
            // follows EnginePrepared starts with 200 ms less. The floor of 0 keeps the budget from
            // going negative.
            budget = std::max(budget - (Clock::now() - before), std::chrono::nanoseconds(0));
            if (received.status == RecvStatus::Timeout) {
                // The worker is let go, not joined: it may still be inside a device call, and
                // joining would hold this thread past the budget.
                worker.release();
                return unexpected(StreamStartError::start_timeout(kOutputStartupBudgetMs));
            }
            report = std::move(received.value);
        } else {
            report = startup.receiver.recv();
        }
        if (!report) {
            worker.stop_and_join();
            return unexpected(StreamStartError::stream("output worker exited before the stream became ready"));
        }
        if (std::holds_alternative<StartupReport::Preparing>(report->value)) {
            // The renderer's build is waited for without a limit; EnginePrepared turns the clock
            // on again for the stream's own start.
            timed = false;
        } else if (std::holds_alternative<StartupReport::EnginePrepared>(report->value)) {
            timed = true;
        } else if (auto* ready = std::get_if<StartupReport::Ready>(&report->value)) {
            return OutputWorker(std::move(worker), std::move(ready->report), std::move(state));
        } else {
            auto& failed = std::get<StartupReport::Failed>(report->value);
            // The worker returns right after sending Failed, so this join has little to wait for,
            // and the thread has ended before the caller sees the error.
            worker.stop_and_join();
            return unexpected(std::move(failed.error));
        }
    }
}

}  // namespace tv::audio
