/*
 * Draws the chain's cards from top to bottom and turns what each card reports into UI state.
 * draw_rack_card_list wraps that pass in a vertex fade, so the cards are painted at full strength
 * and dimmed together afterwards. A stored fold mark and the slot's enabled flag decide whether a
 * card is drawn open, and the result then updates the mark, starts a drag or triggers a scroll.
 * The card rectangles gathered on the way let the caller work out where a dragged card would land.
 */
#include "ui/rack/rack_card_list.hpp"

#include "app/state/app_frames.hpp"
#include "app/state/app_state.hpp"
#include "kit/chrome/scroll_into_view.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/cards.hpp"
#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "ui/kinds/module_view_traits.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/rack/module_card.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

// These values are stored in UiState::module_drawer_marks. The rack toolbar reads and writes the
// same numbers as plain 0, 1 and 2, so both places must change together.
constexpr std::uint8_t mark_shut = 0;
constexpr std::uint8_t mark_open = 1;
constexpr std::uint8_t mark_follow = 2;

bool inside(kit::Rect r, kit::Rect clip) {
    return r.min.x >= clip.min.x && r.min.y >= clip.min.y && r.max.x <= clip.max.x && r.max.y <= clip.max.y;
}

void draw_cards(kit::Ui& ui, const RackCardListInputs& inputs, app::UiState& state, std::optional<engine::ModuleKind>& drag_source,
                std::vector<CardDropTarget>& targets, app::FrameActions& actions) {
    const app::AppView& view = *inputs.view;
    const std::span<const engine::ModuleKind> chain = view.rig.rack.chain.used();
    // An empty chain leaves the drop targets and the drag source untouched.
    if (chain.empty()) {
        kit::EmptyState empty;
        empty.title = kit::studio_text(ui.context(), "Guitar chain is empty");
        empty.description = kit::studio_text(
            ui.context(), "Use Add FX above to insert Gate, Overdrive, Amp Head, Cabinet IR, and Studio FX.");
        empty.icon = empty_chain_icon;
        kit::empty_state_panel(ui, empty);
        return;
    }
    // The drag must be stored under the id the page later reads it with, so a caller drawing
    // inside a nested region passes its own panel.
    const kit::Id rack_panel = inputs.rack_panel.value_or(kit::panel_id(ui));
    const std::uint32_t rate = card_sample_rate(view, state);
    const ModuleActivity activity = module_activity(view.meters);
    for (std::size_t i = 0; i < chain.size(); ++i) {
        const engine::ModuleKind kind = chain[i];
        const std::size_t k = engine::kind_index(kind);
        const engine::ModuleState& slot = view.rig.rack.module(kind);
        const bool open = card_open(state.module_drawer_marks[k], slot.enabled);
        ModuleCardInputs card;
        card.kind = kind;
        card.info = &engine::module_kind_info(kind);
        card.slot = &slot;
        card.selected = card_selected(kind, state.selected_module);
        card.expanded = open;
        card.activity = activity;
        card.sample_rate = rate;
        card.live = inputs.live;
        if (view.rig.custom_ir_name) card.custom_ir_name = *view.rig.custom_ir_name;
        const ModuleCardResult drawn = draw_module_card(ui, card, actions);

        // A click inverts what was drawn, so a card that followed its enabled flag gets a fixed
        // mark from then on. The card is already painted, so the change shows on the next draw.
        if (drawn.title_clicked) state.module_drawer_marks[k] = open ? mark_shut : mark_open;
        if (drawn.handle.drag_started) {
            drag_source = kind;
            set_dragged_card(ui.context(), rack_panel, kind);
            ui.context().request_redraw();
        }
        targets.push_back({i, kind, drawn.card.rect});
        // Clearing the field makes the opening and the scroll happen once; otherwise the card
        // could not be kept shut.
        if (kind == state.last_added_module) {
            state.module_drawer_marks[k] = mark_open;
            if (!inside(drawn.card.rect, kit::region_clip_rect(ui))) kit::scroll_into_view_centred(ui, drawn.card.rect);
            state.last_added_module = std::nullopt;
        }
        kit::add_space(ui, rack_card_gap);
    }
}

}  // namespace

std::uint32_t card_sample_rate(const app::AppView& view, const app::UiState& state) {
    // A running rate counts only while the stream runs. A stored rate of 0 comes out as 8000,
    // while 44100 passes unchanged.
    const std::uint32_t rate = state.host_sample_rate    ? *state.host_sample_rate
                               : view.audio.running_rate && view.audio.running ? *view.audio.running_rate
                                                                        : view.audio.requested.sample_rate;
    return std::max(rate, card_min_sample_rate);
}

bool card_open(std::uint8_t mark, bool enabled) { return mark == mark_follow ? enabled : mark != mark_shut; }

bool card_selected(engine::ModuleKind kind, std::optional<engine::ModuleKind> selected_module) {
    return kind == selected_or_amp(selected_module);
}

void draw_rack_card_list(kit::Ui& ui, const RackCardListInputs& inputs, app::UiState& state,
                         std::optional<engine::ModuleKind>& drag_source,
                         std::vector<CardDropTarget>& targets, app::FrameActions& actions) {
    kit::VertexFade fade(kit::Painter::current().draw_list());
    draw_cards(ui, inputs, state, drag_source, targets, actions);
    // The check keeps NaN away from clamp, which would pass it through to the fade.
    if (std::isfinite(inputs.opacity)) fade.fade(std::clamp(inputs.opacity, 0.0f, 1.0f));
}

}  // namespace tv::ui
