/*
 * Draws one module tile and turns its clicks into queued rack actions. Small helper functions work
 * out the colours, sample rate, name width and tooltip phrase from their arguments. The drawing
 * routine allocates the tile first, because the hover and click results feed the look, the tooltip
 * and the actions, and it paints only when the tile is visible. The rack is only read here; chain
 * and enable changes go through the queue, while a note kept in the context links the presses of a
 * double click.
 */
#include "ui/side/module_chip.hpp"

#include "app/state/app_state.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/studio_color.hpp"
#include "ui/kinds/module_view_traits.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/screens/effect_screen.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <array>

namespace tv::ui {

namespace {

using studio::gamma_blend;
using studio::linear_multiply;

constexpr float name_left = 7.0f;
constexpr float name_right_reserve = 18.0f;
constexpr float name_band_top = 3.0f;
constexpr float name_band_bottom = 17.0f;
constexpr float thumb_inset = 5.0f;
constexpr float thumb_top = 20.0f;

}  // namespace

ModuleChipLook module_chip_look(const kit::KitTheme& t, kit::Color module, bool in_chain, bool enabled, bool selected,
                                bool hovered) {
    ModuleChipLook look;
    // The first match wins, so a selected module in the chain keeps its accent fill and border
    // even when it is bypassed or hovered. Hover alters these colours only for chain modules that
    // are neither selected nor enabled, and for modules outside the chain.
    if (in_chain && selected) {
        look.fill = gamma_blend(t.raised, module, t.dark ? 0.16f : 0.10f);
        look.border = module;
        look.border_width = module_chip_selected_border;
    } else if (in_chain && enabled) {
        look.fill = t.raised;
        look.border = linear_multiply(module, 0.55f);
    } else if (in_chain && hovered) {
        look.fill = linear_multiply(t.subtle_fill, 0.75f);
        look.border = gamma_blend(t.border, module, 0.42f);
    } else if (in_chain) {
        look.fill = gamma_blend(t.background, t.surface, 0.55f);
        look.border = linear_multiply(t.border, 0.8f);
    } else if (hovered) {
        look.fill = linear_multiply(t.subtle_fill, 0.55f);
        look.border = linear_multiply(module_chip_add_green, 0.7f);
    } else {
        look.fill = linear_multiply(t.background, 0.85f);
        look.border = linear_multiply(t.border, 0.55f);
    }
    // The chain matters only for a module neither selected nor enabled: inside it the name is a
    // blend of normal and muted text, outside it is fully muted.
    if (selected || enabled) look.name = t.text;
    else look.name = in_chain ? gamma_blend(t.text, t.text_muted, 0.58f) : t.text_muted;
    return look;
}

engine::ModuleKind chip_selected_kind(std::optional<engine::ModuleKind> selected_module) {
    return selected_or_amp(selected_module);
}

std::uint32_t chip_sample_rate(std::optional<std::uint32_t> host_rate, std::optional<std::uint32_t> running_rate,
                               std::uint32_t requested_rate) {
    // A rate that is present wins even when it is zero, and the floor then lifts it: a host rate
    // of 0 beside a running rate of 48000 gives 8000.
    const std::uint32_t rate = host_rate ? *host_rate : running_rate ? *running_rate : requested_rate;
    return std::max(rate, module_chip_min_rate);
}

float module_chip_name_width(float chip_width) {
    // A chip 100 wide leaves 100 - 18 - 7 = 75 for the name; one 40 wide would leave 15 and gets
    // 24.
    return std::max(chip_width - name_right_reserve - name_left, module_chip_name_min_width);
}

std::string_view module_chip_hint(bool in_chain, bool enabled) {
    if (!in_chain) return "{summary} — Click to insert into chain";
    return enabled ? "{summary} — Click to focus · Double-click to bypass"
                   : "{summary} — Click to focus · Double-click to enable";
}

kit::Response draw_module_chip(kit::Ui& ui, engine::ModuleKind kind, const engine::RackState& rack, app::UiState& state,
                               std::uint32_t sample_rate, kit::Vec2 size, app::FrameActions& actions) {
    kit::Context& context = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const engine::ModuleKind module_kind = kind;
    const engine::ModuleKindInfo& info = engine::module_kind_info(module_kind);
    const engine::ModuleState& module = rack.module(module_kind);
    const kit::Color colour = parse_hex_colour(info.colour);
    const bool in_chain = rack.chain.contains(module_kind);
    const bool enabled = module.enabled;
    const bool selected = kind == chip_selected_kind(state.selected_module);
    const std::string_view summary = kit::studio_text(context, info.description);
    const std::string_view name = kit::studio_text(context, info.name);

    // The kind's index keeps the ids of chips in one panel apart; without it they would share one
    // id, and with it the press note below.
    const kit::Id id = kit::id_with_index(kit::panel_id(ui).with("tv-module-chip"), engine::kind_index(kind));
    const kit::Allocation a = kit::allocate(ui, id, size, kit::Sense::ClickAndFocus);
    module_chip_description(context, a.response, summary, selected);
    const bool hovered = a.response.hovered;

    if (a.visible) {
        const kit::Painter p = kit::Painter::current();
        const kit::Rect r = a.rect;
        const ModuleChipLook look = module_chip_look(theme, colour, in_chain, enabled, selected, hovered);
        const kit::CornerRadii radius = kit::CornerRadii::same(static_cast<std::uint8_t>(module_chip_radius));
        p.fill_rect(r, radius, look.fill);
        p.stroke_rect(r, radius, look.border_width, look.border, kit::StrokeKind::Inside);

        const kit::Vec2 mark{r.max.x - module_chip_mark_inset, r.min.y + module_chip_mark_inset};
        if (in_chain && enabled) {
            p.fill_circle(mark, module_chip_glow_radius, linear_multiply(colour, 0.28f));
            p.fill_circle(mark, module_chip_dot_radius, colour);
        } else if (in_chain) {
            p.fill_circle(mark, module_chip_off_dot_radius, linear_multiply(theme.text_muted, 0.45f));
        } else {
            const float h = module_chip_add_icon / 2.0f;
            kit::paint_icon(module_chip_add_icon_id, p, {{mark.x - h, mark.y - h}, {mark.x + h, mark.y + h}},
                            hovered ? module_chip_add_green : theme.text_muted);
        }

        const kit::FontId font = kit::proportional_font(module_chip_name_size);
        const std::string shown = kit::elide_text(name, font, module_chip_name_width(r.width()));
        const kit::Vec2 s = kit::measure_text(shown, font);
        // The name band runs from 3 to 17 below the top, so its middle is 10 below, level with the
        // state mark.
        const float band_mid = r.min.y + (name_band_top + name_band_bottom) / 2.0f;
        kit::paint_text(p, {r.min.x + name_left, band_mid - s.y / 2.0f}, shown, font, look.name, r);

        // A chip of 100 x 58 gives a thumbnail of 90 x 33; in a very small chip the insets cross
        // and the check below skips the painting.
        const kit::Rect thumb{{r.min.x + thumb_inset, r.min.y + thumb_top}, {r.max.x - thumb_inset, r.max.y - thumb_inset}};
        if (thumb.width() > 0.0f && thumb.height() > 0.0f)
            paint_screen_thumbnail(p, thumb, kind, module, colour, theme.dark, sample_rate);
    }
    if (hovered) {
        kit::request_cursor(kit::CursorIcon::Hand);
        const std::array<kit::TemplateArg, 1> args{{{"summary", summary}}};
        // The template is looked up first and the summary put in afterwards, so the lookup needs
        // only the fixed phrases. The argument's name must match the slot in the hint.
        kit::show_tooltip(ui, kit::format_message(kit::studio_text(context, module_chip_hint(in_chain, enabled)), args));
    }

    // A double click toggles only a module that was already in the chain when its first
    // press came: the first click of a double click on an outside chip adds the module,
    // and the second must not switch the fresh module off again.
    const kit::Id press_note = id.with("in-chain-at-press");
    // The frame that reports the double click leaves the note alone, so the check further down
    // reads what an earlier press stored.
    if (a.drag_started && !a.response.double_clicked) context.write_temp<bool>(press_note, in_chain);
    if (a.response.activated()) {
        if (in_chain) {
            app::queue_action(actions, app::actions::SelectModule{kind});
            state.last_added_module = kind;
        } else {
            app::queue_action(actions, app::actions::AddModule{kind});
        }
    }
    // A missing note counts as outside the chain. The action carries the wanted state, not a
    // toggle: an enabled module gets false.
    if (a.response.double_clicked && in_chain && context.read_temp<bool>(press_note).value_or(false))
        app::queue_action(actions, app::actions::SetModuleEnabled{!enabled, kind});
    return a.response;
}

}  // namespace tv::ui
