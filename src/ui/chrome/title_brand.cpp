/*
 * Draws the logo, the product name and, where there is room, a dot followed by the rig's name and
 * its unsaved mark. The items are laid out from left to right, and the width left after the
 * product name decides whether the name appears and how far it is shortened. brand_name makes that
 * decision without drawing, and draw_title_brand paints its result.
 */
#include "ui/chrome/title_brand.hpp"

#include "app/platform/window_title.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fonts/font_types.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/paint/painter.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/chrome/title_bar.hpp"
#include "ui/chrome/about_logo.hpp"

#include <algorithm>

namespace tv::ui {

namespace {

kit::FontId brand_font() { return kit::proportional_font(brand_text_size); }

}  // namespace

BrandName brand_name(std::string_view rig_name, bool unsaved, float room, float spacing) {
    BrandName out;
    // Written as a negated >= so that a NaN room also hides the name.
    if (rig_name.empty() || !(room >= brand_min_name_room)) return out;
    out.shown = true;
    out.marker = unsaved;
    const float m = unsaved ? kit::measure_text(brand_marker, brand_font()).x + spacing : 0.0f;
    // The marker's width comes off before the name is fitted: room 100, spacing 8 and a marker 9
    // wide give 100 - 8 - 17 = 75 for the name.
    const float limit = std::max(std::max(room - spacing, 0.0f) - m, 0.0f);
    out.name = kit::elide_text(rig_name, brand_font(), limit);
    // Only a name that was cut gets a tooltip.
    if (out.name != rig_name) out.tooltip = app::label_with_marker(rig_name, unsaved);
    return out;
}

bool draw_title_brand(kit::Ui& ui, std::string_view rig_name, bool unsaved, float reserved_width) {
    const kit::KitTheme theme = kit::current_theme(ui);
    const float spacing = kit::item_spacing(ui).x;
    // The right edge has to be read before the logo is drawn, since each item moves the cursor.
    const float row_right = kit::cursor_position(ui).x + kit::available_width(ui);
    const bool clicked = draw_about_logo(ui).clicked;
    kit::same_line(ui, spacing);
    const kit::Rect product =
        kit::label_show(ui, app::product_display_name, kit::emphasis_font(ui, brand_text_size), theme.text);
    // With the row ending at 600, the product name at 200, spacing 8 and 100 reserved, the room is
    // 600 - 208 - 100 - 8 = 284.
    const float room = std::max(row_right - (product.max.x + spacing) - reserved_width - spacing, 0.0f);
    const BrandName brand = brand_name(rig_name, unsaved, room, spacing);
    // The logo's click must be returned here too, or it would be lost whenever no name is shown.
    if (!brand.shown) return clicked;
    kit::same_line(ui, spacing);
    kit::label_show(ui, "\u00b7", brand_font(), theme.text_muted);
    const kit::FontId font = brand_font();
    const kit::Vec2 ns = kit::measure_text(brand.name, font);
    const float mw = brand.marker ? kit::measure_text(brand_marker, font).x : 0.0f;
    // The same marker width plus spacing that brand_name subtracted, so the allocation stays
    // within the room it was given.
    const float m = brand.marker ? mw + spacing : 0.0f;
    kit::same_line(ui, spacing);
    const kit::Allocation a = kit::allocate(ui, kit::panel_id(ui).with("tv-brand-name"), {ns.x + m, ns.y},
                                            kit::Sense::Hover);
    if (a.visible) {
        const kit::Painter p = kit::Painter::current();
        // The clip reaches 1 point past the measured width on the right.
        const kit::Rect clip{a.rect.min, {a.rect.max.x + 1.0f, a.rect.max.y}};
        kit::paint_text(p, a.rect.min, brand.name, font, theme.text, clip);
        if (brand.marker)
            kit::paint_text(p, {a.rect.min.x + ns.x + spacing, a.rect.min.y}, brand_marker, font, theme.text, clip);
    }
    if (!brand.tooltip.empty()) kit::tooltip_on_hover(ui, a, brand.tooltip);
    return clicked;
}

}  // namespace tv::ui
