/*
 * Shows the file dialogs, first through the desktop's file chooser portal and, when that is not
 * reached, by running zenity and reading the chosen path from its standard output.
 * DesktopFileDialogs builds a request for each dialog and passes ask the matching zenity call as
 * the fallback. Both classes record whether a dialog could be shown, which lets callers tell a
 * missing dialog from one the user closed. A cancel is remembered, so it also stops dialogs that
 * have not started yet.
 */
#include "app/platform/desktop_file_dialogs.hpp"

#include "app/platform/child_process.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <span>
#include <vector>

namespace tv::app {

namespace {

constexpr const char* zenity_program = "zenity";

// Builds zenity's "name | patterns" form: the name Audio with wav and flac gives
// "--file-filter=Audio | *.wav *.flac".
std::string filter_argument(std::string_view name, std::span<const std::string_view> extensions) {
    std::string out = "--file-filter=" + std::string(name) + " |";
    for (const std::string_view extension : extensions) out += " *." + std::string(extension);
    return out;
}

std::vector<std::string> globs(std::span<const std::string_view> extensions) {
    std::vector<std::string> out;
    for (const std::string_view extension : extensions) out.push_back("*." + std::string(extension));
    return out;
}

// An array of one, because both filter builders take a span.
constexpr std::string_view rig_file_filter_extensions[] = {rig_file_filter_extension};

// None when HOME is unset or empty, or the folder does not exist. The error_code overload turns a
// failed check into false instead of an exception.
std::optional<std::filesystem::path> documents_folder() {
    const char* home = std::getenv("HOME");
    if (!home || !*home) return std::nullopt;
    std::error_code ec;
    const std::filesystem::path documents = std::filesystem::path(home) / "Documents";
    if (std::filesystem::is_directory(documents, ec)) return documents;
    return std::nullopt;
}

}  // namespace

std::optional<std::filesystem::path> ZenityFileDialogs::run(std::vector<std::string> arguments) {
    int out[2];
    // Close-on-exec keeps other children from inheriting the write end, which would hold back the
    // end of file awaited below.
    if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    pid_t pid = 0;
    // Held from the cancelled check until child_ is set, so a cancel either comes first and
    // prevents the start or finds a pid to signal.
    std::unique_lock child_guard(child_lock_);
    if (cancelled_) {
        child_guard.unlock();
        ::close(out[0]);
        ::close(out[1]);
        return std::nullopt;
    }
    const int rc = spawn_child(zenity_program, arguments, pid, out[1]);
    if (rc == 0) child_ = pid;
    // Released before the blocking read; otherwise cancel could not get the lock while the dialog
    // is open.
    child_guard.unlock();
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        // Only a program that is missing or may not be executed marks the dialogs as unavailable;
        // other failures leave the earlier answer.
        if (rc == ENOENT || rc == EACCES) available_ = false;
        return std::nullopt;
    }
    available_ = true;
    std::string answer;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // Reading ends when the child's side of the pipe is closed. A read error ends it too, and
        // the exit status below still decides.
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    int status = 0;
    {
        // Reaped under the lock, so a cancel never signals a recycled pid.
        const std::lock_guard reap_guard(child_lock_);
        wait_for_child(pid, status);
        child_ = 0;
    }
    // Exit code 1 is the user's cancel; anything but 0 gives no path.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    // A clean exit with nothing printed counts as no choice.
    if (answer.empty()) return std::nullopt;
    return std::filesystem::path(answer);
}

void ZenityFileDialogs::cancel() {
    const std::lock_guard guard(child_lock_);
    cancelled_ = true;
    // The check matters because a pid of 0 would signal the whole process group. A child ended by
    // the signal has not exited normally, so run gives no path.
    if (child_ > 0) ::kill(child_, SIGTERM);
}

std::optional<std::filesystem::path> ZenityFileDialogs::export_rig_dialog(std::string_view current_rig_name) {
    return run({"--file-selection", "--save", "--title=" + std::string(export_rig_dialog_title),
                "--filename=" + export_rig_proposed_file_name(current_rig_name),
                filter_argument(rig_file_filter_name, rig_file_filter_extensions)});
}

