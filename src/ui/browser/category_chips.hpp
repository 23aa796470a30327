#pragma once

// The browser's style filter: "All" and one chip per factory style, wrapping.

#include "kit/paint/painter.hpp"
#include "kit/response.hpp"

#include <cstdint>
#include <string_view>

namespace tv::kit {
struct KitTheme;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr float category_chip_text_size = 9.5f;
inline constexpr float category_chip_padding = 12.0f;
inline constexpr float category_chip_min_width = 28.0f;
inline constexpr float category_chip_height = 19.0f;
inline constexpr float category_chip_radius = 9.0f;
inline constexpr float category_chip_spacing = 3.0f;

struct CategoryChipLook {
    kit::Color fill;
    kit::Color stroke;
    kit::Color label;
};
CategoryChipLook category_chip_look(const kit::KitTheme& theme, bool selected, bool hovered);
// max(label width + 12, 28) at 9.5 points.
float category_chip_width(std::string_view label);

// A style chip: a click chooses its category, or All when it was the chosen one.
kit::Response draw_category_chip(kit::Ui& ui, std::string_view label, bool selected, std::uint8_t& chosen,
                                 std::uint8_t category);
// The All chip: a click chooses All.
kit::Response draw_all_category_chip(kit::Ui& ui, std::string_view label, bool selected, std::uint8_t& chosen);
// The row: All, then the styles 0..5.
void draw_category_chips(kit::Ui& ui, std::uint8_t& chosen, bool chinese);

}  // namespace tv::ui
