#pragma once

// The side panel's Rigs tab: a search field, the style chips and the rig list.

#include "app/actions/action.hpp"
#include "kit/ids.hpp"

namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app
namespace tv::kit {
class Ui;
}

namespace tv::ui {

inline constexpr float rig_filter_min_width = 64.0f;
inline constexpr float rig_browser_gap = 6.0f;
inline constexpr float rig_list_min_height = 100.0f;

// The search field's text editor in this region (it holds the keyboard focus while typing).
kit::Id rig_filter_editor_id(const kit::Ui& ui);

// Writes `rig_filter_text`, `rig_category` and, while the search field has the keyboard,
// `text_focus`; loading and deleting go out as actions.
void draw_rig_browser(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions);

}  // namespace tv::ui