std::optional<std::filesystem::path> ZenityFileDialogs::import_rig_dialog() {
    return run({"--file-selection", "--title=" + std::string(import_rig_dialog_title),
                filter_argument(rig_file_filter_name, rig_file_filter_extensions)});
}

std::optional<std::filesystem::path> ZenityFileDialogs::choose_plugin_folder_dialog() {
    std::vector<std::string> arguments{"--file-selection", "--directory",
                                       "--title=" + std::string(plugin_folder_dialog_title)};
    // The trailing slash marks the name as a folder to open in, not an entry to preselect in its
    // parent.
    if (auto documents = documents_folder()) arguments.push_back("--filename=" + documents->string() + "/");
    return run(std::move(arguments));
}

std::optional<std::filesystem::path> ZenityFileDialogs::pick_cabinet_ir_file() {
    return run({"--file-selection", "--title=" + std::string(cabinet_ir_dialog_title),
                filter_argument(cabinet_ir_filter_name, cabinet_ir_filter_extensions)});
}

// Tries the portal, then the fallback. A portal that was reached settles the matter even without a
// path, so a user who closed its dialog is not shown a second one.
template <typename Fallback>
std::optional<std::filesystem::path> DesktopFileDialogs::ask(const FileChooserRequest& request, Fallback fallback) {
    if (cancelled_.load(std::memory_order_acquire)) return std::nullopt;
    FileChooserAnswer answer = ask_file_chooser_portal(request, answer_limit_, &cancelled_);
    // A cancelled dialog is not a missing one, so it counts as available and no fallback is
    // started.
    if (answer.reached || cancelled_.load(std::memory_order_acquire)) {
        available_ = true;
        return std::move(answer.path);
    }
    // A cancel arriving between the check above and this call is still caught, since zenity_
    // remembers its own cancel and refuses to start.
    auto path = fallback();
    available_ = zenity_.available();
    return path;
}

void DesktopFileDialogs::cancel() {
    // Set before zenity_ is cancelled, so it ends the portal wait and keeps later calls of ask
    // from starting, while the second call ends a zenity already running.
    cancelled_.store(true, std::memory_order_release);
    zenity_.cancel();
}

std::optional<std::filesystem::path> DesktopFileDialogs::export_rig_dialog(std::string_view current_rig_name) {
    FileChooserRequest request;
    request.save = true;
    request.title = export_rig_dialog_title;
    request.filters = {{std::string(rig_file_filter_name), globs(rig_file_filter_extensions)}};
    request.current_name = export_rig_proposed_file_name(current_rig_name);
    // The lambda is called inside ask, before this method returns, so capturing the name view by
    // reference is enough.
    return ask(request, [&] { return zenity_.export_rig_dialog(current_rig_name); });
}

std::optional<std::filesystem::path> DesktopFileDialogs::import_rig_dialog() {
    FileChooserRequest request;
    request.title = import_rig_dialog_title;
    request.filters = {{std::string(rig_file_filter_name), globs(rig_file_filter_extensions)}};
    return ask(request, [&] { return zenity_.import_rig_dialog(); });
}

std::optional<std::filesystem::path> DesktopFileDialogs::choose_plugin_folder_dialog() {
    FileChooserRequest request;
    request.directory = true;
    request.title = plugin_folder_dialog_title;
    // May be none, when there is no documents folder to start in.
    request.current_folder = documents_folder();
    return ask(request, [&] { return zenity_.choose_plugin_folder_dialog(); });
}

std::optional<std::filesystem::path> DesktopFileDialogs::pick_cabinet_ir_file() {
    FileChooserRequest request;
    request.title = cabinet_ir_dialog_title;
    request.filters = {{std::string(cabinet_ir_filter_name), globs(cabinet_ir_filter_extensions)}};
    return ask(request, [&] { return zenity_.pick_cabinet_ir_file(); });
}

}  // namespace tv::app
