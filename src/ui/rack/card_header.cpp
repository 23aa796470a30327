/*
 * Lays out and draws a module card's header from left to right and turns presses on its parts into
 * queued actions. A running x carries the position from one part to the next, and the title's
 * width is fixed before the buttons are placed so that their room is kept free. The module's state
 * is read but not changed here: edits go into the action queue, while the handle's drag and the
 * title's click are returned to the caller. Part ids derive from the card's id, except the
 * footswitch's, which comes from the module kind.
 */
#include "ui/rack/card_header.hpp"

#include "kit/controls/button.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/hover_hints.hpp"
#include "studio/small_controls.hpp"
#include "studio/stomp_switch.hpp"
#include "studio/studio_color.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/kinds/module_view_traits.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::ui {

namespace {

using kit::Rect;
using kit::Vec2;

// The phrase is looked up while it still holds {effect}, and the name goes in afterwards, so a
// translation can put the name wherever its grammar needs it.
std::string effect_text(const kit::Context& context, std::string_view phrase, std::string_view effect) {
    const std::array<kit::TemplateArg, 1> args{{{"effect", effect}}};
    return kit::format_message(kit::studio_text(context, phrase), args);
}

// A 20 × 22 icon button of the header: a tinted fill while hovered, the icon in `hot`
// while hovered and in `rest` otherwise.
struct IconCell {
    kit::Id id;
    kit::KitIcon icon;
    kit::Color hover_fill;
    kit::Color hot;
    kit::Color rest;
    // The phrase is kept untranslated, since it is also the key for the catalog lookup.
    std::string_view tooltip;  // a phrase with {effect}
    void (*describe)(kit::Context&, const kit::Response&, std::string_view effect);
};

// Takes its space at the current cursor position, so place() has to run first. Painting is skipped
// when the cell is not visible, but the response is returned either way.
kit::Response icon_cell(kit::Ui& ui, const IconCell& cell) {
    const kit::Allocation a = kit::allocate(ui, cell.id, card_button_size, kit::Sense::ClickAndFocus);
    if (a.visible) {
        const kit::Painter p = kit::Painter::current();
        const bool hovered = a.response.hovered;
        const kit::CornerRadii radii = kit::CornerRadii::same(card_button_radius);
        if (hovered) p.fill_rect(a.rect, radii, cell.hover_fill);
        // The inset of 4.5 on each side leaves the icon 11 × 13 of the 20 × 22 cell.
        const Rect glyph{{a.rect.min.x + card_button_icon_inset, a.rect.min.y + card_button_icon_inset},
                         {a.rect.max.x - card_button_icon_inset, a.rect.max.y - card_button_icon_inset}};
        kit::paint_icon(cell.icon, p, glyph, hovered ? cell.hot : cell.rest);
        if (a.focused) kit::paint_focus_ring(p, a.rect, radii, kit::current_theme(ui).accent);
    }
    if (a.response.hovered) studio::request_cursor(ui, studio::PointerCursor::Hand);
    return a.response;
}

// Places the next item at `x`, centred in the header row for its height.
void place(kit::Ui& ui, Vec2 origin, float x, float height) {
    kit::set_cursor_position(ui, {x, origin.y + (card_header_height - height) / 2.0f});
}

}  // namespace

float card_title_width(float available, bool is_cabinet) {
    // The plain reserve of 46 is two buttons of 20 and the gap of 6 between them; the cabinet's
    // 148 also covers the IR button. The spacing subtracted next is the gap after the title. With
    // 300 available this gives 248, or 146 on a cabinet.
    const float reserved = is_cabinet ? card_title_reserved_cabinet : card_title_reserved;
    const float w = available - reserved - card_header_spacing;
    // The minimum wins over the buttons' reserve in a narrow header, and a width that is not
    // finite gives the minimum too.
    return std::isfinite(w) ? std::max(w, card_title_min_width) : card_title_min_width;
}

