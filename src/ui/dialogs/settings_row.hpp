#pragma once

#include "kit/icons/kit_icon.hpp"

#include <functional>
#include <string_view>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

enum class SettingsRowForm : std::uint8_t { Adaptive, Stacked };

inline constexpr float settings_stacked_gap = 8.0f;

// One settings row: the title block (icon, title, description) and its control, beside
// it when the adaptive row is wide enough, else under it. The control runs once a frame.
void settings_row(kit::Ui& ui, kit::KitIcon icon, std::string_view title, std::string_view description,
                  const std::function<void(kit::Ui&)>& control, SettingsRowForm form);

}  // namespace tv::ui
