/*
 * Lays out the rack page and carries a card drag from its start to the drop. The dragged kind is
 * kept in the context under the page's panel id, so it survives from frame to frame until a
 * release or a cancel clears it. On each frame the toolbar is drawn first, then a scroll region
 * with the optional output meter and the cards, whose rectangles feed rack_drop_slot. The
 * resulting target places the marker and, on release, goes into a queued MoveModule action.
 */
#include "ui/rack/rack_page.hpp"

#include "app/state/app_frames.hpp"
#include "app/state/app_state.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/input/input_queries.hpp"
#include "ui/memory/ui_memory.hpp"
#include "ui/panels/master_meter.hpp"
#include "ui/rack/rack_toolbar.hpp"
#include "ui/shell/live_figures.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

// Picks the first card whose vertical middle lies below the pointer, so entries must run from top
// to bottom. Without entries the target stays `from` and no marker shows.
RackDropTarget rack_drop_slot(std::span<const CardDropTarget> entries, std::uint64_t from, float pointer_y) {
    RackDropTarget out;
    out.target = from;
    if (entries.empty()) return out;
    out.left = entries.front().rect.min.x;
    out.right = entries.front().rect.max.x;
    for (const CardDropTarget& e : entries) {
        // A pointer exactly on the middle counts as past the card. The negated test also skips on
        // NaN, which then ends up at the last position.
        if (!(pointer_y < (e.rect.min.y + e.rect.max.y) / 2.0f)) continue;
        const std::uint64_t p = e.position;
        // The target is the index after the card has been lifted out, so positions behind it move
        // down by one. Dragging card 0 of A B C D onto the upper half of C (position 2) gives 1,
        // which means B A C D.
        out.target = p > from ? p - 1 : p;
        // The gaps directly above and below the dragged card both leave it where it is, so neither
        // gets a marker.
        out.show_marker = p != from && p != from + 1;
        // The offset is half of rack_card_gap, which centres the line between two cards: a card
        // starting at 100 puts it at 97.5.
        out.marker_y = e.rect.min.y - drop_marker_offset;
        return out;
    }
    // The pointer is below the last middle. The early return for an empty list keeps this
    // subtraction from wrapping around.
    out.target = entries.size() - 1;
    out.show_marker = from != entries.size() - 1;
    out.marker_y = entries.back().rect.max.y + drop_marker_offset;
    return out;
}

void draw_rack_drag_ghost(kit::Ui& ui, engine::ModuleKind kind, float pointer_x, float pointer_y) {
    // The index is checked before the catalogue lookup that depends on it.
    if (engine::kind_index(kind) >= engine::module_kind_count) return;
    kit::Context& ctx = ui.context();
    const kit::KitTheme theme = kit::context_theme(ctx);
    const engine::ModuleKindInfo& info = engine::module_kind_info(kind);
    const kit::Color colour = parse_hex_colour(info.colour);
    const std::string_view name = kit::studio_text(ctx, info.name);
    kit::overlay_area(ui, drag_ghost_id, {pointer_x + drag_ghost_offset.x, pointer_y + drag_ghost_offset.y},
                      [&](kit::Ui& area) {
                          const kit::Allocation a =
                              kit::allocate(area, drag_ghost_id.with("body"), drag_ghost_size, kit::Sense::Hover);
                          const kit::Painter p = kit::Painter::current();
                          const kit::CornerRadii radii = kit::CornerRadii::same(static_cast<std::uint8_t>(drag_ghost_radius));
                          p.fill_rect(a.rect, radii, theme.raised);
                          p.stroke_rect(a.rect, radii, drag_ghost_outline, colour, kit::StrokeKind::Inside);
                          const float cy = a.rect.center().y;
                          p.fill_circle({a.rect.min.x + drag_ghost_dot_x, cy}, drag_ghost_dot_radius, colour);
                          const kit::Vec2 s = kit::measure_text(name, drag_ghost_name_size);
                          kit::paint_text(p, {a.rect.min.x + drag_ghost_name_x, cy - s.y / 2.0f}, name,
                                          drag_ghost_name_size, theme.text, a.rect);
                      });
}

