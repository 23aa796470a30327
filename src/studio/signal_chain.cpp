/*
 * Lays out a vertical chain of input chip, rows and output chip joined by connectors, and reports
 * what the user did to it. `show` collects the frame's settings in a `ChainFrame`, which the
 * helpers read and `node_row` also fills with row rectangles, clicks and a starting drag. The drop
 * position is worked out after the rows are placed, since it needs their rectangles. Between
 * frames the dragged row's id stays in the context's temporary storage under the chain's id. The
 * rows themselves are not changed here: the caller has to apply the returned toggle, click or
 * reorder.
 */
#include "studio/signal_chain.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/animation/cycle.hpp"
#include "kit/context.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/studio_catalog.hpp"
#include "kit/layout/cards.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"
#include "studio/hover_hints.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace tv::studio {

using kit::CornerRadii;
using kit::Rect;
using kit::Vec2;

namespace {

// Where a row landed this frame, with its index in the caller's span and its lasting id.
struct RowPlace {
    std::size_t index;
    std::uint64_t id;
    Rect rect;
};

// One frame's drawing of the column.
struct ChainFrame {
    const SignalChain& chain;
    kit::Ui& ui;
    kit::KitTheme theme;
    kit::Catalog catalog;
    kit::Id id;
    Color input_color;
    Color output_color;
    float phase = 0.0f;
    // The drag as it stood before the rows ran; `drag` below may also be set by a row during this
    // frame. The dragged look follows this value, so it appears one frame after the drag starts.
    std::optional<std::uint64_t> drag_at_start;
    std::optional<std::uint64_t> drag;
    ChainResponse response;
    std::vector<RowPlace> places;
};

// Moves the cursor sideways only. A width of 120 in a room of 200 starts 40 in; anything wider
// than the room starts at its left edge instead of spilling out on both sides.
void centre_next(kit::Ui& ui, float left, float room, float width) {
    const Vec2 at = kit::cursor_position(ui);
    kit::set_cursor_position(ui, {left + std::max((room - width) / 2.0f, 0.0f), at.y});
}

void endpoint_chip(ChainFrame& f, kit::Ui& ui, kit::Id id, std::string_view text, Color color, float left, float room) {
    const float w = endpoint_chip_width(text);
    centre_next(ui, left, room, w);
    const kit::Allocation a = kit::allocate(ui, id, {w, chain_chip_height}, kit::Sense::Hover);
    if (!a.visible) return;
    const kit::Painter p = kit::Painter::current();
    p.fill_rect(a.rect, CornerRadii::same(5), f.theme.background);
    p.stroke_rect(a.rect, CornerRadii::same(5), 1.0f, linear_multiply(color, 0.55f), kit::StrokeKind::Inside);
    const kit::FontId font = kit::proportional_font(9.2f);
    // The chip's width is an estimate from the text's length, so the real text is still shortened
    // to fit inside it.
    const std::string shown = kit::elide_text(text, font, w - 8.0f);
    const Vec2 s = kit::measure_text(shown, font);
    const Vec2 c = a.rect.center();
    kit::paint_text(p, {c.x - s.x / 2.0f, c.y - s.y / 2.0f}, shown, font, kit::ensure_contrast(color, f.theme.background),
                    a.rect);
}

// An inactive link is a plain thin line. An active one is coloured and carries one moving dot, or
// two with `dense_flow`, half a link apart.
void connector(ChainFrame& f, kit::Ui& ui, kit::Id id, bool active, Color color, float phase, float left, float room) {
    centre_next(ui, left, room, chain_connector_size.x);
    const kit::Allocation a = kit::allocate(ui, id, chain_connector_size, kit::Sense::Hover);
    if (!a.visible) return;
    const kit::Painter p = kit::Painter::current();
    const float cx = a.rect.center().x;
    if (!active) {
        p.line({cx, a.rect.min.y}, {cx, a.rect.max.y}, 1.0f, f.theme.border);
        return;
    }
    p.line({cx, a.rect.min.y}, {cx, a.rect.max.y}, 1.5f, linear_multiply(color, 0.45f));
    const std::array<float, 2> offsets{0.0f, 0.5f};
    const std::size_t count = f.chain.dense_flow ? 2 : 1;
    for (std::size_t i = 0; i < count; ++i) {
        const float t = offsets[i] + phase;
        // Keeping just the fractional part makes a dot that leaves at the bottom re-enter at the
        // top: offset 0.5 with phase 0.7 gives 1.2, so the dot is drawn 20% of the way down.
        const float y = a.rect.min.y + (t - std::floor(t)) * chain_connector_size.y;
        p.fill_circle({cx, y}, 3.4f, linear_multiply(color, 0.28f));
        p.fill_circle({cx, y}, 1.5f, Color::white());
    }
}

// Places one row, then reads its drag, paints it and reports its clicks. The row and its status
// dot are separate controls, so a click on the dot can toggle while a click elsewhere selects.
void node_row(ChainFrame& f, kit::Ui& ui, const ChainNode& node, std::size_t index, float left, float room) {
    const SignalChain& c = f.chain;
    const kit::KitTheme& t = f.theme;
    const float w = std::max(room - 8.0f, chain_row_min_width);
    const float h = node.enabled ? c.enabled_height : c.bypassed_height;
    centre_next(ui, left, room, w);
    const kit::Id id = SignalChain::row_id(f.id, node.id);
    // The status dot is a control of its own inside the row.
    const Vec2 at = kit::cursor_position(ui);
    // The dot's position is worked out from the cursor before allocating, because the allocation
    // takes the dot's 16 by 16 hit area as an argument.
    const Vec2 dot{at.x + 10.0f, at.y + h / 2.0f};
    const Rect dot_hit{{dot.x - 8.0f, dot.y - 8.0f}, {dot.x + 8.0f, dot.y + 8.0f}};
    const kit::Allocation a = kit::allocate(ui, id, {w, h}, kit::Sense::ClickAndFocus, &dot_hit);
    kit::button_widget_info(ui, a.response, node.label, node.selected);
    // Recorded even for rows that are not visible; the drop target counts on one rectangle per
    // row, in row order.
    f.places.push_back({index, node.id, a.rect});

    // A press alone is a click: the drag begins once the held pointer moves.
    const bool moved = a.drag_delta.x != 0.0f || a.drag_delta.y != 0.0f;
    // The test of `f.drag` lets a single row at a time take the drag. Storing the id, not the
    // index, keeps the drag on the same row if the caller changes the list meanwhile.
    if (c.reorderable && !f.drag && (a.drag_started || a.dragged) && moved) {
        f.drag = node.id;
        ui.context().write_temp<std::uint64_t>(f.id.with("drag"), node.id);
        ui.context().request_redraw();
    }
    if (a.response.hovered) request_cursor(ui, c.reorderable ? PointerCursor::Grab : PointerCursor::Hand);
    const bool being_dragged = f.drag_at_start && *f.drag_at_start == node.id;
    if (being_dragged) request_cursor(ui, PointerCursor::Grabbing);

    const Rect r = a.rect;
    const float cy = r.center().y;
    const kit::Allocation pip = kit::sense_rect(ui, id.with("pip"), dot_hit, kit::Sense::ClickAndFocus);
    // Hovering the dot lights up the row as well, as the dot is a control of its own and may hold
    // the hover in the row's place.
    const bool lifted = a.response.hovered || pip.response.hovered;
    if (a.visible) {
        const kit::Painter p = kit::Painter::current();
        Color fill;
        Color outline;
        if (node.enabled) {
            // The row being dragged fades to 0.06, so it reads as the place left behind while the
            // pill follows the pointer.
            const float k = being_dragged                  ? 0.06f
                            : (node.selected || lifted)    ? (t.dark ? 0.28f : 0.22f)
                                                           : (t.dark ? 0.16f : 0.12f);
            fill = linear_multiply(node.color, k);
            outline = linear_multiply(node.color, being_dragged ? 0.35f : node.selected ? 0.96f : 0.58f);
        } else {
            fill = linear_multiply(t.background, being_dragged ? 0.4f : 0.85f);
            outline = node.selected || lifted ? t.text_muted : t.border;
        }
        p.fill_rect(r, CornerRadii::same(5), fill);
        p.stroke_rect(r, CornerRadii::same(5), node.enabled && node.selected ? 1.4f : 1.0f, outline,
                      kit::StrokeKind::Inside);
        if (node.enabled) {
            p.fill_circle(dot, 4.4f, linear_multiply(node.color, 0.32f));
            p.fill_circle(dot, 2.2f, node.color);
        } else {
            // A bypassed row gets a hollow ring where an enabled one has a filled dot, so the
            // state doesn't depend on colour alone.
            std::array<Vec2, 24> ring;
            for (std::size_t i = 0; i < ring.size(); ++i) {
                const float ang = 6.2831853f * static_cast<float>(i) / static_cast<float>(ring.size());
                ring[i] = {dot.x + 2.4f * std::cos(ang), dot.y + 2.4f * std::sin(ang)};
            }
            p.polyline(ring, true, 1.1f, t.text_muted);
        }
        const kit::FontId font = kit::proportional_font(node.enabled ? 9.8f : 9.2f);
        // The label starts 19 from the left, clear of the dot, and keeps 8 free on the right.
        const std::string shown = kit::elide_text(node.label, font, std::max(r.max.x - 8.0f - (r.min.x + 19.0f), 24.0f));
        const Vec2 s = kit::measure_text(shown, font);
        kit::paint_text(p, {r.min.x + 19.0f, cy - s.y / 2.0f}, shown, font,
                        node.enabled ? kit::ensure_contrast(node.color, t.surface) : t.text_muted, r);
    }
    // Testing the toggle first keeps a double click from also counting as a click in the same
    // frame. The inner checks let the first event win, so a response holds a toggle or a click but
    // not both.
    if (pip.response.activated() || a.response.double_clicked) {
        if (!f.response.toggled && !f.response.clicked) f.response.toggled = node.id;
    } else if (a.response.activated()) {
        if (!f.response.toggled && !f.response.clicked) f.response.clicked = node.id;
    }
    // No hint while a drag is going on, including the frame in which this row or an earlier one
    // starts it.
    if (!f.drag_at_start && !f.drag && a.response.hovered) {
        const std::array<kit::TemplateArg, 1> args{{{"summary", node.summary}}};
        const std::string hint =
            kit::format_message(kit::catalog_text(f.catalog, chain_hint_template(c.reorderable, node.enabled)), args);
        hover_text(ui, a.response, hint);
    }
}

// Draws the small label that follows the pointer, in an overlay area instead of the column, so it
// takes no room among the rows.
void drag_pill(ChainFrame& f, const ChainNode& node, Vec2 at) {
    const kit::KitTheme installed = kit::context_theme(f.ui.context());
    kit::overlay_area(f.ui, f.id.with("drag-pill"), at, [&](kit::Ui& ui) {
        const kit::Allocation a = kit::allocate(ui, f.id.with("drag-pill").with("body"), chain_drag_pill_size, kit::Sense::Hover);
        const kit::Painter p = kit::Painter::current();
        p.fill_rect(a.rect, CornerRadii::same(6), installed.raised);
        p.stroke_rect(a.rect, CornerRadii::same(6), 1.5f, node.color, kit::StrokeKind::Inside);
        const float cy = a.rect.center().y;
        p.fill_circle({a.rect.min.x + 10.0f, cy}, 2.5f, node.color);
        const kit::FontId font = kit::proportional_font(10.0f);
        const std::string shown = kit::elide_text(node.label, font, chain_drag_pill_size.x - 24.0f);
        const Vec2 s = kit::measure_text(shown, font);
        kit::paint_text(p, {a.rect.min.x + 18.0f, cy - s.y / 2.0f}, shown, font, f.theme.text, a.rect);
    });
}

}  // namespace

