/*
 * Turns widths and the language into layout decisions: which columns show, how wide a split pane
 * may be, and the menu titles.
 */
#include "ui/shell/shell_layout.hpp"

#include "kit/text/text_layout.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

CentralLayout central_layout(float width, bool hosted) {
    CentralLayout out;
    // At 950 points the standalone window gets the rail, but a hosted editor doesn't.
    out.wide = width >= (hosted ? wide_layout_width_hosted : wide_layout_width);
    out.show_side = !hosted || width >= side_column_width_hosted;
    return out;
}

float split_pane_width(const kit::SplitPane& split, float stored, float extent) {
    // The handle takes 8 points, or the whole extent if that is smaller, so the room passed to
    // limits never goes negative.
    const float thickness = std::min(extent, 8.0f);
    const kit::SplitLimits limits = split.limits(extent - thickness);
    return std::clamp(std::isfinite(stored) ? stored : split.default_size, limits.min, limits.max);
}

std::array<std::string_view, 4> menu_titles(bool chinese) {
    if (chinese) return {"音色", "编辑", "视图", "帮助"};
    return {"Rig", "Edit", "View", "Help"};
}

float menu_title_width(kit::Context& context, bool chinese) {
    const std::array<std::string_view, 4> titles = menu_titles(chinese);
    return kit::title_text_width(context, titles);
}

kit::Vec2 rack_page_size(kit::Vec2 pane) {
    // Margins come off both sides: a pane 600 wide leaves 576, and one 210 wide gets the 200
    // minimum.
    return {std::max(pane.x - 2.0f * rack_page_margin_x, rack_page_min_width),
            std::max(pane.y - 2.0f * rack_page_margin_y, rack_page_min_height)};
}

}  // namespace tv::ui
