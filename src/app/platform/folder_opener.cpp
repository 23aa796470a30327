/*
 * Shows a folder by starting the desktop's opener as a child process, without blocking the caller.
 * A start failure is returned directly, while a later failure is found by a watcher thread that
 * waits for the child and leaves a message in a shared slot. Another thread collects that message
 * by polling, and a mutex guards the slot.
 */
#include "app/platform/folder_opener.hpp"

#include "app/storage/data_root.hpp"
#include "app/platform/unicode_text.hpp"
#include "common/tracked_threads.hpp"

#include "app/platform/child_process.hpp"

#include <sys/wait.h>

#include <mutex>
#include <system_error>
#include <thread>

namespace tv::app {

namespace {

// Written by watcher threads, taken by the window thread; the newest message wins.
struct OpenerSlot {
    std::mutex mutex;
    std::optional<std::string> message;
};

// Built on first use; the language makes that initialisation happen once even when threads race.
OpenerSlot& opener_slot() {
    static OpenerSlot slot;
    return slot;
}

int spawn_opener(pid_t& pid, const std::filesystem::path& folder) {
    return spawn_child(folder_opener_program, {folder.native()}, pid);
}

}  // namespace

tv::Result<void, engine::RackError> open_folder_in_desktop(const std::filesystem::path& folder) {
    pid_t pid = 0;
    if (const int rc = spawn_opener(pid, folder); rc != 0) {
        return tv::unexpected(storage_error("open", folder,
                                            std::string("the desktop could not start `") + folder_opener_program +
                                                "`: " + system_error_text(rc)));
    }
    // Tracked, so a plug-in being unloaded waits for the watcher. Without a watcher the
    // opener still runs; only its exit code goes unreported.
    (void)start_tracked_thread([job = OpenerJob{pid, folder}] { watch_opened_folder(job); });
    return {};
}

void watch_opened_folder(OpenerJob job) {
    int status = 0;
    const pid_t rc = wait_for_child(job.pid, status);
    // A failed wait, death by a signal and exit code 0 all leave the slot untouched.
    if (rc != job.pid || !WIFEXITED(status) || WEXITSTATUS(status) == 0) return;
    std::string message = "Could not open " + path_display_text(job.folder) + ": " + folder_opener_program +
                          " exited with " + std::to_string(WEXITSTATUS(status));
    OpenerSlot& slot = opener_slot();
    const std::lock_guard<std::mutex> guard(slot.mutex);
    slot.message = std::move(message);
}

std::optional<std::string> take_opener_error() {
    OpenerSlot& slot = opener_slot();
    const std::lock_guard<std::mutex> guard(slot.mutex);
    std::optional<std::string> message = std::move(slot.message);
    // A moved-from optional still holds a value, so without the reset the next call would return a
    // stale, probably empty message.
    slot.message.reset();
    return message;
}

}  // namespace tv::app
