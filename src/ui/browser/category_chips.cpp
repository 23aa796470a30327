/*
 * Lays out the style chips in wrapping rows and turns a click into a new `chosen` category.
 * `draw_category_chips` fixes the order, decides where a row breaks and passes each chip its label
 * and state. The two single-chip functions share `chip` for space, painting and the accessibility
 * description, and differ only in what a click writes. `category_chip_width` serves both the wrap
 * test and the allocation, so the two must keep using the same measure.
 */
#include "ui/browser/category_chips.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/studio_color.hpp"
#include "ui/browser/rig_filter.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>

namespace tv::ui {

namespace {

// Only the painting depends on visibility. A chip outside the visible area still takes its space,
// describes itself and returns its response, so layout does not shift with scrolling.
kit::Response chip(kit::Ui& ui, kit::Id id, std::string_view label, bool selected) {
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Allocation a =
        kit::allocate(ui, id, {category_chip_width(label), category_chip_height}, kit::Sense::ClickAndFocus);
    if (a.visible) {
        const kit::Painter p = kit::Painter::current();
        const CategoryChipLook look = category_chip_look(theme, selected, a.response.hovered);
        const kit::CornerRadii radius = kit::CornerRadii::same(static_cast<std::uint8_t>(category_chip_radius));
        p.fill_rect(a.rect, radius, look.fill);
        p.stroke_rect(a.rect, radius, 1.0f, look.stroke, kit::StrokeKind::Inside);
        const kit::FontId font = kit::proportional_font(category_chip_text_size);
        const kit::Vec2 s = kit::measure_text(label, font);
        const kit::Vec2 c = a.rect.center();
        kit::paint_text(p, {c.x - s.x / 2.0f, c.y - s.y / 2.0f}, label, font, look.label, a.rect);
    }
    kit::emit_widget_info(ui.context(), a.response,
                          [&] { return kit::toggle_widget_info(kit::WidgetKind::Button, true, label, selected); });
    if (a.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
    return a.response;
}

// The id comes from the category number and not the label, so a chip keeps its identity when the
// language changes.
kit::Id chip_id(const kit::Ui& ui, std::uint8_t category) {
    return kit::id_with_index(kit::panel_id(ui).with("tv-rig-category"), category);
}

}  // namespace

// Selection wins over hover, so a chosen chip looks the same under the pointer. On a light theme
// its accent-coloured label is first adjusted for contrast with the surface; on a dark theme it is
// plain white.
CategoryChipLook category_chip_look(const kit::KitTheme& t, bool selected, bool hovered) {
    if (selected)
        return {studio::linear_multiply(t.accent, t.dark ? 0.24f : 0.16f), t.accent,
                t.dark ? kit::Color::white() : palette_ensure_contrast(t.accent, t.surface)};
    return {hovered ? t.subtle_fill : t.background, studio::linear_multiply(t.border, 0.75f), t.text_muted};
}

// A label 10 wide gives max(22, 28) = 28, and one 30 wide gives 42.
float category_chip_width(std::string_view label) {
    return std::max(kit::measure_text(label, kit::proportional_font(category_chip_text_size)).x + category_chip_padding,
                    category_chip_min_width);
}

// Works as a toggle: clicking category 2 while it is selected writes 6, which is All; otherwise it
// writes 2.
kit::Response draw_category_chip(kit::Ui& ui, std::string_view label, bool selected, std::uint8_t& chosen,
                                 std::uint8_t category) {
    const kit::Response r = chip(ui, chip_id(ui, category), label, selected);
    if (r.activated()) chosen = selected ? rig_category_all : category;
    return r;
}

kit::Response draw_all_category_chip(kit::Ui& ui, std::string_view label, bool selected, std::uint8_t& chosen) {
    const kit::Response r = chip(ui, chip_id(ui, rig_category_all), label, selected);
    if (r.activated()) chosen = rig_category_all;
    return r;
}

void draw_category_chips(kit::Ui& ui, std::uint8_t& chosen, bool chinese) {
    const kit::ItemSpacingScope spacing(ui, {category_chip_spacing, category_chip_spacing});
    // Taken before the first chip is placed, because each allocation moves the cursor.
    const float right = kit::cursor_position(ui).x + kit::available_width(ui);
    // Each chip reads the choice as it was when the row began, so one click changes it once.
    const std::uint8_t shown = chosen;
    float last_right = 0.0f;
    for (std::uint8_t i = 0; i <= rig_category_all; ++i) {
        // Puts All first although its number is the highest: positions 0, 1 and 6 become
        // categories 6, 0 and 5.
        const std::uint8_t category = i == 0 ? rig_category_all : static_cast<std::uint8_t>(i - 1);
        const std::string_view label = rig_category_label(chinese, category);
        // A chip stays on the line only if it fits whole. With `right` at 200 and a chip 40 wide,
        // a previous edge at 150 gives 193 and it stays; an edge at 160 gives 203 and it starts a
        // new row. The first chip has no neighbour to follow.
        if (i > 0 && last_right + category_chip_spacing + category_chip_width(label) <= right)
            kit::same_line(ui, category_chip_spacing);
        const kit::Response r = category == rig_category_all
                                    ? draw_all_category_chip(ui, label, shown == rig_category_all, chosen)
                                    : draw_category_chip(ui, label, shown == category, chosen, category);
        last_right = r.rect.max.x;
    }
}

}  // namespace tv::ui
