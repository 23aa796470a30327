/*
 * Saves settings snapshots on a worker thread and brings failure texts back to the caller.
 * Snapshots travel to the worker through one bounded channel, and failure texts return through
 * another, which the caller has to poll. The first request starts the worker, and a request whose
 * send fails restarts it once. The free functions at the end forward to the writer, and three of
 * them post failures to the status sink.
 */
#include "app/storage/settings_writer.hpp"

#include "app/storage/data_root.hpp"
#include "app/storage/settings_store.hpp"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace tv::app {

namespace {

// Linux thread names hold 15 bytes; a naming failure does not matter.
void name_this_thread() { ::pthread_setname_np(::pthread_self(), std::string("tessarvolind-settings").substr(0, 15).c_str()); }

void run_worker(Receiver<StoredSettings> requests, Sender<std::string> replies, const SettingsWriteStep& write_step) {
    name_this_thread();
    try {
        while (auto next = requests.recv()) {
            // Empties the queue before writing and keeps the last snapshot: if A, B and C are
            // waiting, A and B are dropped and the file is written once, with C.
            StoredSettings newest = std::move(*next);
            while (auto later = requests.try_recv()) newest = std::move(*later);
            auto written = write_step(newest);
            if (!written) replies.try_send(written.error().fmt());  // dropped when full or closed
        }
    } catch (...) {
        // The worker dies; leaving this scope closes its end, and the next request
        // starts a new one.
    }
}

}  // namespace

SettingsWriter::SettingsWriter(SettingsWriteStep write_step)
    : write_step_(write_step ? std::move(write_step) : SettingsWriteStep(save_settings)) {}

SettingsWriter::~SettingsWriter() { stop(); }

// worker_ must not be joinable here, because assigning to a joinable std::thread terminates the
// program; request() therefore calls stop() before a restart. A failed launch leaves started_
// false, so the next request tries again.
std::optional<std::string> SettingsWriter::start() {
    auto [request_sender, request_receiver] = Channel<StoredSettings>::bounded(request_capacity);
    auto [reply_sender, reply_receiver] = Channel<std::string>::bounded(reply_capacity);
    try {
        // std::thread copies its arguments, so the worker calls its own copy of write_step_ and
        // not the member.
        worker_ = std::thread(run_worker, std::move(request_receiver), std::move(reply_sender), write_step_);
    } catch (const std::system_error& e) {
        return system_error_text(e.code().value());
    }
    requests_ = std::move(request_sender);
    replies_ = std::move(reply_receiver);
    started_ = true;
    return std::nullopt;
}

std::optional<std::string> SettingsWriter::request(const StoredSettings& settings) {
    if (!started_) {
        if (auto failed = start()) return failed;
    }
    if (requests_.send(settings)) return std::nullopt;
    // The worker died and closed its channel: replace it once rather than lose every
    // later save.
    stop();
    if (auto failed = start()) return failed;
    if (requests_.send(settings)) return std::nullopt;
    return std::string(closed_channel_text);
}

std::optional<std::string> SettingsWriter::poll() {
    if (!started_) return std::nullopt;
    return replies_.try_recv();
}

void SettingsWriter::stop() {
    started_ = false;
    // Closed before the join, because an idle worker waits in recv() until the channel closes and
    // join() would not return.
    requests_.close();
    if (worker_.joinable()) worker_.join();
    replies_.close();
}

tv::Result<void, engine::RackError> SettingsWriter::write_now(const StoredSettings& settings) {
    stop();
    return write_step_(settings);
}

std::optional<std::string> request_settings_save(SettingsWriter& writer, const StoredSettings& settings) {
    return writer.request(settings);
}

void save_settings_in_background(SettingsWriter& writer, const StoredSettings& settings, StatusSink& status) {
    if (auto failed = writer.request(settings)) status.post(StatusKind::Alert, std::move(*failed));
}

void poll_settings_writer(SettingsWriter& writer, StatusSink& status) {
    if (auto failed = writer.poll()) status.post(StatusKind::Alert, std::move(*failed));
}

void save_settings_now(SettingsWriter& writer, const StoredSettings& settings, StatusSink& status) {
    if (auto written = writer.write_now(settings); !written) status.post(StatusKind::Alert, written.error().fmt());
}

}  // namespace tv::app
