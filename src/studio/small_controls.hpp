#pragma once

// Small rack pieces: a drag grip, an icon button that can be shown disabled and the
// icon-and-label row of module lists.

#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/icons/kit_icon.hpp"

#include <optional>
#include <string_view>

namespace tv::studio {

inline constexpr float pick_row_height = 26.0f;
inline constexpr float pick_row_min_width = 120.0f;

// Six dots of radius 1 around the rectangle's centre (x ±2, y −4, 0, +4).
void paint_grip_dots(const kit::Painter& painter, kit::Rect rect, kit::Color color);

// The kit's icon button, faded and reported disabled when `enabled` is false.
kit::Response icon_button_enabled(kit::Ui& ui, bool enabled, const kit::IconButton& button, kit::Id id);

kit::Response module_pick_row(kit::Ui& ui, kit::Id id, kit::KitIcon icon, kit::Color icon_color, std::string_view label,
                              bool enabled, std::optional<std::string_view> tooltip);

}  // namespace tv::studio
