#pragma once

#include "kit/paint/color.hpp"
#include "kit/theme/theme.hpp"

#include <functional>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr float panel_card_margin_x = 14.0f;
inline constexpr float panel_card_margin_y = 11.0f;
inline constexpr float panel_card_radius = 10.0f;

struct PanelCardColors {
    kit::Color fill;
    kit::Color stroke;
};
// Light: the surface, outlined in the border at 0.92. Dark: the surface mixed 28 % toward
// the background, outlined in the border at 0.8.
PanelCardColors panel_card_colors(const kit::KitTheme& theme);

// The app's card across the available width, the content inside its margins.
void panel_card_frame(kit::Ui& ui, const std::function<void(kit::Ui&)>& content);

}  // namespace tv::ui
