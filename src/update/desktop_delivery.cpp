/*
 * Hands a finished file to the desktop, either opening it or showing it in the file manager. The
 * path is checked and resolved first, then an external program is started on a detached thread
 * that also waits for it, so the caller is not held up while that program runs. Opening reports
 * whether the program started; revealing reports only whether its thread did, and falls back to
 * opening the parent folder if the file manager request fails.
 */
#include "update/desktop_delivery.hpp"

#include "common/system_error.hpp"
#include "common/thread_name.hpp"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <system_error>
#include <thread>

// POSIX leaves this declaration to the program; it is passed on so that children inherit the
// environment.
extern char** environ;

namespace tv::update {

namespace {

namespace fs = std::filesystem;

// Bytes that are not valid UTF-8 show as U+FFFD.
std::string display(const fs::path& path) {
    const std::string bytes = path.string();
    std::string out;
    std::size_t i = 0;
    while (i < bytes.size()) {
        const auto c = static_cast<unsigned char>(bytes[i]);
        // The lead byte gives the sequence length: 0xC3 shifted right by 5 is 6, so two bytes. A
        // stray continuation byte gives 0 and is invalid.
        std::size_t length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        bool valid = length > 0 && i + length <= bytes.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<unsigned char>(bytes[i + k]) & 0xC0) == 0x80;
        }
        if (valid && length > 1) {
            // The mask drops the length marker from the lead byte. For C3 A9 that leaves 3, and 3
            // × 64 + 0x29 gives U+00E9.
            std::uint32_t code = c & (0xFF >> (length + 1));
            for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (bytes[i + k] & 0x3F);
            // Indexed by length, this rejects overlong forms: C0 AF decodes to 0x2F, below the
            // 0x80 a two-byte sequence must reach. Surrogates and values above 0x10FFFF are
            // rejected too.
            const std::uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = code >= minimum[length] && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
        }
        if (valid) {
            out.append(bytes, i, length);
            i += length;
        } else {
            out += "\xEF\xBF\xBD";
            // Moves on by a single byte, so a valid character right after a broken one is still
            // decoded.
            ++i;
        }
    }
    return out;
}

// Runs the command with inherited standard streams; the exit status, or the errno of a failed start.
struct SpawnOutcome {
    // The pid may be waited for only when this is 0.
    int start_error = 0;
    pid_t pid = -1;
};

SpawnOutcome spawn(const ExternalCommand& command) {
    // The pointers refer to strings inside the command, which must stay alive during the call. The
    // list starts with the program name and ends with a null pointer, as the spawn call requires.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(command.program.c_str()));
    for (const std::string& argument : command.arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    SpawnOutcome outcome;
    // posix_spawnp returns the error number instead of setting errno.
    outcome.start_error = ::posix_spawnp(&outcome.pid, command.program.c_str(), nullptr, nullptr, argv.data(), environ);
    return outcome;
}

// Gives the raw wait status, to be read with WIFEXITED and WEXITSTATUS, or -1 if waiting failed.
// Interrupted waits are retried.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

void reveal_worker(fs::path path) {
    set_current_thread_name("desktop-path-reveal");
    // The file goes in as a text array with one quoted URI. The percent-encoding turns a quote in
    // the path into %27, so the path cannot end the quoted string early.
    const ExternalCommand gdbus{"gdbus",
                                {"call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                                 "/org/freedesktop/FileManager1", "--method",
                                 "org.freedesktop.FileManager1.ShowItems", "['" + file_uri_for_path(path) + "']", ""}};
    const SpawnOutcome started = spawn(gdbus);
    if (started.start_error == 0) {
        // Only a normal exit with 0 counts as shown; a missing gdbus, a failed call or a signal
        // leads to opening the parent folder instead.
        const int status = wait_for(started.pid);
        if (status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    }
    const fs::path parent = path.parent_path();
    if (parent.empty()) return;
    (void)open_with_xdg_open(ExternalCommand{"xdg-open", {parent.string()}});
}

}  // namespace

const char* delivery_action_word(DeliveryAction action) { return action == DeliveryAction::Open ? "open" : "reveal"; }

std::string DesktopDeliveryError::text() const {
    // One overload per alternative of the variant; adding an alternative without one here stops
    // the code from compiling.
    struct Visitor {
        std::string operator()(const NotFound& e) const { return "desktop delivery path does not exist: " + display(e.path); }
        std::string operator()(const NotAFile& e) const { return "desktop delivery path is not a file: " + display(e.path); }
        std::string operator()(const NotResolved& e) const {
            return "could not resolve desktop delivery path " + display(e.path) + ": " + e.error;
        }
        std::string operator()(const LaunchFailed& e) const {
            return std::string("could not ") + delivery_action_word(e.action) + " desktop delivery " + display(e.path) +
                   ": " + e.error;
        }
    };
    return std::visit(Visitor{}, kind);
}

std::string file_uri_for_path(const fs::path& path) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file://";
    // The unsigned type keeps the table indices below in range for bytes above 0x7F. A space,
    // 0x20, becomes %20.
    for (unsigned char c : path.string()) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '/' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += kHex[c >> 4];
            uri += kHex[c & 15];
        }
    }
    return uri;
}

