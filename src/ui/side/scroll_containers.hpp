#pragma once

// The sized hosts of the right rail, the rack page and the Add FX list: each takes a
// fixed share of the room it is given and runs the caller's content inside.

#include "kit/paint/painter.hpp"

#include <functional>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

using PaneContent = std::function<void(kit::Ui&)>;

inline constexpr float right_rail_inset_x = 24.0f;
inline constexpr float right_rail_inset_y = 20.0f;
inline constexpr float right_rail_min = 100.0f;
inline constexpr float rack_page_inset_x = 24.0f;
inline constexpr float rack_page_inset_y = 20.0f;
inline constexpr float rack_page_min_width = 200.0f;
inline constexpr float rack_page_min_height = 160.0f;
inline constexpr float add_fx_inset_x = 24.0f;
inline constexpr float add_fx_min_width = 80.0f;
inline constexpr float add_fx_row_spacing = 2.0f;
inline constexpr float add_fx_max_height = 340.0f;
inline constexpr float add_fx_min_extent = 64.0f;

// The sizes taken of a room W × H; a room that is not a finite number gives the floor.
kit::Vec2 right_rail_size(float width, float height);
kit::Vec2 rack_page_pane_size(float width, float height);
float add_fx_scroll_width(float width);

// The right rail: a vertical scroll area ("right-studio-rail") holding `content`.
void draw_right_rail(kit::Ui& ui, float width, float height, const PaneContent& content);
// The rack page's pane, no scrolling of its own.
void draw_rack_page_pane(kit::Ui& ui, float width, float height, const PaneContent& content);
// The Add FX list's scroll area ("tv-add-fx-scroll"): at most 340 high, at least 64 × 64,
// rows 2 apart.
void draw_add_fx_scroll(kit::Ui& ui, float width, const PaneContent& content);

}  // namespace tv::ui
