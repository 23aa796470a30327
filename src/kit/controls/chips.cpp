/*
 * Paints status pills, removable chips and switch-like checkboxes. Each show function measures its
 * label, adds fixed insets to get a width, claims that rect through allocate and paints at the
 * same offsets, so an inset must be changed in both the width sum and the drawing. The chip senses
 * its remove cross as a second widget inside its own rect, and the checkbox flips its checked
 * value itself. Hover and check easing are keyed by ids derived from the widget's, while the pill
 * takes its phase from the caller.
 */
#include "kit/controls/chips.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/context.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::kit {

namespace {

constexpr Color white{255, 255, 255, 255};

// A tone without its own case, Tone::None included, comes out as danger.
Color pill_tone(const KitTheme& t, Tone tone) {
    switch (tone) {
        case Tone::Neutral: return t.text_muted;
        case Tone::Info: return t.accent_strong;
        case Tone::Success: return t.success;
        case Tone::Warning: return t.warning;
        default: return t.danger;
    }
}

// Clamps before narrowing, since a value outside 0 to 255 would wrap in the byte.
CornerRadii radii(float r) { return CornerRadii::same(static_cast<std::uint8_t>(std::lround(std::clamp(r, 0.0f, 255.0f)))); }

}  // namespace

// Also sets the height of a checkbox, so chips and checkboxes of one size line up in a row.
float chip_height(ControlSize size, bool comfortable) {
    switch (size) {
        case ControlSize::Small: return 24;
        case ControlSize::Medium: return 28;
        case ControlSize::Large: return 34;
        default: return comfortable ? 28 : 24;
    }
}

void status_pill_show(Ui& ui, Id id, const KitTheme& theme, KitIcon icon, std::string_view label, Tone tone,
                      float phase, bool pulse) {
    const Color c = pill_tone(theme, tone);
    const Color fill = lerp_color(theme.surface, c, theme.dark ? 0.15f : 0.09f);
    const Color border = with_alpha(c, theme.dark ? 62 : 46);
    const FontId font = monospace_font(11.0f);
    const Vec2 ls = measure_text(label, font);
    // 16 is 8 of padding on each side, and 29 adds the dot's 13. With an icon, a pulse and a 40
    // wide label the width is 40 + 16 + 29 = 85, and the text runs from 37 to 77, leaving 8 on the
    // right.
    const float width = std::max(ls.x + (icon != no_icon ? 16.0f : 0.0f) + (pulse ? 29.0f : 16.0f), 28.0f);
    const Allocation a = allocate(ui, id, {width, 22.0f}, Sense::Hover);
    if (!a.visible) return;
    const Painter p = Painter::current();
    const Rect r = a.rect;
    p.push_clip(r);
    p.fill_rect(r, radii(5), fill);
    p.stroke_rect(r, radii(5), 1.0f, border, StrokeKind::Inside);
    float x = r.min.x + 8.0f;
    const float cy = r.center().y;
    if (pulse) {
        // phase counts cycles: v is 0 at phase 0, 1 at 0.5 and 0 again at 1, so a phase that wraps
        // at 1 does not jump. The halo's alpha swings between about 37 and 84 and its radius
        // between 3 and 4.4.
        const float v = 0.5f - 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * phase);
        const int alpha = static_cast<int>(std::clamp((0.55f * v + 0.45f) * 84.0f, 0.0f, 255.0f));
        p.fill_circle({x + 3.5f, cy}, 1.4f * v + 3.0f, with_alpha(c, static_cast<std::uint8_t>(alpha)));
        p.fill_circle({x + 3.5f, cy}, 2.3f, c);
        x += 13.0f;
    }
    if (icon != no_icon) {
        paint_icon(icon, p, {{x, cy - 6.0f}, {x + 12.0f, cy + 6.0f}}, c);
        x += 16.0f;
    }
    paint_text(p, {x, cy - ls.y / 2}, label, font, theme.text, r);
    p.pop_clip();
}

