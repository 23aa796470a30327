#pragma once

// The window's left panel: a Rigs / Modules switch over the rig browser or the module rail.

#include "app/actions/action.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/paint/painter.hpp"

#include <cstdint>

namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app
namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr float side_panel_inset = 20.0f;
// The panel sits in the middle of what it is given: the inset is shared by both sides.
inline constexpr float side_panel_margin = side_panel_inset / 2.0f;
inline constexpr float side_panel_min = 100.0f;
inline constexpr float side_panel_tab_gap = 8.0f;
inline constexpr kit::KitIcon side_panel_rigs_icon = kit::icons::bookmark;
inline constexpr kit::KitIcon side_panel_modules_icon = kit::icons::vertical_sliders;

// max(W − 20, 100) × max(H − 20, 100); a room that is not a finite number gives 100. The
// panel is drawn 10 points in from the left and top of its area.
kit::Vec2 side_panel_size(float width, float height);

// Changing the tab writes `modules_tab` directly; everything else goes out as actions.
void draw_side_panel(kit::Ui& ui, float width, float height, const app::AppView& view, app::UiState& state,
                     app::FrameActions& actions);

}  // namespace tv::ui
