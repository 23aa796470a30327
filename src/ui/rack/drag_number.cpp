/*
 * Draws a labelled number with a slider track and edits it through the pointer and the keyboard.
 * The helpers map between values and fractions of the range, computing in double and reporting
 * through a flag whether the result is usable. Each frame allocates the control, gathers at most
 * one new value from the input, writes it through the caller's pointer, and then describes and
 * paints what is stored. An invalid range or a disabled parent stops the edits but not the
 * drawing.
 */
#include "ui/rack/drag_number.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/controls/progress.hpp"
#include "kit/fonts/font_types.hpp"
#include "kit/paint/color.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "studio/studio_color.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/input/input_queries.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace tv::ui {

namespace {

using kit::Color;
using kit::Rect;
using kit::Vec2;
using studio::linear_multiply;

constexpr float track_inset = 6.0f;
// Keyboard steps are shares of the range, and one of this size or more stands for a jump to the
// end.
constexpr double step_to_bound = 5.0;
// Both are measured from different points: the track starts 6 in, so an end at least 26 in leaves
// the least length of 20.
constexpr float least_track_end = 26.0f, least_track = 20.0f;

// The number's look: its label and value on a line, below them a band with ticks, the
// groove, the fill from the bottom or from zero, and the thumb.
namespace number_look {
constexpr float value_size = 10.8f, label_size = 11.4f;
constexpr float text_line = 7.5f;  // the texts' centre below the top
constexpr float label_gap = 8.0f, least_label = 16.0f;
// The band is 18 high and ends 1.5 above the control's bottom edge.
constexpr float band_rise = 10.5f, band_half_height = 9.0f;  // the band's centre above the bottom
constexpr kit::CornerRadii band_corners = kit::CornerRadii::same(4);
constexpr float band_dark = 0.22f, band_light = 0.28f;
constexpr float band_border = 1.0f, border_dark = 0.72f, border_light = 0.80f;
constexpr int ticks = 8, major_every = 4;
constexpr float tick_count = ticks;
constexpr float major_tick = 3.5f, minor_tick = 2.2f;
constexpr float major_dark = 0.62f, major_light = 0.68f, minor_dark = 0.34f, minor_light = 0.42f;
constexpr float major_width = 1.1f, minor_width = 0.9f, tick_inset = 1.5f;
// The mark runs from 1.2 to 5.5 inside the band's edge. The groove starts 9 - 2.2 = 6.8 inside it,
// so the two do not touch.
constexpr float mark_dark = 0.48f, mark_light = 0.45f, mark_inset = 1.2f, mark_end = 5.5f, mark_width = 1.2f;
constexpr float groove_half_height = 2.2f;
constexpr kit::CornerRadii groove_corners = kit::CornerRadii::same(2);
constexpr Color groove_dark{4, 6, 10, 215};
constexpr float groove_light = 0.2f;
constexpr float resting_fill = 0.85f;
constexpr float least_fill = 0.75f, fill_half_height = 1.7f, fill_from = 1.2f, fill_inset = 0.5f;
constexpr float focus_margin = 1.5f, focus_width = 1.5f;
constexpr kit::CornerRadii focus_corners = kit::CornerRadii::same(6);
}  // namespace number_look

}  // namespace

DragRange drag_range(float min, float max) {
    DragRange r;
    const double lo = min;
    const double hi = max;
    // Equal bounds count as valid and give a span of 0, which the helpers below test before
    // dividing. NaN or infinite bounds and reversed ones are refused.
    r.valid = std::isfinite(lo) && std::isfinite(hi) && lo <= hi && std::isfinite(hi - lo);
    if (r.valid) {
        r.min = lo;
        r.max = hi;
        r.span = hi - lo;
        // The caller's own floats are kept so that reaching an end returns exactly that bound,
        // with no rounding from the arithmetic in between.
        r.min_f = min;
        r.max_f = max;
    }
    return r;
}