std::string card_summary_line(const kit::Context& context, std::string_view summary, bool is_cabinet,
                              std::optional<std::string_view> custom_ir_name, bool enabled) {
    // Tested before the enabled state, so a bypassed cabinet with a loaded file shows the file's
    // name without the bypassed mark.
    if (is_cabinet && custom_ir_name) {
        const std::array<kit::TemplateArg, 2> args{{{"name", *custom_ir_name}, {"summary", summary}}};
        return kit::format_message(kit::studio_text(context, "IR: {name}.wav · {summary}"), args);
    }
    if (enabled) return std::string(summary);
    std::string out(kit::studio_text(context, "Bypassed"));
    out += " \u00b7 ";
    out += summary;
    return out;
}

std::string_view card_ir_button_text(const kit::Context& context, bool custom_ir_loaded) {
    return custom_ir_loaded ? custom_ir_button_text : kit::studio_text(context, "Load IR…");
}

// These strings are part of the ids: changing one gives that part a new identity, and whatever the
// kit keeps under the old id, such as focus, no longer matches.
kit::Id card_handle_id(kit::Id card) { return card.with("handle"); }
kit::Id card_title_id(kit::Id card) { return card.with("title"); }
kit::Id card_ir_button_id(kit::Id card) { return card.with("load-ir"); }
kit::Id card_reset_id(kit::Id card) { return card.with("reset"); }
kit::Id card_remove_id(kit::Id card) { return card.with("remove"); }

std::uint64_t card_switch_id_source(engine::ModuleKind kind) {
    // Depends on the kind alone and not on the card, so the same module's switch has the same
    // source wherever it is drawn.
    return kit::id_with_text(kit::root_id("zelko-stomp-switch"), "tv-stomp", engine::kind_number(kind), 0).value();
}

kit::Response draw_stomp_switch(kit::Ui& ui, engine::ModuleKind kind, kit::Color colour, std::string_view power_label, bool on,
                                bool live) {
    studio::StompSwitch sw;
    sw.led_color = colour;
    sw.id_source = card_switch_id_source(kind);
    sw.label = std::string(power_label);
    sw.size = card_switch_size;
    sw.led_size = card_switch_led_size;
    sw.pulse_period = card_switch_pulse_seconds;
    sw.on = on;
    // The live flag selects the strong glow, while the pulse below is switched on for live and
    // idle modules alike.
    sw.strong_glow = live;
    sw.pulse = true;
    sw.corner_radius = card_switch_radius;
    return sw.show(ui);
}

void draw_card_title(kit::Ui& ui, Rect rect, std::string_view name, std::string_view summary, kit::Color text,
                     kit::Color muted, bool is_cabinet, std::optional<std::string_view> custom_ir_name, bool enabled,
                     bool expanded) {
    const kit::Painter p = kit::Painter::current();
    const float cy = rect.center().y;
    // The space is shared out from the right: first the chevron's cell, then a gap, then the
    // texts. A title from 0 to 200 puts the chevron at 185 and ends the texts at 179. The lower
    // bounds keep both edges inside a title narrower than the cell.
    const float chevron_x = std::max(rect.max.x - card_chevron_cell, rect.min.x);
    const float text_right = std::max(chevron_x - card_title_gap, rect.min.x);

    const kit::FontId name_font = kit::emphasis_font(ui, card_name_size);
    // The name is served first and may use the whole text width; the summary gets what the name
    // leaves.
    const std::string shown_name = kit::elide_text(name, name_font, std::max(text_right - rect.min.x, 0.0f));
    const Vec2 name_size = kit::measure_text(shown_name, name_font);
    kit::paint_text(p, {rect.min.x, cy - name_size.y / 2.0f}, shown_name, name_font, text, rect);

    const float summary_x = rect.min.x + name_size.x + card_title_gap;
    // With the name filling the line there is no width left for the summary, so it is dropped
    // whole. In the 200 wide example a name of 60 starts the summary at 66 and leaves it 113.
    if (summary_x < text_right) {
        const kit::FontId summary_font = kit::proportional_font(card_summary_size);
        const std::string line = card_summary_line(ui.context(), summary, is_cabinet, custom_ir_name, enabled);
        const std::string shown = kit::elide_text(line, summary_font, text_right - summary_x);
        const Vec2 s = kit::measure_text(shown, summary_font);
        kit::paint_text(p, {summary_x, cy - s.y / 2.0f}, shown, summary_font, muted,
                        Rect{{summary_x, rect.min.y}, {text_right, rect.max.y}});
    }

    const Vec2 c{chevron_x + card_chevron_cell / 2.0f, cy};
    const float half = card_chevron_icon / 2.0f;
    kit::paint_icon(expanded ? card_chevron_open_icon : card_chevron_shut_icon, p,
                    {{c.x - half, c.y - half}, {c.x + half, c.y + half}}, muted);
}

