#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tv::plugin {

// Zero-fills the destination and writes the UTF-8 text as UTF-16, never splitting
// a code point and always leaving a terminating zero (at most capacity - 1 units).
void copy_to_string128(std::string_view utf8, char16_t* destination, std::size_t capacity = 128);
// Zero-fills the destination and copies at most capacity - 1 bytes.
void copy_to_char8(std::string_view text, char* destination, std::size_t capacity);
// The zero-terminated UTF-16 text as UTF-8, reading at most max_units units; none
// when no terminator lies within them or the units are not valid UTF-16.
std::optional<std::string> utf16_to_utf8(const char16_t* text, std::size_t max_units);

}  // namespace tv::plugin
