/*
 * Draws a row of two slot buttons, a separator and a copy button, and turns activation into queued
 * actions instead of changing state itself. Which slot is live comes in as a flag, so the
 * highlight moves only when the caller passes a new value. Each button goes through the same
 * order: allocate its space, paint if visible, report accessibility info, cursor and tooltip, then
 * queue its action.
 */
#include "ui/side/slot_switch.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/studio_color.hpp"

namespace tv::ui {

namespace {

// Half the measured size is taken off the centre on each axis, so text wider than the rectangle
// overruns it equally on both sides.
void paint_centred(const kit::Painter& painter, kit::Rect r, std::string_view text, const kit::FontId& font,
                   kit::Color colour) {
    const kit::Vec2 s = kit::measure_text(text, font);
    const kit::Vec2 c = r.center();
    kit::paint_text(painter, {c.x - s.x / 2.0f, c.y - s.y / 2.0f}, text, font, colour, r);
}

// The tooltip also serves as the accessible label, because the painted text is just a letter.
void slot_button(kit::Ui& ui, kit::Id id, std::string_view letter, kit::Color colour, bool active,
                 std::string_view tooltip, app::FrameActions& actions) {
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Allocation a = kit::allocate(ui, id, slot_button_size, kit::Sense::ClickAndFocus);
    if (a.visible) {
        const kit::Painter p = kit::Painter::current();
        const kit::CornerRadii radius = kit::CornerRadii::same(static_cast<std::uint8_t>(slot_button_radius));
        if (active) {
            p.fill_rect(a.rect, radius, theme.raised);
            // The live slot's outline is its own colour scaled by 0.6 on a dark theme and 0.5 on a
            // light one.
            const float k = theme.dark ? slot_outline_dark : slot_outline_light;
            p.stroke_rect(a.rect, radius, 1.0f, studio::linear_multiply(colour, k), kit::StrokeKind::Inside);
        } else if (a.response.hovered) {
            p.fill_rect(a.rect, radius, theme.subtle_fill);
        }
        paint_centred(p, a.rect, letter, kit::proportional_font(slot_letter_size), active ? theme.text : theme.text_muted);
    }
    // Kept outside the visibility test, so a button that is not painted is still reported, along
    // with its on/off state.
    kit::emit_widget_info(ui.context(), a.response,
                          [&] { return kit::toggle_widget_info(kit::WidgetKind::Button, true, tooltip, active); });
    if (a.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
    kit::tooltip_on_hover(ui, a, tooltip);
    // SwapSlots carries no target slot, so activating the slot that is already live must do
    // nothing; otherwise it would switch away from the slot the user chose.
    if (a.response.activated() && !active) app::queue_action(actions, app::actions::SwapSlots{});
}

}  // namespace

std::string_view slot_copy_label(bool slot_b_active) { return slot_b_active ? "B\u2192A" : "A\u2192B"; }

std::string_view slot_copy_tooltip(const kit::Context& context, bool slot_b_active) {
    return kit::studio_text(context, slot_b_active ? "Copy Slot B into Slot A" : "Copy Slot A into Slot B");
}

void draw_slot_switch(kit::Ui& ui, bool slot_b_active, std::string_view copy_label, std::string_view copy_tooltip,
                      app::FrameActions& actions) {
    // Every id below derives from the panel's id and a fixed string, so a second switch drawn in
    // the same panel would get the same ids.
    const kit::Id base = kit::panel_id(ui);
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Context& context = ui.context();
    slot_button(ui, base.with("tv-slot-a"), "A", slot_a_colour, !slot_b_active,
                kit::studio_text(context, "Switch to Slot A"), actions);
    kit::same_line(ui, slot_switch_spacing);
    slot_button(ui, base.with("tv-slot-b"), "B", slot_b_colour, slot_b_active,
                kit::studio_text(context, "Switch to Slot B"), actions);
    kit::same_line(ui, slot_switch_spacing);

    // The separator's 14-point line, centred on the buttons' row.
    const kit::Allocation sep = kit::allocate(ui, base.with("tv-slot-separator"),
                                              {slot_separator_size.x, slot_button_size.y}, kit::Sense::Hover);
    if (sep.visible) {
        const kit::Vec2 c = sep.rect.center();
        // The cell is as tall as the buttons, 24 points, and half is 7, so the line runs from 5 to
        // 19 points below the cell's top.
        const float half = slot_separator_size.y / 2.0f;
        kit::Painter::current().line({c.x, c.y - half}, {c.x, c.y + half}, 1.0f,
                                     studio::linear_multiply(theme.border, 0.8f));
    }
    kit::same_line(ui, slot_switch_spacing);

    const kit::Allocation copy = kit::allocate(ui, base.with("tv-slot-copy"), slot_copy_size, kit::Sense::ClickAndFocus);
    if (copy.visible) {
        const kit::Painter p = kit::Painter::current();
        if (copy.response.hovered)
            p.fill_rect(copy.rect, kit::CornerRadii::same(static_cast<std::uint8_t>(slot_button_radius)), theme.subtle_fill);
        paint_centred(p, copy.rect, copy_label, kit::monospace_font(slot_copy_text_size),
                      copy.response.hovered ? theme.text : theme.text_muted);
    }
    // Reported in the same form as the slot buttons but with the state fixed to off, since copying
    // has no lasting on state.
    kit::emit_widget_info(ui.context(), copy.response,
                          [&] { return kit::toggle_widget_info(kit::WidgetKind::Button, true, copy_tooltip, false); });
    if (copy.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
    kit::tooltip_on_hover(ui, copy, copy_tooltip);
    // No check of the live slot is needed, as a copy makes sense in both directions. The action
    // does not name a direction, so the caller must pass a label and tooltip that match the live
    // slot.
    if (copy.response.activated()) app::queue_action(actions, app::actions::CopyToOtherSlot{});
}

}  // namespace tv::ui
