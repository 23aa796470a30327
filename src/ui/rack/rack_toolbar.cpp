/*
 * Draws the row above the rack cards: bypass, the Add FX button or an "all loaded" pill, rig
 * reset, the fold-all button and a badge with the chain's counts. Changes to the audio rig are
 * queued as actions, while the popover flag and the drawer marks are written straight into
 * UiState. The list of kinds not yet in the chain is built once per draw and decides between
 * button and pill, then fills the popover, grouped by stage. The popover comes last, anchored to
 * the rectangle the button had in the same frame.
 */
#include "ui/rack/rack_toolbar.hpp"

#include "app/state/app_frames.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "engine/rigs/rack_state.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/chips.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/catalog.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/signal_chain.hpp"
#include "studio/small_controls.hpp"
#include "ui/kinds/module_view_traits.hpp"
#include "ui/rack/anchored_popover.hpp"
#include "ui/side/scroll_containers.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <string>

namespace tv::ui {

namespace {

constexpr float toolbar_row_height = 24.0f;
constexpr std::size_t hex_colour_length = 7;

}  // namespace

// The result follows catalogue order, not chain order, and is empty once the chain holds every
// catalogue kind.
std::vector<engine::ModuleKind> available_module_kinds(const engine::RackState& rack) {
    std::vector<engine::ModuleKind> kinds;
    for (const engine::ModuleKindInfo& row : engine::module_catalogue())
        if (!rack.chain.contains(row.module_kind())) kinds.push_back(row.module_kind());
    return kinds;
}

// Looks at modules in the chain alone, so a mark left behind by a removed module does not count. A
// mark of 2 counts as open while its module is enabled, as card_open does for the cards.
bool any_module_drawer_open(const engine::RackState& rack,
                            const std::array<std::uint8_t, engine::module_kind_count>& marks) {
    for (const engine::ModuleKind kind : rack.chain.used()) {
        const auto k = static_cast<std::size_t>(kind);
        if (k >= marks.size()) continue;
        if (marks[k] == 1 || (marks[k] == 2 && rack.modules[k].enabled)) return true;
    }
    return false;
}

// Returns stages in ascending order without repeats, and skips those with nothing to add, so no
// heading stands over an empty group. Kinds in stages 3, 1 and 3 give 1, 3.
std::vector<std::uint8_t> add_fx_stages(std::span<const engine::ModuleKind> available) {
    std::vector<std::uint8_t> stages;
    for (std::uint8_t stage = 0; stage < add_fx_stage_names.size(); ++stage)
        if (std::any_of(available.begin(), available.end(), [&](engine::ModuleKind kind) {
                // The range check must stay first, since it short-circuits the catalogue lookup.
                return engine::kind_index(kind) < engine::module_kind_count &&
                       engine::module_kind_info(kind).stage == stage;
            }))
            stages.push_back(stage);
    return stages;
}

std::string all_loaded_text(const kit::Context& context) {
    const std::string count = std::to_string(engine::module_kind_count);
    const kit::TemplateArg args[] = {{"count", count}};
    // The count is filled in after translation, so a translated phrase can place it where its
    // grammar needs it.
    return kit::format_message(kit::studio_text(context, "All {count} loaded"), args);
}

// `picked` is set to true on a choice but never reset here, so the caller must start it at false.
void draw_add_fx_list(kit::Ui& ui, std::span<const engine::ModuleKind> available, kit::Color header_colour,
                      app::FrameActions& actions, bool& picked) {
    const kit::Context& context = ui.context();
    // Row ids build on the panel of the popover body, taken before the scroll opens its own Ui.
    const kit::Id base = kit::panel_id(ui);
    // The scroll takes its width from the popover's: 228 gives the list its 204.
    draw_add_fx_scroll(ui, add_fx_popover_width, [&](kit::Ui& list) {
        for (const std::uint8_t stage : add_fx_stages(available)) {
            const auto in_stage = [&](engine::ModuleKind kind) { return engine::module_kind_info(kind).stage == stage; };
            kit::add_space(list, add_fx_stage_gap);
            kit::label_show(list, kit::studio_text(context, add_fx_stage_names[stage]),
                            kit::proportional_font(add_fx_stage_label_size), header_colour);
            for (const engine::ModuleKind kind : available) {
                // in_stage looks up the catalogue without a check of its own, so the range test
                // has to precede it.
                if (engine::kind_index(kind) >= engine::module_kind_count || !in_stage(kind)) continue;
                const engine::ModuleKindInfo& info = engine::module_kind_info(kind);
                // Starting at 0, substr cannot throw; it takes a shorter string whole and drops
                // what follows the seventh character.
                const kit::Color colour = parse_hex_colour(info.colour.substr(0, hex_colour_length));
                // The id comes from the module's key rather than its place in the list, so it
                // stays the same when other kinds leave the list.
                const kit::Response row = studio::module_pick_row(
                    list, base.with("tv-add-fx-row").with(std::string(info.key)), module_view(kind).icon, colour,
                    kit::studio_text(context, info.name), true, kit::studio_text(context, info.description));
                if (row.activated()) {
                    app::queue_action(actions, app::actions::AddModule{kind});
                    picked = true;
                }
            }
        }
    });
}

void draw_rack_toolbar(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions) {
    const kit::Context& context = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Id base = kit::panel_id(ui).with("rack-toolbar");
    // Position and width are read before any widget moves the cursor; the badge and the final
    // cursor position rely on them.
    const kit::Vec2 top = kit::cursor_position(ui);
    const float row_width = kit::available_width(ui);
    const float center_y = top.y + toolbar_row_height / 2.0f;

    kit::Button bypass;
    bypass.label = kit::studio_text(context, view.audio.bypassed ? "Bypassed" : "Bypass");
    bypass.variant = kit::ButtonVariant::Ghost;
    bypass.size = kit::ControlSize::Small;
    bypass.status_dot = view.audio.bypassed ? kit::Tone::Warning : kit::Tone::Success;
    if (bypass.show(ui, base.with("bypass")).activated()) app::queue_action(actions, app::actions::ToggleBypass{});
    kit::tooltip_on_hover(ui, kit::last_item_allocation(ui),
                          kit::studio_text(context, "Hear the dry guitar DI without the rack"));

    const std::vector<engine::ModuleKind> available = available_module_kinds(view.rig.rack);
    kit::same_line(ui, rack_toolbar_spacing);
    std::optional<kit::Rect> add_fx_anchor;
    if (!available.empty()) {
        kit::Button add;
        add.label = kit::studio_text(context, "Add FX");
        add.variant = kit::ButtonVariant::Ghost;
        add.size = kit::ControlSize::Small;
        add.leading_icon = add_fx_icon;
        add.selected = state.add_fx_open;
        if (add.show(ui, base.with("add-fx")).activated()) state.add_fx_open = !state.add_fx_open;
        // Read right after the button is shown, while it is still the last item. The anchor stays
        // empty in the pill branch, which also rules out the popover below.
        add_fx_anchor = kit::last_item_allocation(ui).rect;
        kit::tooltip_on_hover(ui, kit::last_item_allocation(ui),
                              kit::studio_text(context, "Insert a guitar processor into the signal chain"));
    } else {
        const std::string text = all_loaded_text(context);
        kit::status_pill_show(ui, base.with("all-loaded"), theme, kit::no_icon, text, kit::Tone::Success, 0.0f, false);
        kit::tooltip_on_hover(ui, kit::last_item_allocation(ui),
                              kit::studio_text(context, "Every guitar effect is loaded in the signal chain"));
        // Without this, a popover left open would reappear by itself as soon as a module is
        // removed.
        state.add_fx_open = false;
    }

    kit::IconButton reset;
    reset.icon = reset_rig_icon;
    reset.variant = kit::ButtonVariant::Ghost;
    reset.size = kit::ControlSize::Small;
    reset.tooltip = kit::studio_text(context, "Reset rig to Crystal Studio Clean");
    kit::same_line(ui, rack_toolbar_spacing);
    if (reset.show(ui, base.with("reset")).activated()) app::queue_action(actions, app::actions::ResetChain{});

    // Taken before the click is handled, so icon, tooltip, id and effect all agree on the same
    // state.
    const bool open = any_module_drawer_open(view.rig.rack, state.module_drawer_marks);
    // Copying the reset button carries over its variant and size; icon and tooltip must then be
    // replaced.
    kit::IconButton drawers = reset;
    drawers.icon = open ? collapse_drawers_icon : expand_drawers_icon;
    drawers.tooltip = kit::studio_text(context, open ? "Collapse all module drawers" : "Expand all module drawers");
    kit::same_line(ui, rack_toolbar_spacing);
    // The fill covers all kinds, loaded or not, and overwrites marks that followed the enabled
    // flag. The page draws its cards after the toolbar, so they fold in the same frame.
    if (drawers.show(ui, base.with(open ? "collapse-drawers" : "expand-drawers")).activated())
        state.module_drawer_marks.fill(open ? 0 : 1);

    // With five modules loaded and two switched off, the badge receives 3 and 5.
    std::size_t enabled = 0;
    for (const engine::ModuleKind kind : view.rig.rack.chain.used())
        if (view.rig.rack.modules[static_cast<std::size_t>(kind)].enabled) ++enabled;
    kit::right_to_left(ui, base.with("badge"), top.x + row_width, center_y,
                       [&](kit::Ui& row) { studio::chain_summary_badge(row, enabled, view.rig.rack.chain.size()); });
    // Puts the cursor at the left edge below a row of fixed height, so what follows does not
    // depend on how tall the widgets or the badge came out.
    kit::set_cursor_position(ui, {top.x, top.y + toolbar_row_height});

    // The button has already toggled the flag, so a click opens or closes the popover in this same
    // frame.
    if (add_fx_anchor && state.add_fx_open) {
        bool still_open = true;
        bool picked = false;
        AnchoredPopover popover;
        popover.id = kit::root_id("tv-add-fx-popover");
        popover.anchor = *add_fx_anchor;
        popover.width = add_fx_popover_width;
        show_anchored_popover(ui, popover, still_open, [&](kit::Ui& body) {
            draw_add_fx_list(body, available, theme.text_muted, actions, picked);
        });
        // The popover closes when it reports itself dismissed or when a module was picked.
        state.add_fx_open = still_open && !picked;
    }
}

}  // namespace tv::ui
