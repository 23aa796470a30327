/*
 * Builds, feeds and tears down a live audio session. start creates the rings and mailboxes, hands
 * one end of each to the output worker or the capture thread and keeps the others that the caller
 * needs. The output goes first, because the rate and block size it reports are what the capture is
 * opened with. Afterwards post_rack and post_cabinet_ir send new settings through the mailboxes,
 * and feed_tuner reads the samples coming back. The destructor stops both workers before it
 * releases what they were connected to.
 */
#include "audio/session/audio_session.hpp"

#include <algorithm>
#include <chrono>
#include <utility>

#include "fx/cabinet/convolver.hpp"

namespace tv::audio {

AudioConfig substituted(AudioConfig config) {
    constexpr std::uint32_t rates[] = {44100, 48000, 88200, 96000, 192000};
    constexpr std::uint32_t buffers[] = {64, 128, 256, 512, 1024};
    // Each field is checked on its own, so 22050 Hz with 128 frames becomes 48000 Hz with 128
    // frames.
    if (std::find(std::begin(rates), std::end(rates), config.sample_rate) == std::end(rates)) config.sample_rate = 48000;
    if (std::find(std::begin(buffers), std::end(buffers), config.buffer_frames) == std::end(buffers)) config.buffer_frames = 256;
    return config;
}

Result<std::unique_ptr<AudioSession>, AudioError> AudioSession::start(const AudioConfig& requested,
                                                                       const engine::RackState& rack,
                                                                       engine::SharedImpulse impulse,
                                                                       std::uint64_t generation, WakeWindow wake_window,
                                                                       SessionShared shared,
                                                                       OutputEnvironment environment) {
    auto capture_ring = SpscRing<float>::with_capacity(kCaptureRingSamples);
    auto tuner_ring = SpscRing<float>::with_capacity(kTunerTapSamples);
    auto racks = RackMailbox::create(8);
    auto impulses = ImpulseMailbox::create(4);
    // Carries a single message, the meters that show the engine is ready.
    auto engine_channel = Channel<EngineMeters>::bounded(1);
    const AudioConfig config = substituted(requested);

    // The constructor is private, which rules out std::make_unique. From here on an early return
    // runs the destructor, so that has to cope with members that are still empty.
    std::unique_ptr<AudioSession> session(new AudioSession());
    session->config_ = config;
    session->generation_ = generation;
    session->shared_ = shared;
    session->tuner_tap_.emplace(tuner_ring);

    // Stamped by the capture, read by the renderer: how long input has waited.
    auto input_arrival = std::make_shared<InputArrival>();
    session->input_arrival_ = input_arrival;
    // The renderer gets the consuming ends of the capture ring and both mailboxes and the
    // producing end of the tuner ring. The session keeps the opposite ends, apart from the capture
    // ring's producer, which goes to the capture thread below.
    OutputStartPackage package{RendererStartPackage{
                                   .rack = rack,
                                   .impulse = std::move(impulse),
                                   .rack_mailbox = std::move(racks.consumer),
                                   .impulse_mailbox = std::move(impulses.consumer),
                                   .capture = SpscConsumer<float>(capture_ring),
                                   .tuner_tap = SpscProducer<float>(tuner_ring),
                                   .bypass = shared.bypass,
                                   .riff_playing = shared.riff_playing,
                                   .riff_index = shared.riff_index,
                                   .looper_control = shared.looper_control,
                                   .recorder = session->recorder_.feed(),
                                   .wake_window = std::move(wake_window),
                                   .input_flow = session->input_flow_,
                                   .input_arrival = input_arrival,
                               },
                               std::move(engine_channel.sender)};
    session->rack_mailbox_.emplace(std::move(racks.publisher));
    session->impulse_mailbox_.emplace(std::move(impulses.publisher));

    // The package is moved away here, so whatever the session needs from the mailboxes and rings
    // has been stored before.
    auto output = spawn_output_worker(OutputRequest{config.output, config.sample_rate, config.buffer_frames, true},
                                      std::move(package), environment);
    if (!output) return unexpected(AudioError{AudioError::Kind::StreamStart, output.error().text()});
    session->output_.emplace(std::move(*output));

    auto meters = engine_channel.receiver.wait_for(std::chrono::milliseconds(kEngineWaitMs));
    // Covers a timeout after kEngineWaitMs as well as a wait that ended without a value.
    if (meters.status != RecvStatus::Value) {
        // The worker was already started, so it is stopped before the error is returned.
        session->output_->stop_and_join();
        return unexpected(AudioError{AudioError::Kind::StreamStart, "the output stream never prepared its engine"});
    }
    session->meters_ = std::move(*meters.value);
    // What the device really runs at, which may differ from the configuration, so the session
    // publishes these values and not config's.
    const StreamReport& report = session->output_->report();
    session->output_device_ = report.device_name;
    session->sample_rate_ = report.sample_rate;
    session->buffer_frames_ = report.buffer_frames;

    // Uses the reported rate and block size, so that capture and renderer agree on the samples in
    // the ring.
    auto capture = spawn_capture_thread(config.input, report.sample_rate, report.buffer_frames,
                                        SpscProducer<float>(capture_ring), environment.host, input_arrival);
    // An input that cannot be opened silences nothing else: the output runs, the demo
    // riff plays, and the session says why the input is missing when one was named.
    if (capture) session->capture_.emplace(std::move(*capture));
    else if (config.input) session->input_error_ = std::move(capture).error();
    return session;
}

// Also runs for a session whose start failed halfway, hence the checks on both workers.
AudioSession::~AudioSession() {
    // Both workers are told first and then awaited, so two stalled streams
    // cost one stop budget, not two.
    if (output_) output_->request_stop();
    if (capture_) capture_->request_stop();
    if (output_) output_->join();
    if (capture_) capture_->join();
    // Only after the joins are the handles dropped, followed by the mailbox and tuner ends that
    // the workers' side was using.
    output_.reset();
    capture_.reset();
    rack_mailbox_.reset();
    impulse_mailbox_.reset();
    shared_ = {};
    // Comes after the output's join, since the renderer was given this recorder's feed.
    recorder_.stop();
    tuner_tap_.reset();
    meters_.reset();
}

void AudioSession::post_rack(const engine::RackState& rack) {
    // Posts a copy, so the caller may go on changing its own rack. The copy is allocated on the
    // calling thread.
    rack_mailbox_->replace(std::make_unique<engine::RackState>(rack));
}

void AudioSession::post_cabinet_ir(engine::SharedImpulse impulse) {
    // No samples: the cabinet is emptied.
    auto holder = std::make_unique<ImpulseHolder>();
    // A null impulse leaves the holder's convolver empty, and the holder is still posted, because
    // that is what clears the cabinet.
    if (impulse) holder->convolver = std::make_unique<fx::Convolver>(*impulse, 128);
    // Gives up this function's reference before posting, as the convolver has been built by now.
    impulse.reset();
    impulse_mailbox_->replace(std::move(holder));
}

// Replaces the contents of out instead of adding to them, so samples from an earlier call must be
// used first.
void AudioSession::feed_tuner(std::vector<float>& out) { drain_tuner_tap(*tuner_tap_, out); }

std::optional<RecorderReport> AudioSession::poll_status() { return recorder_.take_report(); }

}  // namespace tv::audio