ChipResponse RemovableChip::show(Ui& ui, Id id) const {
    const RegionFade fade(ui);
    const KitTheme theme = current_theme(ui);
    const float h = chip_height(size, theme.comfortable);
    const float r = std::round(h / 2.0f);
    const Color label_color = selected ? theme.accent_strong : theme.text;
    const Vec2 ls = measure_text(label, 12.0f);
    // An icon wins over a swatch when both are set; the drawing below makes the same choice.
    const float lead = icon != no_icon ? 18.0f : swatch ? 12.0f : 0.0f;
    const float remove_w = removable ? 18.0f : 0.0f;
    const float width = ls.x + lead + remove_w + 20.0f;

    const ImVec2 at = ImGui::GetCursorScreenPos();
    // allocate takes the cross's rect as an argument, so it is worked out from the cursor before
    // the chip has its own rect. The centre is 12 from the right edge here and again when painted;
    // the two must agree or clicks miss the cross.
    const Vec2 remove_c{at.x + width - 12.0f, at.y + h / 2.0f};
    const Rect remove_rect{{remove_c.x - 9.0f, remove_c.y - 9.0f}, {remove_c.x + 9.0f, remove_c.y + 9.0f}};
    ChipResponse out;
    // read_only takes clicks away from the body only; the cross is still sensed when removable is
    // set.
    const Allocation a = allocate(ui, id, {width, h}, read_only ? Sense::Hover : Sense::ClickAndFocus,
                                  removable ? &remove_rect : nullptr);
    out.response = a.response;
    chip_widget_info(ui, a.response, label, read_only, selected);
    Allocation remove;
    if (removable) {
        remove = sense_rect(ui, id.with("remove"), remove_rect, Sense::ClickAndFocus);
        chip_remove_widget_info(ui, remove.response, remove_label);
        if (ui.enabled() && remove.response.activated()) {
            out.removed = true;
            // Clears the chip's own click, so a caller that tests both results does not also act
            // on the chip being removed.
            out.response.clicked = false;
            consume_activation_keys(ui, remove.response);
        }
        if (remove.response.hovered && !remove_label.empty()) show_tooltip(ui, remove_label, TooltipAnchor{remove.rect});
    }
    if (!a.visible) return out;
    // Hovering the cross cancels the body's hover, so only one of the two lights up.
    const float t = read_only ? 0.0f
                              : eased_toward(ui, id.with("hover"),
                                             ui.enabled() && a.response.hovered && !remove.response.hovered ? 1.0f : 0.0f,
                                             theme.reduce_motion, 0.1f);
    Color rest;
    Color hover;
    if (selected) {
        rest = lerp_color(theme.raised, theme.accent, theme.dark ? 0.16f : 0.09f);
        hover = lerp_color(theme.raised, theme.accent, theme.dark ? 0.24f : 0.14f);
    } else {
        rest = lerp_color(theme.surface, theme.subtle_fill, 0.30f);
        hover = theme.subtle_fill;
    }
    const Painter p = Painter::current();
    const Rect box = a.rect;
    p.push_clip(box);
    p.fill_rect(box, radii(r), lerp_color(rest, hover, t));
    float x = box.min.x + 10.0f;
    const float cy = box.center().y;
    if (icon != no_icon) {
        paint_icon(icon, p, {{x + 6.5f - 6.75f, cy - 6.75f}, {x + 6.5f + 6.75f, cy + 6.75f}}, label_color);
        x += 18.0f;
    } else if (swatch) {
        p.fill_circle({x + 3.5f, cy}, 3.2f, *swatch);
        x += 12.0f;
    }
    paint_text(p, {x, cy - ls.y / 2}, label, 12.0f, label_color, box);
    if (removable) {
        const Vec2 c{box.max.x - 12.0f, cy};
        if (remove.response.hovered || remove.focused) p.fill_circle(c, 7.5f, theme.subtle_fill);
        if (remove.focused)
            p.stroke_rect({{c.x - 7.5f, c.y - 7.5f}, {c.x + 7.5f, c.y + 7.5f}}, radii(7.5f), 1.25f, theme.accent,
                          StrokeKind::Middle);
        paint_icon(icons::close, p, {{c.x - 5.25f, c.y - 5.25f}, {c.x + 5.25f, c.y + 5.25f}},
                   remove.response.hovered ? theme.text : theme.text_muted);
    }
    if (!read_only && a.focused) p.stroke_rect(box.expand(-0.75f), radii(r), 1.5f, theme.accent, StrokeKind::Inside);
    p.pop_clip();
    return out;
}

