#pragma once

#include "app/state/status_message.hpp"
#include "app/storage/stored_settings.hpp"
#include "common/channel.hpp"
#include "common/result.hpp"
#include "engine/rigs/preset_document.hpp"

#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace tv::app {

// How the worker stores one snapshot; the settings store by default, wrapped by tests.
using SettingsWriteStep = std::function<tv::Result<void, engine::RackError>(const StoredSettings&)>;

// Writes the settings file on the thread "tessarvolind-settings", so that a preference
// change never stalls the window thread on file I/O. The worker always writes the newest
// queued snapshot and drops older ones still waiting; failures come back as texts.
// Owned and called by the window thread.
class SettingsWriter {
public:
    static constexpr std::size_t request_capacity = 32;
    static constexpr std::size_t reply_capacity = 8;

    explicit SettingsWriter(SettingsWriteStep write_step = {});
    ~SettingsWriter();
    SettingsWriter(const SettingsWriter&) = delete;
    SettingsWriter& operator=(const SettingsWriter&) = delete;

    // Queues a copy, starting the worker first when needed; a failure text or nothing.
    std::optional<std::string> request(const StoredSettings& settings);
    // At most one failure text of an earlier write, without waiting.
    std::optional<std::string> poll();
    // Closes the request channel and waits for the worker, which first writes the newest
    // snapshot queued before the close. The next request starts a new worker.
    void stop();
    // Writes on the calling thread after stopping the worker, so that no background
    // write can land after it.
    tv::Result<void, engine::RackError> write_now(const StoredSettings& settings);

    bool started() const { return started_; }
    // The worker is gone and its end of the request channel with it.
    bool worker_gone() const { return started_ && requests_.receiver_gone(); }

private:
    std::optional<std::string> start();

    SettingsWriteStep write_step_;
    bool started_ = false;
    Sender<StoredSettings> requests_;
    Receiver<std::string> replies_;
    std::thread worker_;
};

inline constexpr std::string_view closed_channel_text = "sending on a closed channel";

std::optional<std::string> request_settings_save(SettingsWriter& writer, const StoredSettings& settings);
// A failure to queue is posted as an Alert.
void save_settings_in_background(SettingsWriter& writer, const StoredSettings& settings, StatusSink& status);
// Posts at most one failure text of the worker as an Alert; nothing before it started.
void poll_settings_writer(SettingsWriter& writer, StatusSink& status);
// Stops the worker, then writes on this thread; a failure is posted as an Alert.
void save_settings_now(SettingsWriter& writer, const StoredSettings& settings, StatusSink& status);

}  // namespace tv::app