double clamp_to_range(const DragRange& r, float value) {
    // NaN would pass through a clamp unchanged. It becomes 0 or the bound nearest to 0: 0 in
    // -5..5, but 2 in 2..10. The range has to be valid, since a clamp needs ordered bounds.
    if (std::isnan(value)) return std::clamp(0.0, r.min, r.max);
    if (value == INFINITY) return r.max;
    if (value == -INFINITY) return r.min;
    return std::clamp(static_cast<double>(value), r.min, r.max);
}

float drag_value_fraction(const DragRange& r, float value) {
    if (r.span == 0.0) return 0.0f;
    // In -12..12 a value of 6 gives 18 / 24 = 0.75. Values outside the range land on 0 or 1.
    return static_cast<float>(std::clamp((clamp_to_range(r, value) - r.min) / r.span, 0.0, 1.0));
}

std::pair<bool, float> drag_value_from_fraction(const DragRange& r, double t) {
    if (!std::isfinite(t)) return {false, 0.0f};
    if (t <= 0.0) return {true, r.min_f};
    if (t >= 1.0) return {true, r.max_f};
    // A fraction of 0.25 in -12..12 gives -6. The clamp below catches a result that rounding has
    // pushed past a bound.
    const auto v = static_cast<float>(r.min + t * r.span);
    if (!std::isfinite(v)) return {false, 0.0f};
    return {true, std::clamp(v, r.min_f, r.max_f)};
}

std::pair<bool, float> drag_value_apply_delta(const DragRange& r, float value, double delta) {
    if (delta == 0.0 || !std::isfinite(delta) || r.span == 0.0) return {false, value};
    // The delta is a share of the range and not an amount in the value's unit: 0.1 in 0..200 moves
    // 50 to 70. Starting from the clamped value brings a stored value outside the range back in.
    const double n = clamp_to_range(r, value) + delta * r.span;
    // True is returned even if the value already sat on this bound; the caller compares old and
    // new itself.
    if (n <= r.min) return {true, r.min_f};
    if (n >= r.max) return {true, r.max_f};
    const auto v = static_cast<float>(n);
    if (!std::isfinite(v)) return {false, value};
    return {true, v};
}

float drag_number_zero_fraction(const DragRange& r) {
    // In -12..36 zero lies at 12 / 48 = 0.25. A range without zero strictly inside it uses the
    // middle.
    if (r.valid && r.min < 0.0 && r.max > 0.0 && r.span != 0.0)
        return static_cast<float>(std::clamp(-r.min / r.span, 0.0, 1.0));
    return 0.5f;
}

std::string drag_number_text(const DragNumberSpec& spec, float value) {
    // A formatter replaces the standard text completely, so decimals, unit and sign settings do
    // not apply with one.
    if (spec.formatter) return spec.formatter(value);
    return kit::format_number(value, spec.decimals, spec.unit, spec.signed_value);
}

