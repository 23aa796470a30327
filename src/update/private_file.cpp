/*
 * Supplies owned descriptors, lock files and temporary files for replacing a file in one step. A
 * writer calls create, write_all, sync and rename_to in that order; dropping the object before the
 * rename succeeds removes the file. The lock taken in create lasts as long as the descriptor, and
 * remove_stale_temp_files uses it to tell a running writer from a dead one. TempFile reports errno
 * values, while open_lock_file and create_folders report texts.
 */
#include "update/private_file.hpp"

#include "common/system_error.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <random>
#include <string_view>

namespace tv::update {

namespace {

constexpr std::string_view kTempPrefix = ".tmp";
constexpr std::size_t kTempRandomLength = 6;

// ".tmpa1B2c3" matches; ".tmpa1B2c" is too short and ".tmpa1B2c-" has a wrong character. The cast
// matters because isalnum is undefined for negative char values.
bool is_temp_file_name(std::string_view name) {
    if (name.size() != kTempPrefix.size() + kTempRandomLength || name.substr(0, kTempPrefix.size()) != kTempPrefix) {
        return false;
    }
    for (const char c : name.substr(kTempPrefix.size())) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    // Without this test a self-move would close the descriptor and then keep its number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

FileHandle::~FileHandle() {
    if (fd_ >= 0) ::close(fd_);
}

// Hands ownership to the caller; this object then holds -1 and closes nothing.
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
    // The array has 62 characters plus the terminating zero, so sizeof is 63 and the highest index
    // picked is 61, the '9'.
    std::uniform_int_distribution<int> pick(0, static_cast<int>(sizeof kAlphabet) - 2);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string name(kTempPrefix);
        for (std::size_t i = 0; i < kTempRandomLength; ++i) name += kAlphabet[pick(generator)];
        std::filesystem::path path = folder / name;
        // O_EXCL makes an existing name fail with EEXIST, which leads to another random name, up
        // to 64 tries; other errors end the loop at once.
        const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            // Held until the file is closed; only a file whose writer is gone can be locked by another.
            ::flock(fd, LOCK_EX | LOCK_NB);
            return TempFile(FileHandle(fd), std::move(path));
        }
        if (errno != EEXIST) return tv::unexpected(errno);
    }
    return tv::unexpected(EEXIST);
}

TempFile::~TempFile() {
    // A moved-from object has handle -1 and so leaves the file to its new owner. The unlink runs
    // before handle_ closes, thus while the lock is still held.
    if (!kept_ && !path_.empty() && handle_.get() >= 0) ::unlink(path_.c_str());
}

Result<void, int> TempFile::write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(handle_.get(), bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return tv::unexpected(errno);
        }
        // A write may take fewer bytes than offered, so the rest is offered again.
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

void remove_stale_temp_files(const std::filesystem::path& folder, bool (*also)(int fd)) {
    FileHandle directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return;
    // closedir closes the descriptor it was given, so the listing gets a duplicate and `directory`
    // remains owned by its handle.
    DIR* listing = ::fdopendir(::dup(directory.get()));
    if (listing == nullptr) return;
    while (const dirent* entry = ::readdir(listing)) {
        if (!is_temp_file_name(entry->d_name)) continue;
        struct stat named {};
        if (::fstatat(directory.get(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(named.st_mode) || named.st_uid != ::geteuid()) continue;
        // The name may point to something else since the check above: O_NOFOLLOW refuses a
        // symbolic link, and O_NONBLOCK keeps the open from hanging on a pipe.
        FileHandle file(::openat(directory.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat opened {};
        if (file.get() < 0 || ::fstat(file.get(), &opened) != 0) continue;
        // Device and inode must match, so that the file now open is the one whose type and owner
        // were checked.
        if (opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) continue;
        if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) continue;  // its writer still runs
        if (also != nullptr && !also(file.get())) continue;
        ::unlinkat(directory.get(), entry->d_name, 0);
    }
    ::closedir(listing);
}

Result<void, std::string> create_folders(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return tv::unexpected(system_error_text(error.value()));
    return {};
}

}  // namespace tv::update
