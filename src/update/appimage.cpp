/*
 * Finds the AppImage this process runs from and later swaps a downloaded one into its place.
 * Locating it records the file's identity numbers, and replacing compares them with the file on
 * disk twice: under a lock before the work starts, and again just before the rename. The new
 * content goes into a temporary file in the same folder, where it is checked and synced first, so
 * a failure before the rename leaves the installed file's content as it was.
 */
#include "update/appimage.hpp"

#include "common/system_error.hpp"
#include "update/download.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace tv::update {

namespace {

namespace fs = std::filesystem;

// Device and inode tell whether it is the same file; size and modification time also catch a file
// rewritten in place.
bool same_identity(const struct stat& info, const AppImageInstallation& installation) {
    return static_cast<std::uint64_t>(info.st_dev) == installation.device &&
           static_cast<std::uint64_t>(info.st_ino) == installation.inode && info.st_size == installation.size &&
           info.st_mtim.tv_sec == installation.modified_seconds &&
           info.st_mtim.tv_nsec == installation.modified_nanoseconds;
}

// Must be called straight after the failed call, before anything else can change errno.
std::string errno_text() { return system_error_text(errno); }

// Copies from the current offset of the source, so the handle has to stand at the start for a full
// copy.
Result<void, std::string> copy_all(int from, int to) {
    std::vector<char> block(65536);
    while (true) {
        const ssize_t got = ::read(from, block.data(), block.size());
        if (got < 0) {
            if (errno == EINTR) continue;
            return tv::unexpected(errno_text());
        }
        if (got == 0) return {};
        const char* at = block.data();
        std::size_t left = static_cast<std::size_t>(got);
        while (left > 0) {
            // A write may take only part of the block: if 40000 of 65536 bytes go out, the loop
            // continues with the remaining 25536.
            const ssize_t put = ::write(to, at, left);
            if (put < 0) {
                if (errno == EINTR) continue;
                return tv::unexpected(errno_text());
            }
            at += put;
            left -= static_cast<std::size_t>(put);
        }
    }
}

// Checks for 0x7F "ELF" at the start and "AI" followed by 2 at byte 8; bytes 4 to 7 are not looked
// at.
bool is_type2_appimage_header(const std::array<unsigned char, 11>& header) {
    const bool elf = header[0] == 0x7F && header[1] == 0x45 && header[2] == 0x4C && header[3] == 0x46;
    return elf && header[8] == 0x41 && header[9] == 0x49 && header[10] == 0x02;
}

// The folder beside an AppImage is shared with other programs: a temporary file is taken for one of
// ours only when it starts as an AppImage does.
bool begins_as_appimage(int fd) {
    std::array<unsigned char, 11> header{};
    // pread leaves the handle's offset alone. A file shorter than 11 bytes gives a short count and
    // is not taken for ours.
    return ::pread(fd, header.data(), header.size(), 0) == static_cast<ssize_t>(header.size()) &&
           is_type2_appimage_header(header);
}

}  // namespace

Result<FileHandle, std::string> verify_appimage(const std::string& path) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link is refused here as not being a regular file.
    if (::lstat(path.c_str(), &info) != 0) return tv::unexpected(errno_text());
    if (!S_ISREG(info.st_mode)) return tv::unexpected(std::string(kNotRegularAppImageText));
    FileHandle file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) return tv::unexpected(errno_text());
    std::array<unsigned char, 11> header{};
    std::size_t have = 0;
    // One read may return fewer bytes than asked for, so it repeats until all 11 are there; end of
    // file before that is an error.
    while (have < header.size()) {
        const ssize_t got = ::read(file.get(), header.data() + have, header.size() - have);
        if (got < 0) {
            if (errno == EINTR) continue;
            return tv::unexpected(errno_text());
        }
        if (got == 0) return tv::unexpected(std::string("failed to fill whole buffer"));
        have += static_cast<std::size_t>(got);
    }
    if (!is_type2_appimage_header(header)) return tv::unexpected(std::string(kNotSupportedAppImageText));
    // Rewinds past the header just read, otherwise copy_all would miss the first 11 bytes.
    if (::lseek(file.get(), 0, SEEK_SET) != 0) return tv::unexpected(errno_text());
    return file;
}

