#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tv::engine {

// Longest rig name, in Unicode scalar values.
inline constexpr std::size_t preset_name_max_chars = 96;
// Longest rig name, in UTF-8 bytes. A Linux file name holds 255 bytes and the
// name is the stem of its rig file, which is written through a transient file
// with the longer tail ".tvpreset.writing.<pid>.<serial>" (at most 46 bytes).
inline constexpr std::size_t preset_name_max_bytes = 200;
// The name of a rig whose typed name leaves nothing.
inline constexpr std::string_view untitled_preset_name = "Untitled";

// Letters and digits of any script, the space, "-", "." and "_".
bool is_preset_name_char(char32_t c);

// The file-safe form of a typed name (UTF-8): disallowed characters become "-",
// surrounding spaces go, at most 96 characters and 200 bytes stay (cut between
// grapheme clusters, so an accent stays with its letter), an empty result is "Untitled".
// Bytes that are not UTF-8 count as disallowed characters.
std::string normalize_preset_name(std::string_view name);

// A short explanation of what normalisation changed, or none when nothing changed.
std::optional<std::string> preset_name_problem(std::string_view name);

}  // namespace tv::engine
