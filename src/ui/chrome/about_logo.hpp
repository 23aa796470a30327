#pragma once

#include "kit/input.hpp"
#include "kit/response.hpp"

#include <string_view>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr kit::Vec2 about_logo_size{30.0f, 26.0f};
inline constexpr float about_logo_box = 26.0f;
inline constexpr std::string_view about_logo_tooltip = "About Tessarvolind";

// The bars' line width for a logo box of that size.
float about_logo_bar_width(float box);
// The brand block's logo button, which opens the about dialog: five bars in a green box,
// a pointing hand and a tooltip while hovered.
kit::Response draw_about_logo(kit::Ui& panel);

}  // namespace tv::ui