kit::Id SignalChain::chain_id(const kit::Ui& ui) const { return kit::id_with_index(kit::panel_id(ui), id_source); }

// Built from the row's own id and not its position, so a row keeps its interaction state when the
// order changes.
kit::Id SignalChain::row_id(kit::Id chain, std::uint64_t row) { return kit::id_with_index(chain.with("node"), row); }

// Estimates the width without measuring: "INPUT" has 5 bytes and gives 6.4 * 5 + 24 = 56 before
// the clamp. `size()` counts bytes, so characters outside ASCII count more than once.
float endpoint_chip_width(std::string_view text) {
    return std::clamp(6.4f * static_cast<float>(text.size()) + 24.0f, chain_chip_min_width, chain_chip_max_width);
}

// `node_row` looks the result up in the catalog and then fills in `{summary}`, so the wording
// serves as a lookup key and the placeholder must stay.
std::string_view chain_hint_template(bool reorderable, bool enabled) {
    if (reorderable)
        return enabled ? "{summary} \u2014 Drag to reorder \u00B7 Click dot to bypass"
                       : "{summary} \u2014 Drag to reorder \u00B7 Click dot to enable";
    return enabled ? "{summary} \u2014 Click dot to bypass" : "{summary} \u2014 Click dot to enable";
}

