#pragma once

#include "common/result.hpp"

#include <filesystem>
#include <string>

namespace tv::app {

// A whole file's bytes, or the errno of the failed open or read.
tv::Result<std::string, int> read_whole_file(const std::filesystem::path& path);

}  // namespace tv::app
