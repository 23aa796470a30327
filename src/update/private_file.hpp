#pragma once

#include "common/result.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace tv::update {

// An open descriptor closed when it goes out of scope. Every descriptor is close-on-exec, so a
// started child never keeps a lock alive.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();

    int get() const { return fd_; }
    int release();

private:
    int fd_ = -1;
};

// Opens (creating when missing, 0666 less the umask, never truncating) a lock file; errors are system texts.
Result<FileHandle, std::string> open_lock_file(const std::filesystem::path& path);

// A new private file ".tmp" + six random letters or digits in the folder, created exclusively with 0600;
// deleted again when dropped unless `keep` was called (after a rename into place). Its writer holds an
// advisory lock on it while the file is open, so a file left by a killed writer can be told apart.
class TempFile {
public:
    static Result<TempFile, int> create(const std::filesystem::path& folder);

    TempFile(TempFile&&) noexcept = default;
    TempFile& operator=(TempFile&&) noexcept = default;
    ~TempFile();

    int fd() const { return handle_.get(); }
    const std::filesystem::path& path() const { return path_; }

    // Writes all bytes; the errno on failure.
    Result<void, int> write_all(std::string_view bytes);
    Result<void, int> sync();
    // Renames over target; on success the file is no longer deleted. The errno on failure.
    Result<void, int> rename_to(const std::filesystem::path& target);

private:
    TempFile(FileHandle handle, std::filesystem::path path) : handle_(std::move(handle)), path_(std::move(path)) {}
    FileHandle handle_;
    std::filesystem::path path_;
    bool kept_ = false;
};

// Deletes the temporary files of writers that died: names of TempFile's pattern, regular files of this
// user that no one holds the lock of, and that `also` accepts (given the open file) when it is set.
// Call it holding the lock that serialises the folder's writers. Ignores every failure.
void remove_stale_temp_files(const std::filesystem::path& folder, bool (*also)(int fd) = nullptr);

// The folder and its missing parents (0777 less the umask); an existing folder is fine. A system text on failure.
Result<void, std::string> create_folders(const std::filesystem::path& folder);

}  // namespace tv::update
