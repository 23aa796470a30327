#pragma once

// The title bar's row: the brand block, the menu bar and (on the desktop) the window
// controls; and the bar's background, which moves and maximizes the window.

#include "kit/chrome/window_chrome.hpp"

#include <functional>

namespace tv::kit {
class Ui;
}
namespace tv::app {
struct AppView;
struct UiState;
struct FrameActions;
}  // namespace tv::app

namespace tv::ui {

inline constexpr kit::WindowControlLabels window_control_labels{"Close", "Minimize", "Maximize", "Restore"};

struct TitleBarClicks {
    bool about = false;
    bool close = false;
};

// The menu bar inside the row's remaining width.
using MenuBarDrawer = std::function<void(kit::Ui& row, const app::AppView&, app::UiState&, app::FrameActions&)>;

// The row's width: what the bar leaves minus the controls' 55 points and one spacing, never negative.
float title_row_width(float available, float spacing);

void draw_title_bar_content(kit::Ui& row, TitleBarClicks& clicks, const app::AppView& view, app::UiState& state,
                            app::FrameActions& actions, float menu_width, bool show_controls, bool maximized,
                            const kit::WindowControlLabels& labels, const MenuBarDrawer& menu_bar);

// Lays `content` out in the bar, then senses the bar's free background: a double click
// toggles maximized, a primary drag moves the window (or calls `drag` when given). Without
// `allow_drag` the background senses hover only.
void title_bar_drag_area(kit::Ui& bar, bool allow_drag, bool maximized, const std::function<void()>& drag,
                         const std::function<void(kit::Ui&)>& content);

}  // namespace tv::ui