void rack_page_drag_cards(kit::Ui& ui, const app::AppView& view, app::UiState& state, bool show_output,
                          app::FrameActions& actions) {
    rack_page_drag_cards(ui, view, state, show_output, actions, draw_rack_card_list);
}

void rack_page_drag_cards(kit::Ui& ui, const app::AppView& view, app::UiState& state, bool show_output,
                          app::FrameActions& actions, const CardListView& cards) {
    kit::Context& ctx = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Id panel = kit::panel_id(ui);

    draw_rack_toolbar(ui, view, state, actions);
    kit::add_space(ui, rack_toolbar_gap);

    const std::span<const engine::ModuleKind> chain = view.rig.rack.chain.used();
    std::optional<engine::ModuleKind> dragged = dragged_card(ctx, panel);
    if (dragged) {
        // Cancelling comes before the cards are drawn, so a release in the same frame finds no old
        // drag to drop.
        if (input_cancel_drag(ctx)) {
            dragged = std::nullopt;
            clear_dragged_card(ctx, panel);
        } else {
            // The ghost and the marker follow the pointer while nothing else changes.
            ctx.request_redraw();
        }
    }

    kit::scroll_region_show(ui, kit::root_id("rack-page"), kit::available_height(ui), [&](kit::Ui& page) {
        if (show_output && !view.hosted) draw_output_meter(page, view, state, actions, nullptr);
        const float opacity = view.audio.bypassed ? bypass_dim_opacity(theme) : 1.0f;
        const std::optional<kit::Vec2> pointer = input_pointer_position(ctx);

        std::vector<CardDropTarget> entries;
        entries.reserve(chain.size());
        RackCardListInputs inputs;
        inputs.view = &view;
        inputs.opacity = opacity;
        inputs.live = figures_move(view);
        inputs.rack_panel = panel;
        std::optional<engine::ModuleKind> started;
        // An empty std::function would throw when called; here it just leaves the page without
        // cards or drop targets.
        if (cards) cards(page, inputs, state, started, entries, actions);
        // A replacement card list may report a drag through `started` alone, so the page stores it
        // here too. Setting `dragged` lets the ghost appear in the same frame.
        if (started && engine::kind_index(*started) < engine::module_kind_count) {
            dragged = started;
            set_dragged_card(ctx, panel, *dragged);
            ctx.request_redraw();
        }

        if (!dragged) return;
        std::optional<RackDropTarget> target;
        // The target stays empty when there is no pointer or the module has left the chain; a
        // release then ends the drag without a move.
        if (pointer) {
            const auto at = std::find(chain.begin(), chain.end(), *dragged);
            if (at != chain.end()) {
                target = rack_drop_slot(entries, static_cast<std::uint64_t>(at - chain.begin()), pointer->y);
                if (target->show_marker) {
                    // A marker above the first card or below the last lies just outside the
                    // scrolled content; the page's clip is widened to keep it in sight.
                    const kit::Painter p = kit::Painter::current();
                    kit::Rect clip = kit::region_clip_rect(page);
                    clip.min.y -= drop_marker_offset + drop_marker_width;
                    clip.max.y += drop_marker_offset + drop_marker_width;
                    // The clip has to replace the current one, because intersecting with it would
                    // undo the widening.
                    p.push_clip_replacing(clip);
                    p.line({target->left, target->marker_y}, {target->right, target->marker_y}, drop_marker_width,
                           drop_marker_colour);
                    p.pop_clip();
                }
                draw_rack_drag_ghost(page, *dragged, pointer->x, pointer->y);
            }
        }
        // Release is handled last, so the drop uses this frame's rectangles and pointer. The drag
        // is cleared with or without a target, or the ghost would keep following the pointer.
        if (input_primary_released(ctx)) {
            if (target) app::queue_action(actions, app::actions::MoveModule{target->target, *dragged});
            clear_dragged_card(ctx, panel);
        }
    });
}

}  // namespace tv::ui
