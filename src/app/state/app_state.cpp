/*
 * Runs the device listing and the start-up session on threads of their own, and builds and tears
 * down the application state. A worker thread sends its outcome through a channel with room for
 * one, then calls wake, and poll picks the outcome up and makes the job idle again. The listing
 * thread is detached, while the start thread is kept and joined.
 */
#include "app/state/app_state.hpp"

#include "app/storage/rig_library.hpp"
#include "app/state/session_model.hpp"
#include "app/storage/settings_json.hpp"

#include <algorithm>

#include <system_error>
#include <thread>
#include <utility>

namespace tv::app {

void DeviceJob::start(std::shared_ptr<AudioPort> port, RedrawNotifier wake, bool quiet) {
    if (pending_ || !port) return;
    quiet_ = quiet;
    auto [sender, receiver] = Channel<Outcome>::bounded(1);
    try {
        std::thread([port = std::move(port), sender = std::move(sender), wake = std::move(wake)]() mutable {
            // The thread owns its port, sender and wake, so it does not depend on the job object.
            // A send that fails skips the wake.
            if (sender.send(port->list_devices())) wake();
        }).detach();
    } catch (const std::system_error&) {
        return;  // the next opening of the settings page tries again
    }
    result_ = std::move(receiver);
    pending_ = true;
}

std::optional<DeviceJob::Outcome> DeviceJob::poll() {
    if (!pending_) return std::nullopt;
    auto outcome = result_.try_recv();
    if (!outcome && !result_.closed()) return std::nullopt;
    pending_ = false;  // a job that ended without a result leaves the lists as they were
    result_ = Receiver<Outcome>();
    return outcome;
}

bool StartJob::start(std::shared_ptr<AudioPort> port, SessionRequest request) {
    if (pending_ || !port) return false;
    // The last start's thread may have delivered its outcome and still be joinable, and assigning
    // over a joinable std::thread ends the program.
    join();
    auto [sender, receiver] = Channel<Outcome>::bounded(1);
    // Copied before the request moves into the thread, because poll hands it back with the
    // outcome.
    config_ = request.config;
    try {
        thread_ = std::thread([port = std::move(port), request = std::move(request), sender = std::move(sender)]() mutable {
            if (sender.send(port->start_session(request))) request.wake();
        });
    } catch (const std::system_error&) {
        return false;
    }
    result_ = std::move(receiver);
    pending_ = true;
    return true;
}

std::optional<std::pair<StartJob::Outcome, StoredAudio>> StartJob::poll() {
    if (!pending_) return std::nullopt;
    auto outcome = result_.try_recv();
    if (!outcome && !result_.closed()) return std::nullopt;
    pending_ = false;
    result_ = Receiver<Outcome>();
    // A channel closed without an outcome becomes a Backend error, so the caller has something to
    // report.
    if (!outcome) return std::pair{Outcome(tv::unexpected(AudioError{AudioError::Kind::Backend, "the audio start ended without an answer"})), config_};
    return std::pair{std::move(*outcome), config_};
}

void StartJob::join() {
    if (thread_.joinable()) thread_.join();
}

// The theme reads settings, which is declared before it and so already filled. The clock is copied
// for status and rig, and moved away only in the body.
AppState::AppState(AppDependencies dependencies, StoredSettings stored)
    : settings_writer(std::move(dependencies.settings_write)),
      status(dependencies.clock),
      settings(std::move(stored)),
      theme(theme_prefs_from_settings(settings.appearance)),
      rig(presets_dir_text(), dependencies.clock),
      wake(dependencies.wake),
      dialogs(std::move(dependencies.dialogs)) {
    session.port = std::move(dependencies.audio);
    session.clock = std::move(dependencies.clock);
    session.wake = wake;
    session.requested = normalise_stored_audio(settings.audio);
    if (session.port && session.port->starts_in_background()) {
        session.device_job.start(session.port, wake, true);
        // The tuner is given at least 8000, so a requested 4000 is passed on as 8000.
        session.port->set_tuner_sample_rate(std::max<std::uint32_t>(session.requested.sample_rate, 8000));
    } else if (session.port) {
        if (auto lists = session.port->list_devices()) session.device_lists = std::move(*lists);
        session.port->set_tuner_sample_rate(std::max<std::uint32_t>(session.requested.sample_rate, 8000));
    }
    refresh_texts(session);
}

AppState::~AppState() {
    settings_writer.stop();
    // Waits for a start still running, so that no session is being opened while the ones below are
    // released.
    session.start_job.join();
    session.pending_apply.reset();
    session.session.reset();
}

}  // namespace tv::app
