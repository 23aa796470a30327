#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv::app {

inline constexpr std::string_view product_display_name = "Tessarvolind";

// Empty for an empty text, the text itself when `marked` is off, else "• " and the text.
std::string label_with_marker(std::string_view text, bool marked);

// "{name} — Tessarvolind", the name marked "• " while it has unsaved edits; the bare
// product name for an empty rig name.
std::string window_title(std::string_view rig_name, bool unsaved);

// True for an interface language whose code begins with "zh"; none counts as English.
bool uses_chinese_text(const std::optional<std::string>& language_code);

}  // namespace tv::app
