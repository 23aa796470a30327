/*
 * Gives three panes their size and runs the caller's content in them. Each size is the room less a
 * fixed inset, raised to a floor, so a pane can be larger than a very small room. The rail nests a
 * scroll region in a sized one, the page uses a sized region alone, and the effects list is a
 * scroll region whose width is set through a right edge. An empty content callback is skipped.
 */
#include "ui/side/scroll_containers.hpp"

#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

float share(float room, float inset, float minimum) {
    // Infinity and NaN both take the floor: an infinite room would otherwise give an infinite
    // pane, and std::max would pass a NaN through. For the rail's width, 324 gives 300 and 110
    // gives 100.
    return std::max(std::isfinite(room) ? room - inset : minimum, minimum);
}

}  // namespace

kit::Vec2 right_rail_size(float width, float height) {
    return {share(width, right_rail_inset_x, right_rail_min), share(height, right_rail_inset_y, right_rail_min)};
}

kit::Vec2 rack_page_pane_size(float width, float height) {
    return {share(width, rack_page_inset_x, rack_page_min_width),
            share(height, rack_page_inset_y, rack_page_min_height)};
}

float add_fx_scroll_width(float width) { return share(width, add_fx_inset_x, add_fx_min_width); }

void draw_right_rail(kit::Ui& ui, float width, float height, const PaneContent& content) {
    const kit::Id panel = kit::panel_id(ui);
    const kit::Vec2 size = right_rail_size(width, height);
    kit::sized_region_show(ui, panel.with("right-rail"), size, [&](kit::Ui& region) {
        kit::scroll_region_show(region, panel.with("right-studio-rail"), size.y, [&](kit::Ui& inner) {
            if (content) content(inner);
        });
    });
}

void draw_rack_page_pane(kit::Ui& ui, float width, float height, const PaneContent& content) {
    kit::sized_region_show(ui, kit::panel_id(ui).with("rack-page-pane"), rack_page_pane_size(width, height),
                           [&](kit::Ui& region) {
                               if (content) content(region);
                           });
}

void draw_add_fx_scroll(kit::Ui& ui, float width, const PaneContent& content) {
    const float w = add_fx_scroll_width(width);
    const kit::RegionRightEdge edge(kit::cursor_position(ui).x + w);
    kit::scroll_region_show(ui, kit::panel_id(ui).with("tv-add-fx-scroll"), add_fx_max_height, [&](kit::Ui& inner) {
        const kit::ItemSpacingScope spacing(inner, {kit::item_spacing(inner).x, add_fx_row_spacing});
        const float top = kit::cursor_position(inner).y;
        if (content) content(inner);
        // A short list still gets a 64-point area (the width is never below 80).
        kit::add_space(inner, add_fx_min_extent - (kit::cursor_position(inner).y - top));
    });
}

}  // namespace tv::ui