DragNumberResponse draw_drag_number(kit::Ui& ui, const DragNumberSpec& spec) {
    kit::Context& ctx = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Id id = kit::id_with_index(kit::panel_id(ui), spec.id_source.value());
    const DragRange range = drag_range(spec.min, spec.max);
    const float available = kit::available_width(ui);
    float wanted = spec.width.value_or(available);
    // NaN would survive the min and max below and reach the layout. The least width also wins over
    // the available one.
    if (std::isnan(wanted)) wanted = available;
    const float w = std::max(std::min(wanted, available), drag_number_min_width);
    const bool live = range.valid && ui.enabled();
    // A child region carries the enabled state, so the caller's own ui keeps its setting for the
    // controls that follow.
    kit::Ui region(ui, {});
    region.set_enabled(live);
    // A control that takes no edits still senses hovering, so its response stays usable for a
    // tooltip.
    const kit::Allocation a =
        kit::allocate(region, id, {w, drag_number_height}, live ? kit::Sense::ClickAndFocus : kit::Sense::Hover);
    const Rect rect = a.rect;
    const float t0 = rect.min.x + track_inset;
    // A control 100 wide starting at 0 has its track from 6 to 94, which is 88 long; one 20 wide
    // gets the least length of 20.
    const float tw = std::max(std::max(rect.max.x - track_inset, rect.min.x + least_track_end) - t0, least_track);

    DragNumberResponse out;
    out.response = a.response;
    out.rect = rect;
    out.drag_started = a.drag_started;
    out.dragged = a.dragged;
    out.drag_stopped = a.drag_stopped;
    out.focused = a.focused;
    const float stored = spec.value ? *spec.value : 0.0f;
    // The pointer branches exclude one another and their order matters: a double click comes
    // before its own hold, and a fine drag before a plain one. Without a value pointer the control
    // shows 0 and edits nothing.
    if (live && spec.value) {
        if (a.response.clicked || a.drag_started) ctx.request_focus(id);
        std::optional<float> next;
        // The kit reports a double click on its second press; that press's hold and
        // release belong to it and do not set the value under the pointer again.
        const kit::Id double_id = id.with("double-click");
        const bool in_double = ctx.read_temp<bool>(double_id).value_or(false);
        if (a.response.double_clicked) {
            ctx.write_temp<bool>(double_id, true);
            if (spec.reference && std::isfinite(*spec.reference))
                next = static_cast<float>(clamp_to_range(range, *spec.reference));
        } else if (in_double) {
            // The frame that finds the button up removes the flag but still takes this branch, so
            // a click reported with the release is passed over too.
            if (!a.held) ctx.remove<bool>(double_id);
        } else if (a.dragged && input_shift_held(ctx)) {
            // A fine drag is relative: each frame adds its own movement, as a scaled-down share of
            // the track, to the stored value.
            const auto [changed, v] =
                drag_value_apply_delta(range, stored, a.drag_delta.x / tw * drag_number_fine_share);
            if (changed) next = v;
        } else if (a.dragged || a.response.clicked) {
            if (const auto p = input_pointer_position(ctx)) {
                // A plain drag or click is absolute. On a track from 6 to 94 a pointer at 50 gives
                // 0.5, and one beyond either end gives that end.
                const double t = std::clamp((p->x - t0) / tw, 0.0f, 1.0f);
                const auto [changed, v] = drag_value_from_fraction(range, t);
                if (changed) next = v;
            }
        }
        if (a.focused) {
            focus_lock_arrows(ctx, id);
            if (const auto step = input_value_step(ctx)) {
                cancel_focus_move(ctx);
                // A step in the same frame as a pointer edit builds on that edit instead of
                // replacing it.
                const float base = next.value_or(stored);
                if (*step <= -step_to_bound) next = range.min_f;
                else if (*step >= step_to_bound) next = range.max_f;
                else if (const auto [changed, v] = drag_value_apply_delta(range, base, *step); changed) next = v;
            }
        }
        // Comparing bits keeps an edit that ends on the same value, such as a drag held at a
        // bound, from being reported as a change. It does tell -0 from 0.
        if (next && std::isfinite(*next) &&
            std::bit_cast<std::uint32_t>(*next) != std::bit_cast<std::uint32_t>(stored)) {
            *spec.value = *next;
            out.response.changed = true;
        }
    }
    if (!range.valid && ctx.has_focus(id)) ctx.surrender_focus(id);
    // Read again after the edit, so the description and the picture show the new value in this
    // same frame.
    const float v = spec.value ? *spec.value : 0.0f;
    const double reported = range.valid ? clamp_to_range(range, v) : 0.0;
    drag_number_description(ctx, out.response, live, spec.label, reported);

    if (a.visible) {
        using namespace number_look;
        const kit::Painter p = kit::Painter::current();
        const bool dark = theme.dark;
        // The text shows the value as stored, while the thumb and the description use it clamped:
        // a stored 15 in 0..10 reads 15 with the thumb at the right end.
        const std::string text = drag_number_text(spec, v);
        const kit::FontId mono{value_size, std::string(kit::family_monospace)};
        const kit::FontId prop{label_size, std::string(kit::family_proportional)};
        const Vec2 ts = kit::measure_text(text, mono);
        const float yc_text = rect.min.y + text_line;
        kit::paint_text(p, {rect.max.x - ts.x, yc_text - ts.y / 2.0f}, text, mono,
                        a.dragged ? theme.accent_strong : theme.text, rect);
        // The value is measured first and the label gets the rest: 100 wide with a value of 30
        // leaves it 62.
        const std::string label =
            kit::elide_text(spec.label, prop, std::max(rect.width() - ts.x - label_gap, least_label));
        const Vec2 ls = kit::measure_text(label, prop);
        kit::paint_text(p, {rect.min.x, yc_text - ls.y / 2.0f}, label, prop, theme.text_muted, rect);

        const float yc = rect.max.y - band_rise;
        const Rect band{{rect.min.x, yc - band_half_height}, {rect.max.x, yc + band_half_height}};
        p.fill_rect(band, band_corners,
                    dark ? kit::lerp_color(theme.background, theme.surface, band_dark)
                         : kit::lerp_color(theme.background, theme.border, band_light));
        p.stroke_rect(band, band_corners, band_border, linear_multiply(theme.border, dark ? border_dark : border_light),
                      kit::StrokeKind::Inside);
        // Eight intervals need nine ticks, and the major ones at 0, 4 and 8 mark both ends and the
        // middle.
        for (int i = 0; i <= ticks; ++i) {
            const bool major = i % major_every == 0;
            const float x = t0 + static_cast<float>(i) / tick_count * tw;
            const float len = major ? major_tick : minor_tick;
            const Color c = linear_multiply(theme.text_muted,
                                            major ? (dark ? major_dark : major_light) : (dark ? minor_dark : minor_light));
            const float width = major ? major_width : minor_width;
            p.line({x, band.min.y + tick_inset}, {x, band.min.y + tick_inset + len}, width, c);
            p.line({x, band.max.y - tick_inset}, {x, band.max.y - tick_inset - len}, width, c);
        }
        if (spec.reference) {
            // A reference outside the range is marked at the nearer end.
            const float f = range.valid ? drag_value_fraction(range, *spec.reference) : 0.5f;
            const float x = t0 + f * tw;
            const Color c = linear_multiply(theme.text, dark ? mark_dark : mark_light);
            p.line({x, band.min.y + mark_inset}, {x, band.min.y + mark_end}, mark_width, c);
            p.line({x, band.max.y - mark_end}, {x, band.max.y - mark_inset}, mark_width, c);
        }
        const Rect groove{{t0, yc - groove_half_height}, {t0 + tw, yc + groove_half_height}};
        // The dark groove's colour is written with plain alpha and has to be premultiplied before
        // it is painted.
        p.fill_rect(groove, groove_corners,
                    dark ? kit::premultiply(groove_dark) : kit::lerp_color(theme.border, theme.text, groove_light));
        // With an invalid range the thumb rests in the middle, where the zero point also falls, so
        // a signed number then shows no fill.
        const float f = range.valid ? drag_value_fraction(range, v) : 0.5f;
        const float vx = t0 + f * tw;
        const Color fill =
            (a.response.hovered || a.dragged) ? theme.accent : linear_multiply(theme.accent, resting_fill);
        if (spec.signed_value) {
            // The fill grows from zero to either side. For 6 in -12..12 on a track from 6 to 94,
            // zero is at 50 and the thumb at 72, so 50 to 72 is filled. Distances up to 0.75 are
            // left out as slivers.
            const float zx = t0 + drag_number_zero_fraction(range) * tw;
            if (std::fabs(vx - zx) > least_fill)
                p.fill_rect({{std::min(vx, zx), yc - fill_half_height}, {std::max(vx, zx), yc + fill_half_height}},
                            groove_corners, fill);
        } else if (vx > t0 + fill_from) {
            p.fill_rect({{t0 + fill_inset, yc - fill_half_height}, {vx, yc + fill_half_height}}, groove_corners, fill);
        }
        // Painted after the groove and the fill so that it lies on top of them.
        kit::paint_slider_thumb(p, theme, groove, a.response, a.dragged, yc, vx);
        // The rectangle is grown by the stroke's own width and stroked inside, so the ring lies
        // just outside the control and covers none of it.
        if (a.focused)
            p.stroke_rect({{rect.min.x - focus_margin, rect.min.y - focus_margin},
                           {rect.max.x + focus_margin, rect.max.y + focus_margin}},
                          focus_corners, focus_width, theme.accent, kit::StrokeKind::Inside);
    }
    return out;
}

}  // namespace tv::ui
