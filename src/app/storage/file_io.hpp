#pragma once

#include "common/result.hpp"

#include <cstddef>
#include <filesystem>
#include <limits>
#include <string>

namespace tv::app {

// Rig and settings files hold a few KiB; a larger one is refused before it is
// parsed, so that a hostile file cannot make the parser take hundreds of MiB.
inline constexpr std::size_t max_document_file_bytes = std::size_t{4} << 20;

// A whole file's bytes, or the errno of the failed open or read; EFBIG, without
// reading on, once the file holds more than `max_bytes`; EISDIR or EINVAL, without
// waiting, for anything but a regular file (a FIFO would block for ever).
tv::Result<std::string, int> read_whole_file(const std::filesystem::path& path,
                                             std::size_t max_bytes = std::numeric_limits<std::size_t>::max());

// The text of a rig or settings file refused for its size.
std::string document_too_large_text(const std::filesystem::path& path);

}  // namespace tv::app
