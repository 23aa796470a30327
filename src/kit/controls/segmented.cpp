/*
 * Draws a row of exclusive choices and turns clicks and keys into a new chosen index. The widths
 * are measured first, one strip is reserved for the whole row, the navigation keys are applied,
 * and then the segments are sensed and painted from left to right. Keys come before that loop, so
 * its indicator, colours and accessibility info already show the new choice. A click is only found
 * inside the loop, so segments left of the clicked one are still drawn with the old choice in that
 * pass. Focus sits on single segments, not on the strip.
 */
#include "kit/controls/segmented.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/context.hpp"
#include "kit/ui.hpp"

#include <algorithm>
#include <vector>

namespace tv::kit {

namespace {

// Adds the events of one segment to the control's response; whatever is not listed here stays as
// the strip itself reported it.
void merge(Response& into, const Response& r) {
    into.hovered |= r.hovered;
    into.clicked |= r.clicked;
    into.keyboard_activated |= r.keyboard_activated;
    into.double_clicked |= r.double_clicked;
    into.triple_clicked |= r.triple_clicked;
    into.gained_focus |= r.gained_focus;
    into.changed |= r.changed;
}

// Right, Left, Home, End in that order; the first key pressed wins and all its presses go.
std::optional<Key> consume_navigation_key(Context& ctx) {
    for (const Key key : {Key::ArrowRight, Key::ArrowLeft, Key::Home, Key::End}) {
        if (!ctx.key_pressed(key)) continue;
        // Several presses of the key within one pass still move the choice by a single step.
        while (ctx.consume_key(key)) {}
        return key;
    }
    return std::nullopt;
}

}  // namespace

SegmentedMetrics segmented_metrics(ControlSize size, bool comfortable) {
    switch (size) {
        case ControlSize::Small: return {24, 12, 6, 4};
        case ControlSize::Medium: return {28, 12.5f, 6, 4};
        case ControlSize::Large: return {34, 12.5f, 7, 5};
        // A size without numbers of its own follows the theme: comfortable gives the Medium
        // values, otherwise the Small ones.
        default: return comfortable ? SegmentedMetrics{28, 12.5f, 6, 4} : SegmentedMetrics{24, 12, 6, 4};
    }
}

// Two controls in one panel need different salts, or they would share focus and animation state.
Id SegmentedControl::control_id(const Ui& ui) const { return id_with_index(panel_id(ui), id_salt); }

// Keyed by position, not label: when items are reordered, focus and fade stay with the place in
// the row.
Id SegmentedControl::segment_id(const Ui& ui, std::uint64_t index) const {
    return id_with_str(control_id(ui).with("segments"), "seg", index);
}

Response SegmentedControl::show(Ui& ui, std::span<const SegmentItem> items, std::uint64_t& chosen) const {
    const RegionFade fade(ui);
    Context& ctx = ui.context();
    const KitTheme theme = current_theme(ui);
    const SegmentedMetrics m = segmented_metrics(size, theme.comfortable);
    // Compared at the end, because a change by key has no segment response that would carry
    // `changed`.
    const std::uint64_t before = chosen;

    std::vector<float> natural(items.size());
    float sum = 0.0f;
    for (std::size_t i = 0; i < items.size(); ++i) {
        natural[i] = measure_text(items[i].label, m.text_size).x + (items[i].icon != no_icon ? 38.0f : 22.0f);
        sum += natural[i];
    }
    // The extra 4 is the 2-point inset on both sides, so an unconstrained strip gives each segment
    // its natural width.
    const float wanted = width.value_or(4.0f + sum);
    // At least 4, so that the inset rectangle below cannot get a negative width.
    const float final_w = std::max(std::min(wanted, available_width(ui)), 4.0f);
    const Id cid = control_id(ui);
    const Allocation control = allocate(ui, cid, {final_w, m.height}, Sense::Hover);
    Response out = control.response;

    // Keyboard: arrows move the choice among enabled segments, not the focus.
    std::optional<std::size_t> focused;
    for (std::size_t i = 0; i < items.size(); ++i)
        if (ctx.has_focus(segment_id(ui, i))) {
            focused = i;
            break;
        }
    if (focused) {
        std::vector<std::size_t> nav;
        if (ui.enabled())
            for (std::size_t i = 0; i < items.size(); ++i)
                if (items[i].enabled) nav.push_back(i);
        // Not found when the focused segment is disabled or the whole ui is, as the list is then
        // empty; the keys stay unconsumed for others.
        const auto at = std::find(nav.begin(), nav.end(), *focused);
        if (at != nav.end()) {
            if (const std::optional<Key> key = consume_navigation_key(ctx)) {
                const std::size_t pos = static_cast<std::size_t>(at - nav.begin());
                std::size_t next = pos;
                // Steps wrap around: with nav {0, 2, 3}, Right from segment 3 is (2 + 1) % 3 = 0,
                // so segment 0. Left adds the size first because the positions are unsigned.
                if (*key == Key::ArrowRight) next = (pos + 1) % nav.size();
                else if (*key == Key::ArrowLeft) next = (pos + nav.size() - 1) % nav.size();
                else if (*key == Key::Home) next = 0;
                else next = nav.size() - 1;
                chosen = nav[next];
                ctx.request_focus(segment_id(ui, chosen));
                // Focus was just sent to the new segment; a pending move from the same arrow key
                // must not carry it elsewhere.
                ctx.cancel_focus_move();
            }
        }
    }

    const Rect inner = control.rect.expand(-2.0f);
    const Painter p = Painter::current();
    if (control.visible) {
        p.push_clip(control.rect);
        p.fill_rect(control.rect, CornerRadii::same(static_cast<std::uint8_t>(m.trough_radius)),
                    theme.dark ? lerp_color(theme.background, theme.surface, 0.48f) : theme.surface);
        p.pop_clip();
    }
    float x = inner.min.x;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const SegmentItem& item = items[i];
        // Natural widths act as shares: 40 and 60 in an inner width of 200 become 80 and 120.
        const float w = sum > 0.0f ? natural[i] / sum * inner.width() : 0.0f;
        const Rect seg{{x, inner.min.y}, {x + w, inner.max.y}};
        x += w;
        const Id sid = segment_id(ui, i);
        // A scope for each segment, so disabling one item leaves its neighbours enabled.
        Ui scope(ui, {});
        if (!item.enabled) scope.set_enabled(false);
        Allocation a = sense_rect(scope, sid, seg, Sense::ClickAndFocus);
        if (a.response.activated()) {
            // With `focus_on_click` off, a click gives up focus, while activation by key still
            // keeps or takes it.
            if (!focus_on_click && a.response.clicked) ctx.surrender_focus(sid);
            else if (!ctx.has_focus(sid)) ctx.request_focus(sid);
            if (chosen != i) {
                chosen = i;
                a.response.changed = true;
            }
            consume_activation_keys(scope, a.response);
        }
        if (a.focused) ctx.set_focus_lock_filter(sid, FocusLockFilter{false, true, false});
        segmented_control_widget_info(scope, a.response, item.label, item.enabled, chosen == i);

        // Advanced even when the strip is not visible, so the indicator does not replay an old
        // fade on return.
        const float t = eased_toward(ui, sid.with("selection"), chosen == i ? 1.0f : 0.0f, theme.reduce_motion, 0.16f);
        if (control.visible) {
            // Dims only an item that is disabled by itself; in a disabled ui this factor stays 1.
            const float fade = !item.enabled && ui.enabled() ? 0.45f : 1.0f;
            const auto faded = [&](Color c, float by) { return scale_alpha(c, fade * by); };
            const CornerRadii ir = CornerRadii::same(static_cast<std::uint8_t>(m.indicator_radius));
            const float show = std::min(t, 1.0f);
            if (t > 0.0f) {
                // The shadow reaches past its segment, so it is clipped to the strip; the
                // indicator body below is clipped to the segment.
                p.push_clip(control.rect);
                paint_soft_shadow(p, seg, ir,
                                  theme.dark ? Shadow{scale_alpha(Color{0, 0, 0, 64}, show), 0, 1, 4, 0}
                                             : Shadow{scale_alpha(Color{0, 0, 0, 13}, show), 0, 1, 3, 0});
                p.pop_clip();
                p.push_clip(seg);
                if (theme.dark) {
                    const Color body = faded(lerp_color(theme.raised, theme.subtle_fill, 0.65f), show);
                    paint_gradient_rect(p, seg, ir, body, body);
                    paint_inner_highlight(p, seg, ir, faded(Color{0x12, 0x12, 0x12, 0x12}, show));
                } else {
                    p.fill_rect(seg, ir, faded(theme.raised, show));
                    paint_inner_highlight(p, seg, ir, faded(Color{0x50, 0x50, 0x50, 0x50}, show));
                }
                p.pop_clip();
            }
            p.push_clip(seg);
            const Color content = faded(chosen == i ? theme.text : item.enabled ? theme.text_muted : theme.text, 1.0f);
            const float icon = seg.height() > 21.0f ? 15.0f : 13.5f;
            const float gap = item.icon != no_icon ? icon + 6.0f : 0.0f;
            // The label gets what icon, gap and 8 points of margin leave; icon and label are then
            // centred as one block.
            const std::string label = elide_text(item.label, m.text_size, std::max(0.0f, seg.width() - gap - 8.0f));
            const Vec2 ls = measure_text(label, m.text_size);
            const float left = seg.center().x - (ls.x + gap) / 2.0f;
            const float cy = seg.center().y;
            if (item.icon != no_icon)
                paint_icon(item.icon, p, {{left, cy - icon / 2}, {left + icon, cy + icon / 2}}, content);
            paint_text(p, {left + gap, cy - ls.y / 2}, label, m.text_size, content, seg);
            if (a.focused)
                p.stroke_rect(seg.expand(-0.75f), CornerRadii::same(5), 1.5f, faded(theme.accent, 1.0f), StrokeKind::Inside);
            p.pop_clip();
        }
        merge(out, a.response);
    }
    if (chosen != before) out.changed = true;
    return out;
}

}  // namespace tv::kit
