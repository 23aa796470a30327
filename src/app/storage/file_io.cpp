/*
 * Reads a regular file whole into memory under a size limit; type and size are taken from the open
 * descriptor, so they belong to the very file that is read.
 */
#include "app/storage/file_io.hpp"

#include "app/platform/unicode_text.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tv::app {

tv::Result<std::string, int> read_whole_file(const std::filesystem::path& path, std::size_t max_bytes) {
    int fd;
    do {
        // Non-blocking: a FIFO named like a rig must not hang the caller in open().
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return tv::unexpected(errno);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // A folder can be opened for reading without an error, so it is told apart here.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return tv::unexpected(error);
    }
    // Refused before a byte is read; a file of exactly max_bytes passes.
    if (static_cast<std::uintmax_t>(info.st_size) > max_bytes) {
        ::close(fd);
        return tv::unexpected(EFBIG);
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal that came before data is no fault, so the read is repeated.
            if (errno == EINTR) continue;
            const int error = errno;
            ::close(fd);
            return tv::unexpected(error);
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > max_bytes) {  // grew since it was measured
            ::close(fd);
            return tv::unexpected(EFBIG);
        }
    }
    ::close(fd);
    return bytes;
}

std::string document_too_large_text(const std::filesystem::path& path) {
    // The shift by 20 turns bytes into MiB: 4194304 gives 4.
    return "`" + path_display_text(path) + "` is larger than " + std::to_string(max_document_file_bytes >> 20) +
           " MiB, the most a rig or settings file may hold";
}

}  // namespace tv::app
