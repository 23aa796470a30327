/*
 * Each call here claims its space, paints and returns the interaction in one go, and keeps nothing
 * between frames. The two controls can be shown disabled by going through a child Ui that is
 * switched off, so the caller's own Ui stays as it was for whatever follows.
 */
#include "studio/small_controls.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/context.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/hover_hints.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>

namespace tv::studio {

using kit::Rect;
using kit::Vec2;

void paint_grip_dots(const kit::Painter& p, Rect r, kit::Color color) {
    const Vec2 c = r.center();
    for (const float dx : {-2.0f, 2.0f})
        for (const float dy : {-4.0f, 0.0f, 4.0f}) p.fill_circle({c.x + dx, c.y + dy}, 1.0f, color);
}

// In a Ui that is already disabled the button is shown directly, whatever `enabled` says. The
// child is needed only to switch off one button among live ones.
kit::Response icon_button_enabled(kit::Ui& ui, bool enabled, const kit::IconButton& button, kit::Id id) {
    if (enabled || !ui.enabled()) return button.show(ui, id);
    kit::Ui off(ui, {});
    off.set_enabled(false);
    return button.show(off, id);
}

kit::Response module_pick_row(kit::Ui& ui, kit::Id id, kit::KitIcon icon, kit::Color icon_color, std::string_view label,
                              bool enabled, std::optional<std::string_view> tooltip) {
    const kit::KitTheme t = kit::current_theme(ui);
    // `enabled` picks the region and the colours; `live` also needs the surrounding Ui enabled and
    // decides hover fill, cursor, tooltip kind and activation.
    const bool live = enabled && ui.enabled();
    kit::Ui off(ui, {});
    if (!enabled) off.set_enabled(false);
    kit::Ui& region = enabled ? ui : off;
    // A disabled row asks for hover only, not for clicks or focus.
    const kit::Allocation a = kit::allocate(region, id, {std::max(kit::available_width(ui), pick_row_min_width), pick_row_height},
                                            enabled ? kit::Sense::ClickAndFocus : kit::Sense::Hover);
    kit::emit_widget_info(ui.context(), a.response,
                          [&] { return kit::toggle_widget_info(kit::WidgetKind::Button, live, label, false); });
    if (a.visible) {
        const kit::Painter p = kit::Painter::current();
        const Rect r = a.rect;
        const float cy = r.center().y;
        if (live && a.response.hovered) p.fill_rect(r, kit::CornerRadii::same(5), t.subtle_fill);
        const kit::Color ic = !enabled ? linear_multiply(t.text_muted, 0.5f)
                              : t.dark ? gamma_blend(icon_color, kit::Color::white(), 0.12f)
                                       : kit::ensure_contrast(icon_color, t.raised);
        const float half = 13.5f / 2.0f;
        kit::paint_icon(icon, p, {{r.min.x + 14.0f - half, cy - half}, {r.min.x + 14.0f + half, cy + half}}, ic);
        const kit::FontId font = kit::proportional_font(11.8f);
        // Text runs from 28 after the left edge to 8 before the right: a 120 wide row leaves 84.
        // The floor of 24 keeps the width positive in a squeezed row.
        const std::string shown = kit::elide_text(label, font, std::max(r.max.x - 8.0f - (r.min.x + 28.0f), 24.0f));
        const Vec2 s = kit::measure_text(shown, font);
        kit::paint_text(p, {r.min.x + 28.0f, cy - s.y / 2.0f}, shown, font,
                        enabled ? t.text : linear_multiply(t.text_muted, 0.65f), r);
    }
    if (live) {
        if (a.response.hovered) request_cursor(ui, PointerCursor::Hand);
        if (tooltip) hover_text(ui, a.response, *tooltip);
    } else if (tooltip) {
        disabled_hover_text(ui, a.rect, *tooltip);
    }
    kit::Response out = a.response;
    // Clearing all three activation flags lets callers act on the response without testing
    // `enabled` again; hover is passed on.
    if (!live) out.clicked = out.keyboard_activated = out.double_clicked = false;
    return out;
}

}  // namespace tv::studio