// Finds the first row whose middle lies below y. The target is the index after the dragged row has
// been taken out, hence k - 1 for rows beyond it. With middles at 10, 40 and 70 and row 0 dragged,
// y = 50 stops at k = 2: target 1, marker above row 2.
DropTarget chain_drop_target(std::span<const Rect> rows, std::size_t i, float y) {
    DropTarget out{i, std::nullopt};
    if (rows.empty()) return out;
    for (std::size_t k = 0; k < rows.size(); ++k) {
        if (!(y < (rows[k].min.y + rows[k].max.y) / 2.0f)) continue;
        out.target = k > i ? k - 1 : k;
        // The gaps just above and just below the dragged row both leave it where it is, so neither
        // gets a marker.
        if (k != i && k != i + 1) out.marker_y = rows[k].min.y - chain_marker_gap;
        return out;
    }
    // Below the last middle the row goes to the end, with the marker under the last row unless it
    // is the last row already.
    out.target = rows.size() - 1;
    if (out.target != i) out.marker_y = rows.back().max.y + chain_marker_gap;
    return out;
}

ChainResponse SignalChain::show(kit::Ui& ui, std::span<const ChainNode> rows) const {
    kit::Context& ctx = ui.context();
    const kit::Language language = kit::read_active_language(ctx);
    ChainFrame f{*this, ui, kit::current_theme(ui), kit::studio_catalog(language), chain_id(ui), {}, {}, 0.0f, {}, {}, {}, {}};
    f.input_color = input_color.value_or(f.theme.accent);
    f.output_color = output_color.value_or(f.theme.accent);
    // With reduced motion the pulse stops running, but the links below still depend on `animate`
    // alone, so they keep their active look.
    const bool running = animate && !f.theme.reduce_motion;
    f.phase = kit::cycle_value(ctx, f.id.with("pulse"), false, running, pulse_period);

    const kit::InputState input = ctx.read_input();
    const bool released = input.button_released(kit::PointerButton::Primary);
    if (reorderable) {
        f.drag_at_start = ctx.read_temp<std::uint64_t>(f.id.with("drag"));
        // Escape cancels the drag, and so does a button that is up without a release in this
        // frame, as when the release went unseen. The frame of the release itself must keep the
        // drag, because the drop is handled further down.
        if (f.drag_at_start &&
            (input.key_pressed(kit::Key::Escape) || (!input.button_down(kit::PointerButton::Primary) && !released))) {
            ctx.remove<std::uint64_t>(f.id.with("drag"));
            f.drag_at_start.reset();
        }
        f.drag = f.drag_at_start;
    }
    const std::optional<Vec2> pointer = input.pointer;

    f.places.reserve(rows.size());
    {
        // The column has its own `Ui` in an inner scope, which ends before the footer is laid out
        // in the parent.
        kit::Ui column(ui, {});
        const float left = kit::cursor_position(column).x;
        const float room = kit::available_width(column);
        const std::string_view in_text =
            input_label ? std::string_view(*input_label) : kit::catalog_text(f.catalog, "INPUT");
        endpoint_chip(f, column, f.id.with("input"), in_text, f.input_color, left, room);
        connector(f, column, f.id.with("input-link"), animate, f.input_color, f.phase, left, room);
        // An empty chain still shows both chips, with the label and an inactive link between them.
        if (rows.empty()) {
            const std::string_view empty =
                empty_label ? std::string_view(*empty_label) : kit::catalog_text(f.catalog, "Empty chain");
            const kit::FontId font = kit::proportional_font(10.5f);
            centre_next(column, left, room, kit::measure_text(empty, font).x);
            kit::label_show(column, empty, font, f.theme.text_muted);
            connector(f, column, f.id.with("empty-link"), false, f.input_color, 0.0f, left, room);
        }
        for (std::size_t g = 0; g < rows.size(); ++g) {
            node_row(f, column, rows[g], g, left, room);
            // Each link runs 0.08 of a cycle ahead of the one before, so the dots don't move in
            // step. At row 3 with phase 0.9 the sum is 1.14, which wraps to 0.14.
            const float ph = static_cast<float>(g) * 0.08f + f.phase;
            connector(f, column, kit::id_with_index(f.id.with("link"), rows[g].id), animate && rows[g].enabled,
                      rows[g].color, ph - std::floor(ph), left, room);
        }
        const std::string_view out_text =
            output_label ? std::string_view(*output_label) : kit::catalog_text(f.catalog, "OUTPUT");
        endpoint_chip(f, column, f.id.with("output"), out_text, f.output_color, left, room);
    }

    std::optional<std::size_t> dragged_index;
    if (f.drag) {
        for (const RowPlace& place : f.places)
            if (place.id == *f.drag) dragged_index = place.index;
    }
    std::optional<std::size_t> target;
    // Without a pointer position `target` stays empty, so a release in that frame ends the drag
    // without moving anything.
    if (f.drag && pointer && dragged_index) {
        std::vector<Rect> rects;
        rects.reserve(f.places.size());
        for (const RowPlace& place : f.places) rects.push_back(place.rect);
        const DropTarget drop = chain_drop_target(rects, *dragged_index, pointer->y);
        target = drop.target;
        if (drop.marker_y) {
            kit::Painter::current().line({rects.front().min.x, *drop.marker_y}, {rects.front().max.x, *drop.marker_y}, 2.0f,
                                         f.input_color);
        }
        drag_pill(f, rows[*dragged_index], {pointer->x - chain_drag_pill_offset.x, pointer->y - chain_drag_pill_offset.y});
    }
    if (f.drag && released) {
        // Reports the row's id with its index in the list after removal: the caller takes the row
        // out first and then inserts it there. Dropping it in its old place reports nothing.
        if (target && dragged_index && *target != *dragged_index) f.response.reorder = std::pair{*f.drag, *target};
        // Cleared on a release whether or not the row moved, otherwise the drag would carry on
        // into the next frame.
        ctx.remove<std::uint64_t>(f.id.with("drag"));
    }

    if (show_footer && !rows.empty()) {
        // The footer describes the first selected row and falls back to the first row when none is
        // selected, which is why the chain must not be empty here.
        const ChainNode* shown = &rows.front();
        for (const ChainNode& n : rows)
            if (n.selected) {
                shown = &n;
                break;
            }
        kit::add_space(ui, 6.0f);
        kit::paint_divider(ui);
        kit::add_space(ui, 4.0f);
        kit::label_show(ui, shown->label, kit::emphasis_font(ui, 10.0f), kit::ensure_contrast(shown->color, f.theme.surface));
        kit::label_show(ui, shown->summary, kit::proportional_font(11.0f), f.theme.text_muted);
    }
    return f.response;
}