Result<void, std::string> open_with_xdg_open(ExternalCommand command) {
    std::promise<Result<void, std::string>> sender;
    std::future<Result<void, std::string>> receiver = sender.get_future();
    try {
        // The promise moves into the worker, which has to be mutable because setting the value
        // changes it.
        std::thread([command = std::move(command), sender = std::move(sender)]() mutable {
            set_current_thread_name("desktop-path-opener");
            const SpawnOutcome started = spawn(command);
            if (started.start_error != 0) {
                sender.set_value(tv::unexpected(system_error_text(started.start_error)));
                return;
            }
            // Set before the wait, so the caller resumes as soon as the program has started; the
            // wait that follows just reaps the child.
            sender.set_value(Result<void, std::string>{});
            (void)wait_for(started.pid);
        }).detach();
    } catch (const std::system_error& error) {
        return tv::unexpected(system_error_text(error.code().value()));
    }
    try {
        // Blocks until the worker reports. If it ended without setting a value, the broken promise
        // arrives as a future_error.
        return receiver.get();
    } catch (const std::future_error&) {
        return tv::unexpected(std::string("path opener worker exited"));
    }
}

Result<void, std::string> reveal_path(const fs::path& path, DeliveryAction action) {
    if (action == DeliveryAction::Open) return open_with_xdg_open(ExternalCommand{"xdg-open", {path.string()}});
    // The fallback of the worker opens the parent folder, so a path without one is refused up
    // front.
    if (path.parent_path().empty()) return tv::unexpected(std::string("file has no parent directory"));
    try {
        std::thread(reveal_worker, path).detach();
    } catch (const std::system_error& error) {
        return tv::unexpected(system_error_text(error.code().value()));
    }
    return {};
}

Result<void, DesktopDeliveryError> deliver_path(const fs::path& path, DeliveryAction action) {
    struct stat info {};
    // stat follows links, so a link to a regular file is accepted. Any failure of the call is
    // reported as NotFound.
    if (::stat(path.c_str(), &info) != 0) return tv::unexpected(DesktopDeliveryError{DesktopDeliveryError::NotFound{path}});
    if (!S_ISREG(info.st_mode)) return tv::unexpected(DesktopDeliveryError{DesktopDeliveryError::NotAFile{path}});
    std::error_code error;
    const fs::path canonical = fs::canonical(path, error);
    if (error) {
        return tv::unexpected(
            DesktopDeliveryError{DesktopDeliveryError::NotResolved{path, system_error_text(error.value())}});
    }
    auto delivered = reveal_path(canonical, action);
    if (!delivered) {
        return tv::unexpected(
            DesktopDeliveryError{DesktopDeliveryError::LaunchFailed{action, canonical, delivered.error()}});
    }
    return {};
}

}  // namespace tv::update
