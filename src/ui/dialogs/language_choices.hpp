#pragma once

#include "kit/fields/select_box.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tv::ui {

// Each interface language under its own name, by language index.
inline constexpr std::array<std::string_view, 10> language_labels{
    "English", "简体中文", "繁體中文", "日本語", "한국어", "Deutsch", "Français", "Español", "Português", "Русский"};

// The select-box options for the given language indexes, in that order; an index beyond
// the table is skipped.
std::vector<kit::SelectOption> language_choices(std::span<const std::uint8_t> indexes);

}  // namespace tv::ui