// For 3 of 5, the templates as written give "3 of 5 active" in the wide form and "3/5" in the
// short one; the catalog supplies the text for the active language.
std::string chain_summary_text(kit::Ui& ui, std::size_t active, std::size_t total, bool wide) {
    const kit::Catalog catalog = kit::studio_catalog(kit::read_active_language(ui.context()));
    const std::string a = std::to_string(active);
    const std::string t = std::to_string(total);
    const std::array<kit::TemplateArg, 2> args{{{"active", a}, {"total", t}}};
    return kit::format_message(kit::catalog_text(catalog, wide ? "{active} of {total} active" : "{active}/{total}"), args);
}

// Shows the short form when there is less room than `chain_badge_wide_width`. The widget info and
// the hover text use the wide form in both cases, so the full meaning stays available.
void chain_summary_badge(kit::Ui& ui, std::size_t active, std::size_t total) {
    const kit::KitTheme t = kit::current_theme(ui);
    const float room = kit::available_width(ui);
    const std::string wide = chain_summary_text(ui, active, total, true);
    const std::string text = room >= chain_badge_wide_width ? wide : chain_summary_text(ui, active, total, false);
    const kit::FontId font = kit::proportional_font(11.2f);
    // Shortened before measuring, so the space allocated below matches the text that is really
    // painted.
    const std::string shown = kit::elide_text(text, font, std::max(room, 0.0f));
    const Vec2 s = kit::measure_text(shown, font);
    const kit::Id id = kit::panel_id(ui).with("chain-summary");
    const kit::Allocation a = kit::allocate(ui, id, s, kit::Sense::Hover);
    kit::emit_widget_info(ui.context(), a.response, [&] {
        kit::WidgetInfo info;
        info.kind = kit::WidgetKind::Label;
        info.label = wide;
        return info;
    });
    if (a.visible) kit::paint_text(kit::Painter::current(), a.rect.min, shown, font, t.text_muted, a.rect.expand(1.0f));
    hover_text(ui, a.response, wide);
}

}  // namespace tv::studio