CardHeaderResult draw_card_header(kit::Ui& ui, kit::Id card, const CardHeaderInputs& h, app::FrameActions& actions) {
    kit::Context& context = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    // The slot must not be null. The value is read once, so the switch, the title and the queued
    // action of this frame agree even after a press.
    const bool enabled = h.slot->enabled;
    const bool is_cabinet = module_view(h.kind).impulse_loader;
    CardHeaderResult out;
    const float width = kit::available_width(ui);
    kit::block_show(ui, width, [&](kit::Ui& row) {
        const Vec2 origin = kit::cursor_position(row);
        float x = origin.x;

        place(row, origin, x, card_handle_size.y);
        // The allocation goes back to the caller, which has to act on the drag; the header itself
        // just shows the grip and the pointer shape.
        out.handle = kit::allocate(row, card_handle_id(card), card_handle_size, kit::Sense::ClickAndFocus);
        const bool grabbed = out.handle.response.hovered || out.handle.dragged;
        if (out.handle.visible)
            studio::paint_grip_dots(kit::Painter::current(), out.handle.rect,
                                    grabbed ? theme.text : studio::linear_multiply(theme.text_muted, card_grip_rest));
        // Dragging is tested first because the handle can be hovered and dragged at once, and the
        // closed hand has to win then.
        if (out.handle.dragged) studio::request_cursor(row, studio::PointerCursor::Grabbing);
        else if (out.handle.response.hovered) studio::request_cursor(row, studio::PointerCursor::Grab);
        studio::hover_text(row, out.handle.response, kit::studio_text(context, "Drag to reorder effect in guitar signal chain"));
        x += card_handle_size.x + card_header_spacing;

        place(row, origin, x, card_switch_size.y);
        const kit::Response power = draw_stomp_switch(row, h.kind, h.colour, h.power_label, enabled, h.live);
        if (power.activated()) {
            // The action carries the wanted state, the opposite of the one drawn, rather than a
            // request to toggle. Switching a module also selects it.
            app::queue_action(actions, app::actions::SetModuleEnabled{!enabled, h.kind});
            app::queue_action(actions, app::actions::SelectModule{h.kind});
            // The key that pressed the switch is used up here, so that later code in the frame
            // does not act on it again.
            kit::consume_activation_keys(row, power);
        }
        x += card_switch_size.x + card_header_spacing;

        // In a row of 400 the handle and switch with their gaps take 58, so 342 remain and a plain
        // title gets 290. The buttons then start at 58 + 290 + 6 = 354 and end exactly at 400.
        const float title_w = card_title_width(origin.x + width - x, is_cabinet);
        place(row, origin, x, card_header_height);
        const kit::Allocation title =
            kit::allocate(row, card_title_id(card), {title_w, card_header_height}, kit::Sense::ClickAndFocus);
        card_expand_description(context, title.response, h.name, h.expanded);
        if (title.visible) {
            const kit::Painter p = kit::Painter::current();
            if (title.response.hovered)
                p.fill_rect(title.rect, kit::CornerRadii::same(card_title_hover_radius),
                            studio::linear_multiply(theme.subtle_fill, card_title_hover_fill));
            if (title.focused) kit::paint_focus_ring(p, title.rect, kit::CornerRadii::same(card_title_hover_radius), theme.accent);
            const Rect inner{{title.rect.min.x + card_title_inset, title.rect.min.y},
                             {title.rect.max.x - card_title_inset, title.rect.max.y}};
            draw_card_title(row, inner, h.name, h.summary, theme.text, theme.text_muted, is_cabinet, h.custom_ir_name,
                            enabled, h.expanded);
        }
        if (title.response.hovered) studio::request_cursor(row, studio::PointerCursor::Hand);
        if (title.response.activated()) {
            // Folding is left to the caller: the card is drawn with the expanded flag it came
            // with, and the click is reported beside the queued selection.
            out.title_clicked = true;
            app::queue_action(actions, app::actions::SelectModule{h.kind});
            kit::consume_activation_keys(row, title.response);
        }
        x += title_w + card_header_spacing;

        if (is_cabinet) {
            kit::Button ir;
            ir.leading_icon = card_ir_icon;
            ir.variant = kit::ButtonVariant::Ghost;
            ir.size = kit::ControlSize::Small;
            const kit::ButtonMetrics metrics = kit::button_metrics(ir.size, theme.comfortable);
            // The header keeps its reserved room for this button and the two beside it: a
            // long label is cut to what is left, so reset and remove stay in the header.
            const float ir_room = card_title_reserved_cabinet - 2.0f * card_button_size.x - 2.0f * card_header_spacing;
            std::string ir_label(card_ir_button_text(context, h.custom_ir_name.has_value()));
            ir.label = ir_label;
            // The full label has to be set before this measurement and the cut one after it. A
            // button of 110 is 14 over, so a label measuring 70 is elided to 56.
            if (const float over = ir.natural_width(row) - ir_room; over > 0.0f) {
                const kit::FontId font = kit::button_label_font(row, metrics.font_size);
                ir_label = kit::elide_text(ir_label, font, kit::measure_text(ir_label, font).x - over);
                ir.label = ir_label;
            }
            const float ir_h = metrics.height;
            place(row, origin, x, ir_h);
            const kit::Response r = ir.show(row, card_ir_button_id(card));
            studio::hover_text(row, r, kit::studio_text(context, "Load a custom guitar cabinet impulse response (.wav)"));
            if (r.activated()) app::queue_action(actions, app::actions::LoadCabinetIr{});
            // The button sizes itself to its label, so the next position comes from the rectangle
            // it really got.
            x = kit::last_item_allocation(row).rect.max.x + card_header_spacing;
        }

        // Draws one icon button and moves x past it, so the order of the calls below is the order
        // on screen. The action is built on each frame but queued just on a press.
        const auto button = [&](const IconCell& cell, app::Action action) {
            place(row, origin, x, card_button_size.y);
            const kit::Response r = icon_cell(row, cell);
            cell.describe(context, r, h.name);
            studio::hover_text(row, r, effect_text(context, cell.tooltip, h.name));
            if (r.activated()) {
                app::queue_action(actions, std::move(action));
                kit::consume_activation_keys(row, r);
            }
            x += card_button_size.x + card_header_spacing;
        };
        // Reset is tinted in the module's own colour and remove in the theme's danger colour,
        // which tells the two apart on hover.
        button({card_reset_id(card), card_reset_icon, studio::linear_multiply(h.colour, card_button_hover_fill), h.colour,
                studio::linear_multiply(theme.text_muted, card_reset_rest), "Reset {effect} controls to defaults",
                card_reset_description},
               app::actions::ResetModule{h.kind});
        button({card_remove_id(card), card_remove_icon, studio::linear_multiply(theme.danger, card_button_hover_fill),
                theme.danger, studio::linear_multiply(theme.text_muted, card_remove_rest), "Remove {effect} from chain",
                card_remove_description},
               app::actions::RemoveModule{h.kind});
    });
    return out;
}

}  // namespace tv::ui
