/*
 * Draws a module's card from the outside in. draw_module_card works out the colour, the expansion
 * value and the frame's style, then has the frame run draw_card_content, which draws the header,
 * the sidechain note and, for an expanded card, the body. Expansion only sets the body's opacity
 * here; whether there is a body follows the expanded flag. The card's info and slot are
 * dereferenced unchecked, so both must be set.
 */
#include "ui/rack/module_card.hpp"

#include "kit/animation/transition.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/kinds/module_view_traits.hpp"
#include "ui/rack/card_header.hpp"
#include "ui/rack/module_card_frame.hpp"
#include "ui/rack/module_controls.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::ui {

namespace {

using engine::ModuleKind;

}  // namespace

// Depends on panel and kind alone, so two cards of one kind in the same panel would share their
// header id and expansion state.
kit::Id module_card_id(const kit::Ui& ui, ModuleKind kind) {
    return kit::id_with_str(kit::panel_id(ui), "tv-module-card", engine::kind_index(kind));
}

// Takes no region, so a kind has the same value everywhere; the frame mixes in the panel's id.
std::uint64_t module_card_id_source(ModuleKind kind) {
    return kit::id_with_text(kit::root_id("zelko-rack-card"), "tv-card", engine::kind_number(kind), 0).value();
}

float card_body_side_by_side_width(ModuleKind kind) { return module_view(kind).side_by_side_width; }

// The inner maximum holds the opacity at 0.45 + 0.55 * 0.45 = 0.6975 until the expansion passes
// 0.45; at 0.8 it is 0.89. An expansion that is not finite gives full opacity.
float card_body_opacity(float expansion) {
    const float e = std::isfinite(expansion) ? expansion : 1.0f;
    return std::min(1.0f, card_body_base_opacity + card_body_opacity_span * std::max(e, card_body_base_opacity));
}

// The view's note setting decides first, then the module must be enabled and have a "listen" value
// of at least 0.5. A slot that yields no such value shows no note.
bool card_sidechain_note_shown(ModuleKind kind, const engine::ModuleKindInfo& info, const engine::ModuleState& slot,
                               bool expanded) {
    // An open expander card carries the words as its sidechain section's title instead.
    const SidechainNote note = module_view(kind).sidechain_note;
    const bool applies = note == SidechainNote::Always || (note == SidechainNote::WhileShut && !expanded);
    if (!applies || !slot.enabled) return false;
    const auto listen = slot.get_param(info, "listen");
    return listen && *listen >= card_listen_threshold;
}

// The expansion value goes unread because draw_card_content fades the body as a whole after this
// returns.
void draw_module_body(kit::Ui& ui, const ModuleCardInputs& card, kit::Color colour, float, app::FrameActions& actions) {
    const kit::KitTheme theme = kit::current_theme(ui);
    const std::size_t n = primary_control_count(card.kind, *card.info);
    const CardControls controls{card.kind, card.info, card.slot, colour, &actions};
    const float width = kit::available_width(ui);
    // Shared by both layouts, so they differ only in the region and height they pass. It captures
    // by reference and must not outlive this call.
    const auto screen = [&](kit::Ui& region, float height) {
        draw_effect_screen(region, card.kind, *card.slot, colour, card.activity, card.live, height, theme.reduce_motion,
                           card.sample_rate);
    };
    if (width >= card_body_side_by_side_width(card.kind)) {
        kit::block_show(ui, card_screen_cell.x, [&](kit::Ui& cell) { screen(cell, card_screen_cell.y); });
        kit::same_line(ui, card_body_row_spacing);
        // What the screen and the gap leave over: a width of 600 gives 600 - 184 - 12 = 404. The
        // floor at zero covers a kind whose side-by-side width is below 196.
        const float rest = std::max(width - card_screen_cell.x - card_body_row_spacing, 0.0f);
        kit::block_show(ui, rest, [&](kit::Ui& region) { draw_card_controls(region, controls, 0, n); });
    } else {
        screen(ui, card_screen_stacked_height);
        kit::add_space(ui, card_screen_stacked_gap);
        draw_card_controls(ui, controls, 0, n);
    }
    // Comes after either layout, so the detail page starts below both the screen and the primary
    // controls.
    draw_module_detail(ui, controls);
}

