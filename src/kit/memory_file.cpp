/*
 * Reads and replaces the saved memory file through POSIX calls, reporting each failure as text.
 * Reading is bounded both by the reported size and by the bytes received. Writing goes to a
 * temporary file in a fixed order: write, flush, close, rename, then flush the folder. Up to the
 * rename, any failure removes the temporary file and leaves the old one in place.
 */
#include "kit/memory_file.hpp"

#include "common/exclusive_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

namespace tv::kit {

namespace {

std::string failure(std::string_view what, const std::filesystem::path& path, int error) {
    return std::string(what) + " " + path.string() + ": " + std::strerror(error);
}

// Sole owner of a descriptor: copying is disabled because two owners would close the same number
// twice. A negative value means that nothing is held.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    // Closes now and reports the close's own error (a delayed write error shows here).
    int close() {
        const int rc = ::close(fd_);
        // Cleared whatever the result, so the destructor cannot close the number again after it
        // has been reused.
        fd_ = -1;
        // EINTR counts as success because Linux has already released the descriptor at that point.
        return rc == 0 || errno == EINTR ? 0 : errno;
    }

private:
    int fd_;
};

int open_retrying(const char* path, int flags, mode_t mode = 0) {
    int fd;
    do {
        fd = ::open(path, flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

}  // namespace

tv::Result<std::string, std::string> read_saved_memory_file(const std::filesystem::path& path) {
    Fd fd(open_retrying(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.get() < 0) return tv::unexpected(failure("cannot open", path, errno));
    struct stat info {};
    // Inspects the open descriptor instead of the path, so the checks apply to the very file that
    // is read.
    if (::fstat(fd.get(), &info) != 0) return tv::unexpected(failure("cannot inspect", path, errno));
    if (!S_ISREG(info.st_mode)) return tv::unexpected(path.string() + " is not a regular file");
    // A file of exactly 1 MiB is accepted.
    if (static_cast<std::size_t>(info.st_size) > saved_memory_max_bytes) {
        return tv::unexpected(path.string() + " is larger than 1 MiB");
    }
    std::string bytes;
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tv::unexpected(failure("cannot read", path, errno));
        }
        if (n == 0) break;
        bytes.append(buffer, static_cast<std::size_t>(n));
        // The file may grow while it is read.
        if (bytes.size() > saved_memory_max_bytes) return tv::unexpected(path.string() + " is larger than 1 MiB");
    }
    return bytes;
}

tv::Result<void, std::string> write_saved_memory_file(const std::filesystem::path& path, std::string_view bytes) {
    std::filesystem::path folder = path.parent_path();
    // A bare file name has no parent path, but the folder is opened by name further down.
    if (folder.empty()) folder = ".";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return tv::unexpected(failure("cannot create", folder, ec.value()));

    // A name of this writer alone, so two writers never rename each other's half file; never
    // a link or a file someone planted at the name.
    auto created = tv::create_transient_file(path, ".tmp", 0644);
    if (!created) return tv::unexpected(failure("cannot create", path, created.error()));
    const std::filesystem::path temp = created->path;
    Fd fd(created->fd);
    // The error number arrives by value, so the unlink cannot overwrite it.
    const auto fail = [&](std::string_view what, int error) {
        ::unlink(temp.c_str());
        return tv::Result<void, std::string>(tv::unexpected(failure(what, what == "cannot replace" ? path : temp, error)));
    };

    std::size_t written = 0;
    // A write may accept only part of the bytes; the next one continues from there.
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("cannot write", errno);
        }
        written += static_cast<std::size_t>(n);
    }
    // Must come before the rename, or a crash could leave the final name pointing at incomplete
    // data.
    if (::fsync(fd.get()) != 0) return fail("cannot flush", errno);
    if (const int error = fd.close(); error != 0) return fail("cannot write", error);
    if (::rename(temp.c_str(), path.c_str()) != 0) return fail("cannot replace", errno);

    // Make the rename itself durable; a failure here leaves a complete file either way.
    Fd dir(open_retrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() >= 0) ::fsync(dir.get());
    return {};
}

}  // namespace tv::kit
