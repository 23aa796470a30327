#pragma once

#include "kit/input.hpp"
#include "kit/paint/color.hpp"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tv::kit {

class Ui;

// How a bar's own headings look, carried by the region the bar is drawn in. Without one
// the headings keep the kit's look.
struct MenuBarLook {
    Color rest_fill = Color::transparent();
    Color hover_fill;
    Color open_fill;
    std::uint8_t radius = 6;
    Vec2 padding{8.0f, 4.0f};
    float spacing = 2.0f;  // between headings
    float height = 24.0f;  // least heading height
};

inline constexpr std::string_view menu_bar_look_tag = "zelko-menu-bar-look";

// The look of the nearest region that carries one.
std::optional<MenuBarLook> menu_bar_look(const Ui& ui);
// The heading's fill for its state.
Color menu_bar_heading_fill(const MenuBarLook& look, bool hovered, bool open);

}  // namespace tv::kit
