#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace tv::app {

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The bytes as UTF-8 text; each ill-formed sequence becomes U+FFFD.
std::string lossy_utf8(std::string_view bytes);

// A path as text for messages and comparisons (bytes that are not UTF-8 become U+FFFD).
std::string path_display_text(const std::filesystem::path& path);

// The full Unicode lower-case form of a UTF-8 text.
std::string unicode_lower(std::string_view text);

// The text without Unicode white space at either end.
std::string_view trim_unicode_space(std::string_view text);

}  // namespace tv::app
