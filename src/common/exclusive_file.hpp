#pragma once

#include "common/result.hpp"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

namespace tv {

// A file this process has just created: nothing was at its name before.
struct ExclusiveFile {
    int fd = -1;  // open for writing, close-on-exec; the caller closes it
    std::filesystem::path path;
};

// The candidate name for attempt 0, 1, 2, ...
using CandidateName = std::function<std::filesystem::path(std::uint64_t attempt)>;

// Creates a new file at the first candidate name that nothing holds (O_CREAT | O_EXCL |
// O_NOFOLLOW): a file, folder or symbolic link planted at a name is skipped, never written
// through, truncated or replaced. The error is the errno of the first failure other than a
// taken name, or EEXIST when all `attempts` names were taken. `extra_flags` may add O_RDWR.
tv::Result<ExclusiveFile, int> create_exclusive_file(const CandidateName& name_for, mode_t mode,
                                                     std::uint64_t attempts = 1024, int extra_flags = 0);

// The same for a folder (created with mkdir, which never follows a link or reuses a name).
tv::Result<std::filesystem::path, int> create_exclusive_folder(const CandidateName& name_for, mode_t mode,
                                                               std::uint64_t attempts = 1024);

// A writer's transient file "<prefix>.<pid>.<serial><suffix>". Serials come from one counter
// of the process, so two writers never share a name; a taken name takes the next serial.
tv::Result<ExclusiveFile, int> create_transient_file(const std::filesystem::path& prefix, std::string_view suffix,
                                                     mode_t mode);

// The serial the next transient name tries first.
std::uint64_t next_transient_serial();

}  // namespace tv