ModuleCardResult draw_card_content(kit::Ui& ui, const ModuleCardInputs& card, kit::Color colour, float expansion,
                                   app::FrameActions& actions) {
    kit::Context& context = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    // The translated name serves both as the header's name and as the argument of the power label,
    // so the two agree in every language.
    const std::string_view name = kit::studio_text(context, card.info->name);
    const std::array<kit::TemplateArg, 1> effect{{{"effect", name}}};
    CardHeaderInputs header;
    header.kind = card.kind;
    header.info = card.info;
    header.slot = card.slot;
    header.colour = colour;
    header.power_label = kit::format_message(kit::studio_text(context, "{effect} power"), effect);
    header.name = name;
    header.summary = kit::studio_text(context, card.info->description);
    header.live = card.live;
    header.custom_ir_name = card.custom_ir_name;
    header.expanded = card.expanded;
    const CardHeaderResult h = draw_card_header(ui, module_card_id(ui, card.kind), header, actions);
    ModuleCardResult out;
    out.handle = h.handle;
    out.title_clicked = h.title_clicked;

    // Drawn ahead of the expanded check below, so a shut card can show the note too.
    if (card_sidechain_note_shown(card.kind, *card.info, *card.slot, card.expanded))
        kit::label_show(ui, kit::studio_text(context, "Sidechain monitor on"),
                        context.fonts().style_font(kit::TextStyle::Body).value_or(kit::proportional_font(12.5f)),
                        palette_ensure_contrast(theme.warning, theme.surface));

    // A shut card draws no body, so the body vanishes at once on collapse.
    if (!card.expanded) return out;
    kit::add_space(ui, card_body_gap);
    // Must be made before the body draws and applied after it, so that the opacity reaches the
    // body while the header and note above keep theirs.
    kit::VertexFade fade(kit::Painter::current().draw_list());
    draw_module_body(ui, card, colour, expansion, actions);
    fade.fade(card_body_opacity(expansion));
    return out;
}

ModuleCardResult draw_module_card(kit::Ui& ui, const ModuleCardInputs& card, app::FrameActions& actions) {
    kit::Context& context = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Color colour = parse_hex_colour(card.info->colour);
    const kit::Id id = module_card_id(ui, card.kind);
    // Runs for shut cards as well, with 0 as its target, so the value can fall back and the next
    // opening fades in again.
    const float expansion = kit::transition_value(kit::Easing::EaseOutCubic, context, id.with("expand"),
                                                  theme.reduce_motion, false, card_expand_seconds,
                                                  card.expanded ? 1.0f : 0.0f)
                                .value;
    CardStyle style;
    style.accent = colour;
    style.id_source = module_card_id_source(card.kind);
    style.inner_margin = {module_card_margin_x, module_card_margin_x, module_card_margin_y, module_card_margin_y};
    // At zero the frame leaves the fill unmixed, so the module's colour shows in the border alone.
    style.accent_mix = 0.0f;
    style.active = card.slot->enabled;
    style.emphasis = card.selected;
    style.open = card.expanded;
    style.glint = true;
    style.corner_radius = module_card_radius;

    ModuleCardResult out;
    // The callback fills the handle and the title click while the frame runs; the frame's own
    // response is then assigned to the card member only, which leaves those two intact. The inner
    // result's card member is never set, so it is not copied.
    out.card = show_module_card_frame(ui, style, [&](kit::Ui& content) {
        const ModuleCardResult inner = draw_card_content(content, card, colour, expansion, actions);
        out.handle = inner.handle;
        out.title_clicked = inner.title_clicked;
    });
    return out;
}

}  // namespace tv::ui
