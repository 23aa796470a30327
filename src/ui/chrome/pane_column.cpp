/*
 * Fills the space left in the given region with a rounded surface and lets the caller's function
 * draw inside it.
 */
#include "ui/chrome/pane_column.hpp"

#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <algorithm>

namespace tv::ui {

void layout_pane_column(kit::Ui& ui, const SidePanelDrawer& side_panel) {
    // Measured before the frame opens; 90 available still reports 120, so the drawer can be given
    // more than there is.
    const float w = std::max(kit::available_width(ui), pane_column_min);
    const float h = std::max(kit::available_height(ui), pane_column_min);
    const auto r = static_cast<std::uint8_t>(pane_column_radius);
    const kit::PanelFrame frame{kit::current_theme(ui).surface, 0.0f, 0.0f, 0.0f, 0.0f, kit::CornerRadii::same(r)};
    kit::framed_region_show(ui, frame, [&](kit::Ui& inner) {
        // Calling an empty std::function would throw.
        if (side_panel) side_panel(inner, w, h);
    });
}

}  // namespace tv::ui
