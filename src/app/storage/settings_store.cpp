#include "app/storage/settings_store.hpp"

#include "app/storage/data_root.hpp"
#include "app/storage/file_io.hpp"
#include "app/storage/settings_json.hpp"
#include "app/platform/unicode_text.hpp"
#include "common/exclusive_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace tv::app {

namespace {

using engine::RackError;

// Writes all bytes to a transient this writer created and closes it; 0 or the errno of the failure.
int write_all(int fd, std::string_view bytes) {
    // Held until the close: a transient whose lock can be taken has no writer left.
    ::flock(fd, LOCK_EX | LOCK_NB);
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return error;
        }
        written += static_cast<std::size_t>(n);
    }
    // On the disk before the rename, so that a power loss cannot leave an empty target.
    if (::fsync(fd) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (::close(fd) != 0 && errno != EINTR) return errno;
    return 0;
}

// Makes the rename itself durable. The target is already replaced, so a folder that
// cannot be synced (some file systems refuse) is no failure of the write.
void sync_folder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

bool all_digits(std::string_view text) {
    return !text.empty() && text.size() <= 20 &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The writer's pid of a transient name "<prefix>.<pid>.<serial>", with the prefix; none otherwise.
std::optional<std::pair<std::string_view, pid_t>> transient_owner(std::string_view name) {
    const std::size_t serial_dot = name.rfind('.');
    if (serial_dot == std::string_view::npos || !all_digits(name.substr(serial_dot + 1))) return std::nullopt;
    const std::size_t pid_dot = name.rfind('.', serial_dot - 1);
    if (pid_dot == std::string_view::npos || pid_dot == 0) return std::nullopt;
    const std::string_view pid_text = name.substr(pid_dot + 1, serial_dot - pid_dot - 1);
    if (!all_digits(pid_text) || pid_text.size() > 9) return std::nullopt;
    return std::pair{name.substr(0, pid_dot), static_cast<pid_t>(std::stol(std::string(pid_text)))};
}

bool same_prefix(std::string_view prefix, const void* wanted) {
    return prefix == *static_cast<const std::string*>(wanted);
}

}  // namespace

void remove_stale_transients(const std::filesystem::path& folder, bool (*ours)(std::string_view, const void*),
                             const void* context) {
    const int directory = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (directory < 0) return;
    DIR* listing = ::fdopendir(directory);
    if (listing == nullptr) {
        ::close(directory);
        return;
    }
    while (const dirent* entry = ::readdir(listing)) {
        const auto owner = transient_owner(entry->d_name);
        if (!owner || !ours(owner->first, context)) continue;
        // Its writer still runs, here or (as far as this process can see) elsewhere.
        if (owner->second <= 0 || owner->second == ::getpid()) continue;
        if (::kill(owner->second, 0) == 0 || errno != ESRCH) continue;
        const int fd = ::openat(directory, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat info {};
        // The lock also guards writers of another pid namespace (a sandboxed host), whose pids mean nothing here.
        if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(directory, entry->d_name, 0);
        }
        ::close(fd);
    }
    ::closedir(listing);
}

std::filesystem::path settings_path() { return data_root() / "settings.json"; }

std::filesystem::path rejected_settings_path() { return data_root() / "settings.rejected.json"; }

std::filesystem::path transient_path_prefix(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    path.replace_extension("writing");
    return path;
}

tv::Result<void, RackError> write_file_replacing(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path parent = target.parent_path();
    if (parent.empty()) parent = ".";
    if (auto created = create_folder_tree(parent); !created) return created;

    const std::string own_prefix = transient_path_prefix(target).filename().native();
    remove_stale_transients(parent, same_prefix, &own_prefix);
    // Several processes (the desktop program and plug-in instances) and threads may replace
    // the same file at once: each write creates a transient of its own, never through a
    // link or over a file someone planted at its name.
    auto transient = tv::create_transient_file(transient_path_prefix(target), "", 0666);
    if (!transient) {
        return tv::unexpected(storage_error("save", target, std::error_code(transient.error(), std::system_category())));
    }
    int error = write_all(transient->fd, bytes);
    if (error == 0 && ::rename(transient->path.c_str(), target.c_str()) != 0) error = errno;
    if (error != 0) {
        ::unlink(transient->path.c_str());
        return tv::unexpected(storage_error("save", target, std::error_code(error, std::system_category())));
    }
    sync_folder(parent);
    return {};
}

tv::Result<StoredSettings, RackError> load_settings() {
    const std::filesystem::path path = settings_path();
    auto bytes = read_whole_file(path, max_document_file_bytes);
    if (!bytes) {
        if (bytes.error() == ENOENT) return StoredSettings{};
        if (bytes.error() == EFBIG) return tv::unexpected(storage_error("read", path, document_too_large_text(path)));
        return tv::unexpected(storage_error("read", path, std::error_code(bytes.error(), std::system_category())));
    }
    if (!is_valid_utf8(*bytes)) {
        return tv::unexpected(storage_error("read", path, std::string("stream did not contain valid UTF-8")));
    }
    auto settings = read_settings_text(*bytes);
    if (!settings) {
        return tv::unexpected(storage_error("read", path, "the file is not valid settings JSON: " + settings.error()));
    }
    if (settings->schema_version != settings_schema_version) {
        return tv::unexpected(RackError{RackError::UnsupportedSettingsSchema{settings->schema_version,
                                                                             settings_schema_version}});
    }
    return std::move(settings).value();
}

tv::Result<void, RackError> save_settings(const StoredSettings& settings) {
    const std::filesystem::path root = data_root();
    if (auto created = create_folder_tree(root); !created) return created;
    const std::filesystem::path path = root / "settings.json";
    std::string text;
    try {
        text = write_settings_text(settings);
    } catch (const std::exception& e) {
        return tv::unexpected(storage_error("encode", path, std::string(e.what())));
    }
    return write_file_replacing(path, text);
}

tv::Result<std::filesystem::path, RackError> reject_settings_file() {
    const std::filesystem::path root = data_root();
    const std::filesystem::path from = root / "settings.json";
    std::filesystem::path to = root / "settings.rejected.json";
    if (::rename(from.c_str(), to.c_str()) != 0) {
        return tv::unexpected(storage_error("move", from, std::error_code(errno, std::system_category())));
    }
    return to;
}

std::string settings_unreadable_alert(const RackError& load_error, bool moved_aside) {
    return "Settings unreadable: " + engine::rack_error_message(load_error) +
           (moved_aside ? "; the old file is kept as settings.rejected.json" : "; this launch starts from defaults");
}

StartupSettings load_settings_for_startup() {
    auto loaded = load_settings();
    if (loaded) return StartupSettings{std::move(loaded).value(), std::nullopt};
    const bool moved = reject_settings_file().has_value();
    return StartupSettings{StoredSettings{}, settings_unreadable_alert(loaded.error(), moved)};
}

}  // namespace tv::app
