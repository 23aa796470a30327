/*
 * Lays out the title bar's row and makes its free background a handle for the window. The brand
 * and the optional menus are drawn under a right edge that stops short of the window controls,
 * which are then placed from the row's saved origin. Clicks are reported by setting flags in the
 * caller's struct; nothing here clears them. The drag area runs the content callback first and
 * senses the whole bar afterwards.
 */
#include "ui/shell/title_bar_content.hpp"

#include "app/state/app_frames.hpp"
#include "kit/chrome/window_host.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "ui/chrome/title_bar.hpp"
#include "ui/chrome/title_brand.hpp"
#include "ui/shell/shell_layout.hpp"

#include <algorithm>

namespace tv::ui {

float title_row_width(float available, float spacing) {
    // With 400 available and a spacing of 8 this gives 400 - 55 - 8 = 337; a bar of 60 gives 0.
    return std::max(available - window_controls_width - spacing, 0.0f);
}

void draw_title_bar_content(kit::Ui& row, TitleBarClicks& clicks, const app::AppView& view, app::UiState& state,
                            app::FrameActions& actions, float menu_width, bool show_controls, bool maximized,
                            const kit::WindowControlLabels& labels, const MenuBarDrawer& menu_bar) {
    const float spacing = kit::item_spacing(row).x;
    const kit::Vec2 origin = kit::cursor_position(row);
    const float full = kit::available_width(row);
    const float width = title_row_width(full, spacing);
    {
        const kit::RegionRightEdge edge(origin.x + width);
        if (draw_title_brand(row, view.rig.name, view.rig.unsaved, menu_width)) clicks.about = true;
        if (menu_bar) {
            kit::same_line(row, spacing);
            with_scoped_style(row, [&](kit::Ui& bar) { menu_bar(bar, view, state, actions); });
        }
    }
    if (!show_controls) return;
    // Measured from the saved origin and the full width, since the brand and menus have moved the
    // cursor by now.
    kit::set_cursor_position(row, {origin.x + full - window_controls_width, origin.y});
    const kit::ChromeColors colors = kit::viewport_window_state(row.context());
    if (kit::window_controls_show(row, colors, maximized, row.context().window_focused(), labels)) clicks.close = true;
}

void title_bar_drag_area(kit::Ui& bar, bool allow_drag, bool maximized, const std::function<void()>& drag,
                         const std::function<void(kit::Ui&)>& content) {
    // The whole bar, margins included: the region's clip is the bar's rectangle.
    const kit::Rect rect = kit::region_clip_rect(bar);
    if (content) content(bar);
    // Sensed after the content, so the brand, menus and controls keep the pointer.
    const kit::Allocation area =
        kit::sense_rect(bar, title_drag_id, rect, allow_drag ? kit::Sense::Click : kit::Sense::Hover);
    if (!allow_drag) return;
    kit::WindowHost* host = kit::window_host(bar.context());
    // Handled before the drag, and returns, so one frame cannot both toggle maximized and start a
    // move.
    if (area.response.double_clicked) {
        if (host != nullptr) host->set_maximized(!maximized);
        return;
    }
    if (area.drag_started) {
        if (drag) drag();
        else if (host != nullptr) host->begin_move();
    }
}

}  // namespace tv::ui
