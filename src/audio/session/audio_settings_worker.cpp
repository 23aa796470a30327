#include "audio/session/audio_settings_worker.hpp"

#include <chrono>
#include <system_error>
#include <thread>
#include <utility>

#include "audio/alsa/output_device.hpp"
#include "audio/alsa/thread_name.hpp"

namespace tv::audio {

namespace {

using SessionRequest = std::unique_ptr<AudioSession>;

Result<std::unique_ptr<AudioSession>, AudioError> start_with(const AudioConfig& config, const SessionStartArgs& args) {
    return AudioSession::start(config, args.rack, args.impulse, args.generation, args.wake_window, args.shared,
                               args.environment);
}

// The new session's chain, prepared while the old session still plays: a
// settings change is then silent only for as long as the devices take.
OutputEnvironment with_prepared_chain(const AudioConfig& config, const SessionStartArgs& args) {
    OutputEnvironment environment = args.environment;
    if (environment.build_renderer) return environment;
    const std::uint32_t rate = substituted(config).sample_rate;
    auto chain = std::make_shared<std::unique_ptr<engine::PreparedChain>>(engine::PreparedChain::prepare(rate, args.rack));
    environment.build_renderer = [chain, rate](std::uint32_t sample_rate, RendererStartPackage package) {
        if (*chain && sample_rate == rate) {
            package.prepared_chain = std::move(*chain);
            package.prepared_rate = rate;
        }
        return std::make_unique<AudioRenderer>(sample_rate, std::move(package));
    };
    return environment;
}

// How long an old session plays on while the new one waits for its first input.
constexpr auto kFirstInputWait = std::chrono::milliseconds(250);

// A sound server takes a second stream on the same device; a hardware PCM
// takes one handle at a time, and its old session must go first.
bool shares_devices(const AudioConfig& config) {
    return !is_hw_pcm(config.output.value_or("default")) && !is_hw_pcm(config.input.value_or("default"));
}

Result<std::unique_ptr<AudioSession>, AudioError> start_keeping_input(const AudioConfig& config,
                                                                      const SessionStartArgs& args, bool had_input) {
    auto started = start_with(config, args);
    if (started && had_input && (*started)->input_unavailable()) {
        // The guitar input that worked before is gone: restore rather than play without it.
        AudioError lost = (*started)->input_error().value_or(AudioError{AudioError::Kind::DeviceNotFound, "default input"});
        started->reset();
        started = unexpected(std::move(lost));
    }
    return started;
}

AudioSettingsResult apply(std::unique_ptr<AudioSession> old, const AudioConfig& config, SessionStartArgs args) {
    std::optional<AudioConfig> previous;
    bool had_input = false;
    if (old) {
        previous = old->config();
        had_input = !old->input_unavailable();
    }
    const OutputEnvironment plain = args.environment;
    args.environment = with_prepared_chain(config, args);
    // Where the devices allow it the new session starts while the old one
    // still plays, so that the change is silent only for as long as the new
    // streams' own delay, not for the old ones' stop and the new ones' start
    // too. A start that fails beside the old session is tried again once the
    // old one has freed the devices.
    if (old && !(shares_devices(config) && shares_devices(old->config()))) old.reset();
    auto started = start_keeping_input(config, args, had_input);
    if (old) {
        // The old session plays on until the new one renders the guitar: from
        // then on only the new output's own queue is silent.
        if (started && !(*started)->input_unavailable()) {
            const auto until = std::chrono::steady_clock::now() + kFirstInputWait;
            while ((*started)->input_waiting_frames() == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        old.reset();
        if (!started) started = start_keeping_input(config, args, had_input);
    }
    if (started) return AudioSettingsResult{std::move(*started), std::nullopt};

    std::string message = started.error().display();
    if (!previous) return AudioSettingsResult{nullptr, std::move(message)};
    args.environment = plain;
    auto restored = start_with(*previous, args);
    if (restored) return AudioSettingsResult{std::move(*restored), std::move(message)};
    return AudioSettingsResult{nullptr, message + ". Previous settings: " + restored.error().display()};
}

}  // namespace

bool audio_config_changed(const AudioConfig& a, const AudioConfig& b) {
    return a.sample_rate != b.sample_rate || a.buffer_frames != b.buffer_frames || a.input != b.input ||
           a.output != b.output;
}

Result<AudioSettingsWorker, std::string> AudioSettingsWorker::spawn(std::unique_ptr<AudioSession>& current,
                                                                    const AudioConfig& config, SessionStartArgs args) {
    auto requests = Channel<SessionRequest>::unbounded();
    auto results = Channel<AudioSettingsResult>::unbounded();
    std::thread thread;
    try {
        thread = std::thread([requests = std::move(requests.receiver), results = std::move(results.sender), config,
                              args = std::move(args)]() mutable {
            set_current_thread_name("tessarvolind audio settings");
            auto request = requests.recv();
            if (!request) return;
            AudioSettingsResult result;
            try {
                result = apply(std::move(*request), config, args);
            } catch (...) {
                return;  // the closed channel tells the window the worker stopped
            }
            // A result nobody receives is dropped here, stopping its session on this thread.
            if (results.send(std::move(result)) && args.wake_window && *args.wake_window) (*args.wake_window)();
        });
    } catch (const std::system_error& e) {
        return unexpected(std::string(e.what()));
    }
    (void)requests.sender.send(std::move(current));
    current.reset();
    requests.sender.close();
    return AudioSettingsWorker(std::move(results.receiver), std::move(thread), config);
}

AudioSettingsWorker::~AudioSettingsWorker() {
    results_.reset();
    if (thread_.joinable()) thread_.join();
}

std::optional<AudioSettingsResult> AudioSettingsWorker::poll() {
    if (!results_) return std::nullopt;
    auto received = results_->wait_for(std::chrono::nanoseconds(0));
    if (received.status == RecvStatus::Value) return std::move(received.value);
    if (received.status == RecvStatus::Timeout) return std::nullopt;
    return AudioSettingsResult{nullptr, std::string("The audio settings worker stopped.")};
}

}  // namespace tv::audio
