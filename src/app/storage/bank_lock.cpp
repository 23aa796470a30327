/*
 * Takes an exclusive flock on one file in the data root and keeps it as long as the BankLock
 * object owns the descriptor; a move passes the lock on and leaves -1 behind.
 */
#include "app/storage/bank_lock.hpp"

#include "app/storage/data_root.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace tv::app {

std::filesystem::path BankLock::lock_file_path() { return data_root() / ".bank.lock"; }

tv::Result<BankLock, engine::RackError> BankLock::acquire() {
    const std::filesystem::path path = lock_file_path();
    int fd;
    // A signal can interrupt this call, and the blocking flock below, with EINTR; both are then
    // repeated.
    do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return tv::unexpected(storage_error("open", path, std::error_code(errno, std::system_category())));
    int rc;
    do {
        rc = ::flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, because close may overwrite errno.
        const int error = errno;
        ::close(fd);
        return tv::unexpected(storage_error("lock", path, std::error_code(error, std::system_category())));
    }
    return BankLock(fd);
}

BankLock& BankLock::operator=(BankLock&& other) noexcept {
    if (this != &other) {
        // The lock held so far is released before the other is taken over.
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

// Closing the descriptor releases the lock.
BankLock::~BankLock() {
    if (fd_ >= 0) ::close(fd_);
}

}  // namespace tv::app