Response checkbox_show(Ui& ui, Id id, const Checkbox& box) {
    const RegionFade fade(ui);
    const KitTheme theme = current_theme(ui);
    float font = 13.0f;
    if (box.size == ControlSize::Small || (box.size == ControlSize::Default && !theme.comfortable)) font = 12.0f;
    if (box.size == ControlSize::Large) font = 13.5f;
    const float h = chip_height(box.size, theme.comfortable);
    const bool labelled = box.show_label && !box.label.empty();
    const Vec2 ls = measure_text(box.label, font);
    // The track takes 3 + 32 from the left. A label adds a gap of 8 and 6 at the end, 49 in all;
    // without one, 3 on the right makes 38.
    const float width = labelled ? ls.x + 49.0f : 38.0f;
    Allocation a = allocate(ui, id, {width, h}, Sense::ClickAndFocus);
    if (a.response.activated()) {
        // Flips before the widget info and the painting, so both report the new state in this same
        // frame.
        box.checked = !box.checked;
        a.response.changed = true;
        consume_activation_keys(ui, a.response);
    }
    checkbox_widget_info_emit(ui, a.response, box.label, box.checked);
    if (a.visible) {
        const float c = eased_toward(ui, id.with("checked"), box.checked ? 1.0f : 0.0f, theme.reduce_motion, 0.16f);
        const float hv = eased_toward(ui, id.with("hover"), a.response.hovered ? 1.0f : 0.0f, theme.reduce_motion, 0.1f);
        const Painter p = Painter::current();
        const float cy = a.rect.center().y;
        const Rect track{{a.rect.min.x + 3.0f, cy - 9.0f}, {a.rect.min.x + 35.0f, cy + 9.0f}};
        const Color off = lerp_color(theme.surface, theme.border, theme.dark ? 0.72f : 0.85f);
        p.fill_rect(track, radii(9), lerp_color(off, theme.accent, c));
        p.stroke_rect(track, radii(9), 1.0f, lerp_color(theme.border, theme.accent, 0.85f * c), StrokeKind::Inside);
        if (hv > 0.0f) p.stroke_rect(track.expand(1.0f), radii(10), 1.0f, scale_channels(theme.accent, 0.35f * hv), StrokeKind::Outside);
        // The knob's centre stays 9, half the track's height, from either end. Measured from the
        // control's left edge it travels from 12 to 26, so c = 0.5 puts it at 19.
        const float kx = (track.min.x + 9.0f) + ((track.max.x - 9.0f) - (track.min.x + 9.0f)) * c;
        const float kr = a.pressed ? 6.0f : 7.0f;
        p.fill_circle({kx, cy + 0.5f}, kr, Color{0, 0, 0, 30});
        p.fill_circle({kx, cy}, kr, white);
        if (labelled) paint_text(p, {track.max.x + 8.0f, cy - ls.y / 2}, box.label, font, theme.text, a.rect);
        if (a.focused) p.stroke_rect(track.expand(2.5f), radii(11), 1.5f, theme.accent, StrokeKind::Outside);
    }
    // With the text hidden, the tooltip is where a mouse user can read the label.
    if (!box.show_label && !box.label.empty() && a.response.hovered) show_tooltip(ui, box.label, TooltipAnchor{a.rect});
    return a.response;
}

}  // namespace tv::kit
