/*
 * Reads a file to its end through the system calls, repeating an open or read that a signal
 * interrupted.
 */
#include "app/file_io.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace tv::app {

tv::Result<std::string, int> read_whole_file(const std::filesystem::path& path) {
    int fd;
    do {
        fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return tv::unexpected(errno);
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Saved first, since close may overwrite errno.
            const int error = errno;
            ::close(fd);
            return tv::unexpected(error);
        }
        // End of file; an empty file gives an empty string, not an error.
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return bytes;
}

}  // namespace tv::app
