#include "update/private_file.hpp"

#include "common/system_error.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <random>

namespace tv::update {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

int FileHandle::release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

Result<FileHandle, std::string> open_lock_file(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return tv::unexpected(system_error_text(errno));
    return FileHandle(fd);
}

Result<TempFile, int> TempFile::create(const std::filesystem::path& folder) {
    static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name = ".tmp";
        for (int i = 0; i < 6; ++i) name += kAlphabet[pick(generator)];
        std::filesystem::path path = folder / name;
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) return TempFile(FileHandle(fd), std::move(path));
        if (errno != EEXIST) return tv::unexpected(errno);
    }
    return tv::unexpected(EEXIST);
}

TempFile::~TempFile() {
    if (!kept_ && !path_.empty() && handle_.get() >= 0) ::unlink(path_.c_str());
}

Result<void, int> TempFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(handle_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return tv::unexpected(errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return {};
}

Result<void, int> TempFile::sync() {
    if (::fsync(handle_.get()) != 0) return tv::unexpected(errno);
    return {};
}

Result<void, int> TempFile::rename_to(const std::filesystem::path& target) {
    if (::rename(path_.c_str(), target.c_str()) != 0) return tv::unexpected(errno);
    kept_ = true;
    return {};
}

Result<void, std::string> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return tv::unexpected(system_error_text(error.value()));
    return {};
}

}  // namespace tv::update
