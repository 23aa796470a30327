#pragma once

// The root shell's fixed layout values and the decisions it takes from the central
// area's width.

#include "kit/controls/split_pane.hpp"
#include "kit/ids.hpp"

#include <array>
#include <string_view>

namespace tv::kit {
class Context;
}

namespace tv::ui {

inline constexpr float wide_layout_width = 900.0f;
inline constexpr float wide_layout_width_hosted = 1020.0f;
inline constexpr float side_column_width_hosted = 760.0f;
inline constexpr float window_controls_width = 55.0f;
inline constexpr float title_row_height = 26.0f;

inline constexpr kit::Id left_split_id = kit::root_id("tessarvolind-left-split");
inline constexpr kit::Id right_split_id = kit::root_id("tessarvolind-right-split");
inline constexpr kit::Id right_rail_id = kit::root_id("right-studio-rail");
inline constexpr kit::Id title_drag_id = kit::root_id("zenvik-titlebar-drag");

inline constexpr float left_split_default = 236.0f;
inline constexpr float left_split_min = 186.0f;
inline constexpr float left_split_other_min = 420.0f;
inline constexpr float right_split_default = 240.0f;
inline constexpr float right_split_min = 194.0f;
inline constexpr float right_split_other_min = 320.0f;

inline constexpr float right_rail_margin_x = 12.0f;
inline constexpr float right_rail_margin_y = 10.0f;
inline constexpr float right_rail_min_content = 120.0f;
inline constexpr float rack_page_margin_x = 12.0f;
inline constexpr float rack_page_margin_y = 10.0f;
inline constexpr float rack_page_min_width = 200.0f;
inline constexpr float rack_page_min_height = 160.0f;

// The fixed pane on the left (the side panel) and on the right (the right rail).
inline constexpr kit::SplitPane left_split{0, left_split_default, left_split_min, left_split_other_min,
                                           kit::SplitSide::Left};
inline constexpr kit::SplitPane right_split{0, right_split_default, right_split_min, right_split_other_min,
                                            kit::SplitSide::Right};

struct CentralLayout {
    bool wide = false;       // the right rail beside the rack page
    bool show_side = false;  // the side panel's column on the left
};
CentralLayout central_layout(float width, bool hosted);

// The fixed pane's width in an area `extent` points long: the stored width (its default
// when not finite) within the split's limits for the room left after the handle.
float split_pane_width(const kit::SplitPane& split, float stored, float extent);

// The four menu titles in the interface language.
std::array<std::string_view, 4> menu_titles(bool chinese);
// 14 points per title, the titles' widths in the title font and 1 point between them.
float menu_title_width(kit::Context& context, bool chinese);

// The rack page's size inside its pane.
kit::Vec2 rack_page_size(kit::Vec2 pane);

}  // namespace tv::ui
