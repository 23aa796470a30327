#pragma once

// Applies new audio settings off the window thread: stops the running
// session, starts one with the new settings, falls back to the previous ones
// when that fails, and hands back one result. One thread per apply.

#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/session/audio_session.hpp"
#include "common/channel.hpp"
#include "common/result.hpp"

namespace tv::audio {

// True when rate, buffer, input or output name differ (an absent name equals
// only an absent name).
bool audio_config_changed(const AudioConfig& a, const AudioConfig& b);

struct AudioSettingsResult {
    std::unique_ptr<AudioSession> session;  // the one now running, new or restored
    std::optional<std::string> message;     // none: the new settings were applied
};

// Everything `AudioSession::start` takes besides the config.
struct SessionStartArgs {
    engine::RackState rack;
    engine::SharedImpulse impulse;
    std::uint64_t generation = 0;
    WakeWindow wake_window;
    SessionShared shared;
    OutputEnvironment environment;
};

class AudioSettingsWorker {
public:
    // Takes the session out of `current` (leaving it empty) once the thread
    // runs; when the thread can't be created nothing changes.
    static Result<AudioSettingsWorker, std::string> spawn(std::unique_ptr<AudioSession>& current, const AudioConfig& config,
                                                          SessionStartArgs args);

    AudioSettingsWorker(AudioSettingsWorker&&) noexcept = default;
    AudioSettingsWorker& operator=(AudioSettingsWorker&&) = delete;
    // Drops an unreceived result (the worker stops the session it carries),
    // then waits for the thread, so nothing is still closing devices or
    // finishing a take after the owner is gone.
    ~AudioSettingsWorker();

    // The result, or none while the job runs.
    std::optional<AudioSettingsResult> poll();
    const AudioConfig& config() const { return config_; }

private:
    AudioSettingsWorker(Receiver<AudioSettingsResult> results, std::thread thread, AudioConfig config)
        : results_(std::move(results)), thread_(std::move(thread)), config_(std::move(config)) {}

    std::optional<Receiver<AudioSettingsResult>> results_;
    std::thread thread_;
    AudioConfig config_;
};

}  // namespace tv::audio
