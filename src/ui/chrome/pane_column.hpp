#pragma once

#include <functional>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

// The rounded surface of the window's left pane, holding the side panel.

inline constexpr float pane_column_min = 120.0f;
inline constexpr float pane_column_radius = 10.0f;

// Draws the side panel through `side_panel` with the pane's outer width and height.
using SidePanelDrawer = std::function<void(kit::Ui&, float width, float height)>;
void layout_pane_column(kit::Ui& ui, const SidePanelDrawer& side_panel);

}  // namespace tv::ui