std::optional<AppImageInstallation> locate_running_appimage() {
    const char* appimage = std::getenv("APPIMAGE");
    const char* appdir = std::getenv("APPDIR");
    if (appimage == nullptr || appdir == nullptr) return std::nullopt;
    std::error_code error;
    const fs::path root = fs::canonical(appdir, error);
    // With the root folder as APPDIR, any program in /usr/bin would pass the check below.
    if (error || root == root.root_path()) return std::nullopt;
    const fs::path executable = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const fs::path bin = root / "usr" / "bin";
    // Compares whole path components: the executable must lie under usr/bin of the mounted image,
    // so a sibling folder such as usr/bin2 does not match.
    auto [bin_end, exe_at] = std::mismatch(bin.begin(), bin.end(), executable.begin(), executable.end());
    if (bin_end != bin.end()) return std::nullopt;
    const std::string path(appimage);
    if (path.empty() || path.front() != '/') return std::nullopt;
    auto file = verify_appimage(path);
    if (!file) return std::nullopt;
    struct stat info {};
    // Taken from the open handle, so the recorded numbers belong to the very file whose header was
    // checked.
    if (::fstat(file->get(), &info) != 0) return std::nullopt;
    return AppImageInstallation{path,
                                static_cast<std::uint64_t>(info.st_dev),
                                static_cast<std::uint64_t>(info.st_ino),
                                info.st_size,
                                info.st_mtim.tv_sec,
                                info.st_mtim.tv_nsec};
}

Result<void, std::string> replace_appimage(const AppImageInstallation& installation, const std::string& staged_path,
                                           const Download& record) {
    auto installed = verify_appimage(installation.path);
    if (!installed) return tv::unexpected(installed.error());
    // The lock lives on the installed file's own handle, held until the end.
    if (::flock(installed->get(), LOCK_EX | LOCK_NB) != 0) return tv::unexpected(std::string(kReplacingBusyText));
    struct stat info {};
    if (::fstat(installed->get(), &info) != 0) return tv::unexpected(errno_text());
    if (!same_identity(info, installation)) return tv::unexpected(std::string(kInstallationChangedText));
    const mode_t mode = info.st_mode & 0777;
    const fs::path folder = fs::path(installation.path).parent_path();
    if (folder.empty()) return tv::unexpected(std::string(kInvalidAppImageLocationText));
    // Runs only with the lock held, so that it does not delete the temporary file of another
    // instance in the middle of its replacement.
    remove_stale_temp_files(folder, begins_as_appimage);
    auto staged = verify_appimage(staged_path);
    if (!staged) return tv::unexpected(staged.error());

    // Created beside the installed file because a rename cannot cross file systems.
    auto temp = TempFile::create(folder);
    if (!temp) return tv::unexpected(system_error_text(temp.error()));
    if (auto copied = copy_all(staged->get(), temp->fd()); !copied) return tv::unexpected(copied.error());
    // Checks the copy rather than the staged source, so what is matched against the record is what
    // gets installed.
    if (!staged_file_matches(temp->path(), record)) return tv::unexpected(std::string(kStagedAppImageFailedText));
    if (::fchmod(temp->fd(), mode) != 0) return tv::unexpected(errno_text());
    // The content must reach the disk before the rename, or a crash could leave the installed name
    // pointing at incomplete data.
    if (auto synced = temp->sync(); !synced) return tv::unexpected(system_error_text(synced.error()));
    // Looks the path up again, because the locked handle keeps referring to the old inode even
    // after someone renames another file over it.
    if (::lstat(installation.path.c_str(), &info) != 0) return tv::unexpected(errno_text());
    if (!same_identity(info, installation)) return tv::unexpected(std::string(kInstallationChangedText));
    if (auto renamed = temp->rename_to(installation.path); !renamed) {
        return tv::unexpected("failed to persist temporary file: " + system_error_text(renamed.error()));
    }
    // The rename is a change to the folder, so the folder itself is synced to make it survive a
    // crash.
    FileHandle directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (directory.get() < 0) return tv::unexpected(errno_text());
    if (::fsync(directory.get()) != 0) return tv::unexpected(errno_text());
    return {};
}

}  // namespace tv::update
