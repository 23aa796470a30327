#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace tv::app {

inline constexpr std::string_view product_display_name = "Tessarvolind";

// "{name} — Tessarvolind", the name marked "• " while it has unsaved edits; the bare
// product name for an empty rig name.
std::string window_title(std::string_view rig_name, bool unsaved);

// True for an interface language whose code begins with "zh"; none counts as English.
bool uses_chinese_text(const std::optional<std::string>& language_code);

}  // namespace tv::app
