/*
 * Lays out, senses and paints text and icon buttons described by plain structs, and builds text,
 * close and copy buttons on top of them. A show call reads the theme, works out sizes, claims a
 * rect through allocate, emits widget info and paints if the rect is visible. Button::show and
 * natural_width share one layout pass, so a row measured ahead agrees with what is drawn. Hover
 * easing and copy feedback are looked up by id, so an id must stay the same from frame to frame.
 */
#include "kit/controls/button.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/motion/timeline.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace tv::kit {

namespace {

constexpr Color white{255, 255, 255, 255};
constexpr Color black{0, 0, 0, 255};

// max() that passes over an operand that is not a number.
float max_num(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

CornerRadii radii_of(float r) { return CornerRadii::same(static_cast<std::uint8_t>(std::lround(r))); }

// Callers test for Tone::None first, because a tone without its own case, None included, comes out
// in the danger colour.
Color tone_dot(const KitTheme& theme, Tone tone) {
    switch (tone) {
        case Tone::Neutral: return theme.text_muted;
        case Tone::Info: return theme.accent;
        case Tone::Success: return theme.success;
        case Tone::Warning: return theme.warning;
        default: return theme.danger;
    }
}

// Primary is filled with theme.accent, so an accent ring would vanish into it. It and Danger get a
// ring in theme.text instead.
bool accent_ring(ButtonVariant v) {
    return v == ButtonVariant::Secondary || v == ButtonVariant::Ghost || v == ButtonVariant::DangerSoft;
}

// Keyboard focus counts as hover, so a focused button shows the hover fill without the mouse, and
// a disabled one eases back to 0. The easing is keyed by an id derived from the widget's own.
float hover_value(Ui& ui, const Allocation& a, const KitTheme& theme) {
    const float target = ui.enabled() && (a.response.hovered || a.focused) ? 1.0f : 0.0f;
    return eased_toward(ui, a.response.id.with("hover"), target, theme.reduce_motion, 0.1f);
}

// A press skips the blend and shades the full hover colour at once, so it shows even when the
// hover easing has barely begun.
Color fill_of(const Ui& ui, const Allocation& a, const KitTheme& theme, const ButtonColors& colors, float t) {
    if (ui.enabled() && a.pressed) return shade_color(colors.hover_fill, theme.dark, 0.08f);
    return lerp_color(colors.fill, colors.hover_fill, t);
}

// Shrinking the rect by 0.75 and stroking inward puts the ring between 0.75 and 2.25 inside the
// edge, where the clip that Button::show sets to its rect does not cut it.
void focus_ring(const Painter& p, const Allocation& a, float radius, ButtonVariant v, const KitTheme& theme) {
    if (!a.focused) return;
    p.stroke_rect(a.rect.expand(-0.75f), radii_of(radius), 1.5f, accent_ring(v) ? theme.accent : theme.text,
                  StrokeKind::Inside);
}

const char* key_name(Key key) {
    switch (key) {
        case Key::ArrowDown: return "↓";
        case Key::ArrowLeft: return "←";
        case Key::ArrowRight: return "→";
        case Key::ArrowUp: return "↑";
        case Key::Escape: return "Esc";
        case Key::Tab: return "Tab";
        case Key::Backspace: return "Backspace";
        case Key::Enter: return "Enter";
        case Key::Space: return "Space";
        case Key::Insert: return "Insert";
        case Key::Delete: return "Delete";
        case Key::Home: return "Home";
        case Key::End: return "End";
        case Key::PageUp: return "PageUp";
        case Key::PageDown: return "PageDown";
        case Key::Comma: return ",";
        case Key::Minus: return "-";
        case Key::Period: return ".";
        case Key::Plus: return "+";
        case Key::Equals: return "=";
        case Key::Slash: return "/";
        default: return nullptr;
    }
}

}  // namespace

// Ctrl and command share one "Ctrl+", so holding both does not print it twice. Digits, letters and
// function keys are computed from enum offsets, so each of those runs must stay contiguous and
// ascending in Key: F5 is 4 past F1, which gives 4 + 1 and "F5".
std::string shortcut_text(const KeyShortcut& s) {
    std::string out;
    if (s.modifiers.ctrl || s.modifiers.command) out += "Ctrl+";
    if (s.modifiers.alt) out += "Alt+";
    if (s.modifiers.shift) out += "Shift+";
    const auto k = static_cast<int>(s.key);
    // Named keys go first because the last branch takes whatever is left. A new key outside the
    // digit and letter runs needs an entry in key_name, or it prints as an F number.
    if (const char* name = key_name(s.key)) out += name;
    else if (k >= static_cast<int>(Key::Num0) && k <= static_cast<int>(Key::Num9))
        out += static_cast<char>('0' + k - static_cast<int>(Key::Num0));
    else if (k >= static_cast<int>(Key::A) && k <= static_cast<int>(Key::Z))
        out += static_cast<char>('A' + k - static_cast<int>(Key::A));
    else out += "F" + std::to_string(k - static_cast<int>(Key::F1) + 1);
    return out;
}

ButtonColors button_colors(const KitTheme& t, ButtonVariant variant, bool selected) {
    const bool dark = t.dark;
    // Rest and hover share one colour here, so hovering leaves a selected button unchanged and
    // only a press shades it. The other variants ignore selected.
    if (selected && (variant == ButtonVariant::Secondary || variant == ButtonVariant::Ghost))
        return {t.accent_wash, t.accent_wash, t.accent_strong};
    switch (variant) {
        case ButtonVariant::Primary: return {t.accent, shade_color(t.accent, true, dark ? 0.10f : 0.08f), t.on_accent};
        case ButtonVariant::Secondary:
            if (dark) return {lerp_color(t.raised, t.subtle_fill, 0.72f), lerp_color(t.subtle_fill, t.text, 0.06f), t.text};
            return {lerp_color(t.surface, t.subtle_fill, 0.35f), t.subtle_fill, t.text};
        // The zero alpha makes both show methods skip the fill at rest, so a Ghost button is bare
        // until hover or focus blends in subtle_fill.
        case ButtonVariant::Ghost: return {Color::transparent(), t.subtle_fill, t.text};
        case ButtonVariant::DangerSoft:
            return {lerp_color(t.raised, t.danger, dark ? 0.14f : 0.08f), lerp_color(t.raised, t.danger, dark ? 0.22f : 0.14f),
                    t.danger};
        case ButtonVariant::Danger:
        default: {
            // The dark theme has a fixed fill here, so a change to theme.danger recolours this
            // variant in light themes only.
            const Color fill = dark ? Color::hex(0xC42622) : t.danger;
            return {fill, shade_color(fill, true, 0.08f), white};
        }
    }
}

// Compact Default matches Small except for its icon, 14.5 against 14. Comfortable Default falls
// through to the last row, which Medium and ExtraLarge also use.
ButtonMetrics button_metrics(ControlSize size, bool comfortable) {
    switch (size) {
        case ControlSize::Small: return {9, 12, 24, 14, 5};
        case ControlSize::Large: return {15, 13.5f, 34, 17, 6};
        case ControlSize::Default:
            if (!comfortable) return {9, 12, 24, 14.5f, 5};
            [[fallthrough]];
        default: return {12, 13, 28, 16, 5};
    }
}

// The third value is half the glyph's side, so Small draws a 14 wide glyph in a 24 square. Only
// ExtraLarge reaches the height of 32 at which radius() goes from 6 to 7.
IconButtonMetrics icon_button_metrics(ControlSize size, bool comfortable) {
    switch (size) {
        case ControlSize::Small: return {24, 24, 7};
        case ControlSize::Medium: return {28, 28, 8};
        case ControlSize::Large: return {30, 26, 7.75f};
        case ControlSize::ExtraLarge: return {34, 34, 8.75f};
        default: return comfortable ? IconButtonMetrics{28, 28, 8} : IconButtonMetrics{24, 24, 7.25f};
    }
}

WidgetInfo toggle_widget_info(const Button& button, bool enabled) {
    return toggle_widget_info(WidgetKind::Button, enabled, button.label, button.selected);
}

namespace {

// The dot's advance; the padding an icon beside a label takes off its side (never below
// the floor).
constexpr float icon_label_gap = button_icon_label_gap;
constexpr float status_dot_advance = 13.0f;
constexpr float status_dot_x = 3.5f;
constexpr float status_dot_radius = 3.2f;
constexpr float shortcut_text_size = 11.0f;
constexpr float shortcut_gap = 12.0f;
constexpr float shortcut_min_gap = 6.0f;
constexpr float shortcut_fade = 0.72f;
// Paddings of 9, 12 and 15 become 7, 10 and 13; the floor takes effect only for a padding below 8.
constexpr float icon_side_padding_cut = 2.0f;
constexpr float icon_side_padding_floor = 6.0f;
constexpr float trailing_icon_gap = 6.0f;
constexpr float leading_icon_nudge = button_leading_icon_nudge;

// One button's measurements for a single call. lead_w, trail_w and short_w include the gap beside
// their part and are 0 when it is absent, so content is a plain sum; hint_w is the bare text.
struct ButtonLayout {
    ButtonMetrics m;
    FontId label_font;
    std::string hint;
    float label_w = 0.0f;
    float hint_w = 0.0f;
    float gap = 0.0f;
    float dot_w = 0.0f;
    float lead_w = 0.0f;
    float trail_w = 0.0f;
    float short_w = 0.0f;
    float content = 0.0f;
    float pad_l = 0.0f;
    float pad_r = 0.0f;
    float width = 0.0f;  // the natural width
};

ButtonLayout layout_button(const Button& b, const Ui& ui, const KitTheme& theme) {
    ButtonLayout l;
    l.m = button_metrics(b.size, theme.comfortable);
    l.hint = b.shortcut ? shortcut_text(*b.shortcut) : std::string();
    l.label_font = button_label_font(ui, l.m.font_size);
    l.label_w = b.label.empty() ? 0.0f : measure_text(b.label, l.label_font).x;
    l.hint_w = b.shortcut ? measure_text(l.hint, shortcut_text_size).x : 0.0f;
    const bool lead = b.leading_icon != no_icon;
    const bool trail = b.trailing_icon != no_icon;
    l.gap = b.label.empty() ? 0.0f : icon_label_gap;
    l.dot_w = b.status_dot != Tone::None ? status_dot_advance : 0.0f;
    l.lead_w = lead ? l.m.icon_size + l.gap : 0.0f;
    l.trail_w = trail ? l.m.icon_size + l.gap : 0.0f;
    l.short_w = b.shortcut ? l.hint_w + shortcut_gap : 0.0f;
    l.content = l.label_w + l.dot_w + l.lead_w + l.short_w + l.trail_w;
    const float cut = std::max(l.m.padding - icon_side_padding_cut, icon_side_padding_floor);
    l.pad_l = lead && !b.label.empty() ? cut : l.m.padding;
    l.pad_r = trail && !b.label.empty() ? cut : l.m.padding;
    // The height is a lower bound, so a button is never narrower than it is tall, and a NaN
    // min_width is passed over. A Small button with a leading icon and a 40 wide label has content
    // 40 + 14 + 6.5 = 60.5 and width 60.5 + 7 + 9 = 76.5.
    l.width = max_num(max_num(l.m.height, b.min_width), l.content + l.pad_l + l.pad_r);
    return l;
}

}  // namespace

float Button::natural_width(const Ui& ui) const { return layout_button(*this, ui, current_theme(ui)).width; }

// Sensing, widget info and key consumption happen even when the button is not visible; only hover
// easing and painting are skipped. While painting, x is a pen that moves right past the dot, the
// icon and the label, and the trailing parts are then placed from the right edge.
Response Button::show(Ui& ui, Id id) const {
    const KitTheme theme = current_theme(ui);
    const ButtonLayout l = layout_button(*this, ui, theme);
    const ButtonMetrics& m = l.m;
    const ButtonColors colors = button_colors(theme, variant, selected);
    const bool strong = variant == ButtonVariant::Primary || variant == ButtonVariant::Danger;
    const Color label_color = !ui.enabled() && strong ? theme.text_muted : colors.text;

    const std::string& hint = l.hint;
    const FontId& label_font = l.label_font;
    const float hint_w = l.hint_w;
    const bool lead = leading_icon != no_icon;
    const bool trail = trailing_icon != no_icon;
    const float gap = l.gap;
    const float trail_w = l.trail_w;
    const float short_w = l.short_w;
    const float content = l.content;
    const float pad_l = l.pad_l;
    const float pad_r = l.pad_r;
    // Full width replaces both the natural width and min_width, with the height as its floor.
    const float width = full_width ? max_num(m.height, available_width(ui)) : l.width;

    const Allocation a = allocate(ui, id, {width, m.height}, sense);
    button_widget_info(ui, a.response, label, selected);
    if (a.visible) {
        // Primary and Danger bring their disabled look (the muted label, the plain fill).
        const RegionFade fade(ui, strong);
        const float t = hover_value(ui, a, theme);
        const Painter p = Painter::current();
        const Rect r = a.rect;
        // Each path from here must reach the pop_clip below, so no early return belongs in this
        // block.
        p.push_clip(r);
        const Color fill = fill_of(ui, a, theme, colors, t);
        const CornerRadii radii = radii_of(m.radius);
        if (fill.a != 0) {
            if (ui.enabled()) {
                if (variant != ButtonVariant::Ghost && variant != ButtonVariant::DangerSoft)
                    paint_soft_shadow(p, r, radii,
                                      theme.dark ? Shadow{with_alpha(black, 64), 0, 1, 4, 0}
                                                 : Shadow{with_alpha(black, 13), 0, 1, 3, 0});
                p.fill_rect(r, radii, fill);
                int alpha = 0;
                if (strong) alpha = theme.dark ? 24 : 36;
                else if (variant == ButtonVariant::Secondary) alpha = theme.dark ? 14 : 90;
                if (alpha > 0) paint_inner_highlight(p, r, radii, with_alpha(white, static_cast<std::uint8_t>(alpha)));
            } else {
                p.fill_rect(r, radii, fill);
            }
        }
        const float cy = r.center().y;
        float x = r.min.x + pad_l;
        // Content is centred unless a full-width button has something at its right end. The max
        // makes content that is too wide start at the padding. The nudge evens out the reduced
        // left padding: in a button 76.5 wide with content 60.5, 38.25 - 30.25 - 1 = 7, which is
        // exactly pad_l.
        if (!(full_width && (trail || shortcut))) {
            const float nudge = lead && !label.empty() && !trail ? leading_icon_nudge : 0.0f;
            x = std::max(x, r.center().x - content / 2.0f + nudge);
        }
        if (status_dot != Tone::None) {
            // On a strong fill the dot takes the label colour, since a tone colour can match the
            // fill: Info is the same accent that fills Primary.
            p.fill_circle({x + status_dot_x, cy}, status_dot_radius, strong ? label_color : tone_dot(theme, status_dot));
            x += status_dot_advance;
        }
        const float icon = m.icon_size;
        if (lead) {
            paint_icon(leading_icon, p, {{x, cy - icon / 2}, {x + icon, cy + icon / 2}}, label_color);
            x += icon + gap;
        }
        // The reduced right padding, so a label that fits the natural width is not cut.
        const float limit = std::max(x, r.max.x - (trail_w + pad_r + short_w));
        const Vec2 ls = measure_text(label, label_font);
        // The clip ends at limit, so a long label is cut before the shortcut and the trailing
        // icon. limit is never left of x, which keeps the clip from turning inside out when there
        // is no room.
        paint_text(p, {x, cy - ls.y / 2}, label, label_font, label_color, {{x, r.min.y}, {limit, r.max.y}});
        x = std::min(limit, x + content);
        float right = r.max.x - m.padding;
        if (trail) {
            float cx = r.max.x - m.padding - icon / 2;
            // Keeps the icon from sliding left over the label; a full-width button pins it to the
            // right edge instead.
            if (!full_width) cx = std::max(cx, x + icon / 2);
            paint_icon(trailing_icon, p, {{cx - icon / 2, cy - icon / 2}, {cx + icon / 2, cy + icon / 2}}, label_color);
            right = cx - icon / 2 - trailing_icon_gap;
        }
        if (shortcut) {
            const Vec2 hs = measure_text(hint, shortcut_text_size);
            // Right-aligned, unless that brings the hint within shortcut_min_gap of x. For a Small
            // button with a 40 wide label and a 30 wide hint, the width is 40 + 42 + 18 = 100, x
            // is 49 and right is 91, so the hint starts at max(55, 61) = 61.
            paint_text(p, {std::max(x + shortcut_min_gap, right - hint_w), cy - hs.y / 2}, hint, shortcut_text_size,
                       scale_channels(label_color, shortcut_fade),
                       r);
        }
        focus_ring(p, a, m.radius, variant, theme);
        p.pop_clip();
    }
    // Stays outside the visibility test, so a focused button that is clipped away still uses up
    // the key press that activated it.
    consume_activation_keys(ui, a.response);
    return a.response;
}

Response IconButton::show(Ui& ui, Id id) const {
    const KitTheme theme = current_theme(ui);
    const IconButtonMetrics m = icon_button_metrics(size, theme.comfortable);
    const Allocation a = allocate(ui, id, {m.width, m.height}, Sense::ClickAndFocus);
    icon_button_widget_info_emit(ui, a.response, tooltip, selected);
    if (!a.visible) return a.response;
    const RegionFade fade(ui, variant == ButtonVariant::Primary || variant == ButtonVariant::Danger);
    const float t = hover_value(ui, a, theme);
    const ButtonColors colors = button_colors(theme, variant, selected);
    const Color glyph = variant == ButtonVariant::Ghost && !selected ? lerp_color(theme.text_muted, theme.text, t)
                                                                      : colors.text;
    const Color fill = fill_of(ui, a, theme, colors, t);
    const Painter p = Painter::current();
    const Rect r = a.rect;
    const CornerRadii radii = radii_of(m.radius());
    if (fill.a != 0) {
        p.fill_rect(r, radii, fill);
        if (ui.enabled()) {
            if (variant == ButtonVariant::Primary || variant == ButtonVariant::Danger) {
                paint_gradient_rect(p, r, radii, fill, fill);
                paint_inner_highlight(p, r, radii, with_alpha(white, theme.dark ? 24 : 36));
            } else if (variant == ButtonVariant::Secondary) {
                paint_inner_highlight(p, r, radii, with_alpha(white, theme.dark ? 14 : 88));
            }
        }
    }
    // The border is outside both the fill test and the enabled test, so a disabled Secondary
    // button keeps its outline.
    if (variant == ButtonVariant::Secondary) {
        const Color border = selected ? lerp_color(theme.border, theme.accent, theme.dark ? 0.45f : 0.35f)
                                      : lerp_color(theme.border, theme.text_muted, theme.dark ? 0.20f : 0.14f);
        p.stroke_rect(r, radii, 1.0f, border, StrokeKind::Inside);
    }
    const Vec2 c = r.center();
    const Rect square{{c.x - m.half_glyph, c.y - m.half_glyph}, {c.x + m.half_glyph, c.y + m.half_glyph}};
    paint_icon(icon, p, square, glyph);
    if (status_dot != Tone::None) {
        // The dot sits at the glyph's top right corner, held 4 from the edges so that its backing
        // disc stays inside the button. Small gives x = min(19.5, 20) = 19.5 and y = max(5.5, 4) =
        // 5.5.
        const Vec2 dot{std::min(square.max.x + 0.5f, r.max.x - 4.0f), std::max(square.min.y + 0.5f, r.min.y + 4.0f)};
        // Drawn over the icon and under the dot, this disc leaves a rim 1.25 wide that separates
        // the two.
        p.fill_circle(dot, 4.0f, theme.surface);
        p.fill_circle(dot, 2.75f, tone_dot(theme, status_dot));
    }
    focus_ring(p, a, m.radius(), variant, theme);
    tooltip_on_hover(ui, a, tooltip);
    return a.response;
}

Response text_button(Ui& ui, Id id, std::string_view label, float min_width, Tone tone) {
    Button b;
    b.label = label;
    // An infinite minimum would pass through max and make the button infinitely wide, so it is
    // dropped before the clamp.
    b.min_width = std::isfinite(min_width) ? std::max(min_width, 0.0f) : 0.0f;
    b.variant = tone == Tone::Danger ? ButtonVariant::DangerSoft : ButtonVariant::Secondary;
    b.size = ControlSize::Small;
    return b.show(ui, id);
}

// While show is false nothing is allocated, so a caller that wants a steady layout must reserve
// the room itself.
bool icon_button_clicked(Ui& ui, Id id, bool show, std::string_view tooltip) {
    if (!show) return false;
    IconButton b;
    b.tooltip = tooltip;
    b.icon = icons::close;
    b.variant = ButtonVariant::Ghost;
    b.size = ControlSize::Small;
    return b.show(ui, id).activated();
}

// Feedback is kept in the context under feedback_id, while the button has a derived id. It is read
// before show, so a successful copy changes the label and icon from the next call on.
bool copy_button_show(Ui& ui, Id feedback_id, std::string_view copy_label, std::string_view copied_label,
                      std::string_view text) {
    Context& ctx = ui.context();
    const bool copied = copy_feedback_active(ctx, feedback_id);
    Button b;
    b.label = copied ? copied_label : copy_label;
    b.leading_icon = copied ? icons::check_mark : icons::copy_pages;
    b.variant = ButtonVariant::Ghost;
    b.size = ControlSize::Small;
    b.selected = copied;
    const Response r = b.show(ui, feedback_id.with("button"));
    if (const std::optional<float> flash = copy_flash_progress(ctx, feedback_id)) {
        // Eases out: at a flash of 0.5, e is 0.75, so the ring has grown by 7.5 of its 10 and its
        // alpha is down to 140 * 0.25 = 35. It is drawn after show has popped its clip, which
        // would hide a ring outside the button.
        const float e = 1.0f - (1.0f - *flash) * (1.0f - *flash);
        const Rect box = r.rect;
        const Color success = with_alpha(current_theme(ui).success, limit_byte(std::round(140.0 * (1.0 - e))));
        Painter::current().stroke_rect(box.expand(10.0f * e), CornerRadii::same(8), 1.5f, success, StrokeKind::Outside);
    }
    if (!r.activated()) return false;
    // ImGui needs a terminating zero, which a string_view may lack. A text with a zero inside it
    // reaches the clipboard cut short, fails the comparison below and returns false.
    const std::string copy(text);
    ImGui::SetClipboardText(copy.c_str());
    // "Copied" only for a text that is on the clipboard now.
    const char* back = ImGui::GetClipboardText();
    if (back == nullptr || copy != back) return false;
    start_copy_feedback(ctx, feedback_id);
    return true;
}

// An activation while the focus is elsewhere leaves the keys alone, since they then belong to
// another widget.
void consume_activation_keys(Ui& ui, const Response& response) {
    Context& ctx = ui.context();
    if (!response.activated() || !ctx.window_focused() || !ctx.has_focus(response.id)) return;
    // Each loop runs until no matching press is left, as one frame can hold several. Space is also
    // taken with the command modifier, Enter only without modifiers.
    for (const Modifiers pattern : {Modifiers::none(), Modifiers::with_command()})
        while (ctx.consume_key(Key::Space, pattern)) {}
    while (ctx.consume_key(Key::Enter, Modifiers::none())) {}
}

}  // namespace tv::kit
