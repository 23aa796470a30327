#include "audio/session/audio_settings_worker.hpp"

#include <system_error>
#include <utility>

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

AudioSettingsResult apply(std::unique_ptr<AudioSession> old, const AudioConfig& config, SessionStartArgs args) {
    std::optional<AudioConfig> previous;
    bool had_input = false;
    if (old) {
        previous = old->config();
        had_input = !old->input_unavailable();
    }
    const OutputEnvironment plain = args.environment;
    args.environment = with_prepared_chain(config, args);
    old.reset();  // frees the devices before the new start

    auto started = start_with(config, args);
    if (started && had_input && (*started)->input_unavailable()) {
        // The guitar input that worked before is gone: restore rather than play without it.
        AudioError lost = (*started)->input_error().value_or(AudioError{AudioError::Kind::DeviceNotFound, "default input"});
        started->reset();
        started = unexpected(std::move(lost));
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
