/*
 * Creates files and folders only at names that nothing holds, leaving the existence check to the
 * kernel so that no other process can slip in between check and creation. A taken name leads to
 * the next candidate, while other failures end the search with their errno. Transient files go
 * through the same search, with names built from the process id and a shared counter.
 */
#include "common/exclusive_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <string>

namespace tv {

namespace {

std::atomic<std::uint64_t> transient_serial{1};

}  // namespace

tv::Result<ExclusiveFile, int> create_exclusive_file(const CandidateName& name_for, mode_t mode,
                                                     std::uint64_t attempts, int extra_flags) {
    // Access modes other than O_RDWR become write-only, so the default of 0, which is O_RDONLY,
    // still opens for writing.
    const int access = (extra_flags & O_ACCMODE) == O_RDWR ? O_RDWR : O_WRONLY;
    const int flags = access | (extra_flags & ~O_ACCMODE) | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    for (std::uint64_t attempt = 0; attempt < attempts; ++attempt) {
        std::filesystem::path path = name_for(attempt);
        int fd;
        // An open interrupted by a signal is repeated on the same name without using up an
        // attempt.
        do {
            fd = ::open(path.c_str(), flags, mode);
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) return ExclusiveFile{fd, std::move(path)};
        // A link at the name gives EEXIST with O_EXCL (ELOOP on some systems with O_NOFOLLOW).
        if (errno != EEXIST && errno != ELOOP) return tv::unexpected(errno);
    }
    // Also the result when `attempts` is 0, as no name is tried then.
    return tv::unexpected(EEXIST);
}

tv::Result<std::filesystem::path, int> create_exclusive_folder(const CandidateName& name_for, mode_t mode,
                                                               std::uint64_t attempts) {
    for (std::uint64_t attempt = 0; attempt < attempts; ++attempt) {
        std::filesystem::path path = name_for(attempt);
        if (::mkdir(path.c_str(), mode) == 0) return path;
        if (errno != EEXIST) return tv::unexpected(errno);
    }
    return tv::unexpected(EEXIST);
}

tv::Result<ExclusiveFile, int> create_transient_file(const std::filesystem::path& prefix, std::string_view suffix,
                                                     mode_t mode) {
    const std::string pid = "." + std::to_string(::getpid()) + ".";
    return create_exclusive_file(
        [&](std::uint64_t) {
            // The attempt number is ignored because each call draws a fresh serial: prefix "a/b",
            // pid 42, serial 7 and suffix ".tmp" give "a/b.42.7.tmp".
            std::filesystem::path path = prefix;
            path += pid + std::to_string(transient_serial.fetch_add(1)) + std::string(suffix);
            return path;
        },
        mode);
}

// Only peeks: another thread may take this serial before the caller acts on it.
std::uint64_t next_transient_serial() { return transient_serial.load(); }

}  // namespace tv
