#pragma once

#include "common/result.hpp"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace tv::kit {

// Saved memory files larger than this are refused unread.
inline constexpr std::size_t saved_memory_max_bytes = 1024 * 1024;

// The file's bytes; an error text when it is missing, unreadable or over the limit.
tv::Result<std::string, std::string> read_saved_memory_file(const std::filesystem::path& path);

// Replaces the file so that it always holds either the old or the complete new bytes:
// a temporary file beside it is written, flushed to disk and renamed over it. Creates
// the folder when needed.
tv::Result<void, std::string> write_saved_memory_file(const std::filesystem::path& path, std::string_view bytes);

}  // namespace tv::kit
