/*
 * Lays out and draws a one-line text field with optional icon, prefix, suffix, check mark,
 * password reveal button and a message line below. TextField::show reserves the box, splits it
 * into a text area and side areas, and runs a TextEditor in the text area. The frame is painted
 * after the editor, once focus is known, but into a lower draw channel so that it lies behind the
 * text. The widths reserved by text_field_text_area and the positions used in text_field_paint and
 * password_reveal_button depend on each other and must be changed together.
 */
#include "kit/fields/text_field.hpp"

#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fields/paint_log.hpp"
#include "kit/fields/text_editor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

constexpr float default_width = 260.0f;
constexpr float minimum_width = 64.0f;
// Room for the reveal button, whose 22 point square centred 14 from the right edge reaches 25
// points in.
constexpr float reveal_reserve = 26.0f;
// Room for the check mark: 13.5 points wide and centred 12 from the edge, it reaches 18.75 points
// in.
constexpr float check_reserve = 20.0f;
// Where the prefix or text starts beside an icon. The icon is 14.5 wide and centred at 14, so it
// ends at 21.25.
constexpr float icon_edge = 26.0f;
constexpr float affix_size = 12.0f;

// Radii are stored as whole bytes, so the argument must round to a value within 0..255.
CornerRadii radii_of(float r) { return CornerRadii::same(static_cast<std::uint8_t>(std::lround(r))); }

Rect square_at(Vec2 c, float side) { return {{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}}; }

Color tone_of(const KitTheme& theme, TextFieldValidation::Kind kind) {
    switch (kind) {
        case TextFieldValidation::Kind::Valid: return lerp_color(theme.border, theme.success, 0.55f);
        case TextFieldValidation::Kind::Warning: return theme.warning;
        case TextFieldValidation::Kind::Error: return theme.danger;
        default: return theme.border;
    }
}

// The kinds that colour the border even without focus and that can show a message line.
bool alarming(TextFieldValidation::Kind kind) {
    return kind == TextFieldValidation::Kind::Warning || kind == TextFieldValidation::Kind::Error;
}

}  // namespace

FieldMetrics field_metrics(ControlSize size, bool comfortable) {
    switch (size) {
        case ControlSize::Small: return {24, 12, 5};
        case ControlSize::Medium: return {28, 13, 5};
        case ControlSize::Large:
        case ControlSize::ExtraLarge: return {34, 13.5f, 6};
        // The default size follows the theme: the same values as Medium when comfortable, as Small
        // otherwise.
        default: return comfortable ? FieldMetrics{28, 13, 5} : FieldMetrics{24, 12, 5};
    }
}

// Fits a requested width to the space. A requested width that is not finite means "fill what is
// available". With a minimum of 64, a request of 260 gives 260 in a space of 400 but 50 in a space
// of 50: the space wins over the minimum.
float field_width_in(float available, float requested, float minimum) {
    float upper = 0.0f;
    if (std::isfinite(available)) {
        upper = std::max(available, 24.0f);
        if (!std::isfinite(requested)) requested = upper;
    } else if (std::isfinite(requested)) {
        // With unbounded space the request itself is the limit, raised to the minimum if smaller.
        upper = std::max(minimum, requested);
    } else {
        upper = std::max(minimum, 240.0f);
        requested = upper;
    }
    // Lowers the minimum when the space is smaller, because std::clamp needs its lower bound not
    // to exceed the upper.
    const float lower = std::min(upper, minimum);
    const float result = std::clamp(requested, lower, upper);
    return std::isnan(result) ? upper : result;
}

float field_width(const Ui& ui, float requested, float minimum) {
    return field_width_in(available_width(ui), requested, minimum);
}

TextArea text_field_text_area(float l, float r, float prefix_width, float suffix_width, bool secret, bool valid,
                              bool icon, float inset) {
    // A negative width means there is no prefix or suffix and no gap; zero would still add the
    // gap.
    const float u = prefix_width < 0.0f ? 0.0f : prefix_width + 3.0f;
    const float v = suffix_width < 0.0f ? 0.0f : suffix_width + 8.0f;
    TextArea a{};
    a.reveal = secret ? reveal_reserve : 0.0f;
    // A secret field gives its right side to the reveal button, so button and check mark never
    // share the space.
    a.check = !secret && valid ? check_reserve : 0.0f;
    a.edge = icon ? icon_edge : inset;
    // Keeps at least 24 points for the text however wide the affixes are. For l = 0, r = 260,
    // inset 10, prefix 20, suffix 15 and a valid plain field, left is 10 + 23 = 33 and right is
    // 260 - (23 + 20) = 217.
    a.left = std::min(r - 24.0f, l + a.edge + u);
    a.right = std::min(r, std::max(r - std::max(inset, v + a.check + a.reveal), a.left + 24.0f));
    return a;
}

int field_halo_alpha(bool focused, float focus_t, TextFieldValidation::Kind kind) {
    // Starts at 0.85 of full strength so the halo shows in the first focused frame: lround(0.85 *
    // 38) = 32, rising to 38 as focus_t reaches 1.
    if (focused) return std::clamp(static_cast<int>(std::lround(std::max(focus_t, 0.85f) * 38.0f)), 0, 255);
    return alarming(kind) ? 17 : 0;
}

// Toggles `revealed` and stores it under the field's id, where TextField::show reads it on the
// next frame. The editor of this frame has already run with the old value.
Response password_reveal_button(Ui& ui, Rect field, Id field_id, const KitTheme& theme, std::string_view show_label,
                                std::string_view hide_label, bool& revealed) {
    const Rect r = square_at({field.max.x - 14.0f, field.center().y}, 22.0f);
    // Names the action a press would perform, taken before the toggle; the tooltip below chooses
    // again and so reflects the new state.
    const std::string_view label = revealed ? hide_label : show_label;
    const Allocation a = sense_rect(ui, field_id.with("eye"), r, Sense::ClickAndFocus);
    password_field_widget_info(ui, a.response, label);
    if (a.response.activated() && ui.enabled()) {
        revealed = !revealed;
        ui.context().write_temp<bool>(field_id.with("reveal-secret"), revealed);
    }
    if (a.visible) {
        const Painter p = Painter::current();
        const bool lit = a.response.hovered || a.focused;
        if (lit) p.fill_rect(r, CornerRadii::same(4), theme.subtle_fill);
        paint_logged_icon(revealed ? icons::eye_struck_through : icons::eye, p, square_at(r.center(), 14.5f),
                          a.response.hovered ? theme.text : theme.text_muted);
    }
    if (a.response.hovered) {
        const std::string tip(revealed ? hide_label : show_label);
        show_tooltip(ui, tip, TooltipAnchor{a.rect});
    }
    consume_activation_keys(ui, a.response);
    return a.response;
}

void text_field_validation_line(Ui& ui, const KitTheme& theme, const TextFieldValidation& v, float width) {
    // Returns before allocating, so a field without a message takes no extra height.
    if (!alarming(v.kind) || v.message.empty()) return;
    const bool warning = v.kind == TextFieldValidation::Kind::Warning;
    const Color color = warning ? theme.warning : theme.danger;
    const Vec2 text_size = measure_text(v.message, 11.0f);
    const float h = std::max(14.0f, text_size.y);
    const Allocation a = allocate(ui, root_id("zelko-field-message").with(v.message), {width, h}, Sense::Hover);
    if (!a.visible) return;
    const Painter p = Painter::current();
    // A 14 point square for the icon, centred on the line; the text follows 5 points later, 19
    // from the left edge.
    const Rect cell{{a.rect.min.x, a.rect.center().y - 7.0f}, {a.rect.min.x + 14.0f, a.rect.center().y + 7.0f}};
    paint_logged_icon(warning ? icons::warning : icons::error, p, cell.expand(-0.5f), color);
    const float x = cell.max.x + 5.0f;
    paint_logged_text(p, {x, a.rect.center().y - text_size.y / 2}, v.message, 11.0f, color,
                      {{x, a.rect.min.y}, {a.rect.min.x + width, a.rect.max.y}});
}

void text_field_paint(Ui& ui, const KitTheme& theme, const TextFieldValidation& v, const TextFieldPaint& f) {
    const Painter p = Painter::current();
    const Rect r = f.rect;
    const bool enabled = ui.enabled();
    const Color tone = tone_of(theme, v.kind);
    Color fill = theme.dark ? lerp_color(theme.background, theme.surface, 0.34f) : theme.raised;
    if (!enabled) fill = theme.surface;
    Color border;
    float border_w = 1.0f;
    if (!f.focused) {
        border = alarming(v.kind) ? tone : lerp_color(fill, theme.border, theme.dark ? 0.45f : 0.55f);
        border_w = alarming(v.kind) ? 1.5f : 1.0f;
    } else {
        // Moves from the resting tone to the accent colour as focus_t goes from 0 to 1. A warning
        // or error keeps its own colour even while focused.
        border = alarming(v.kind) ? tone : lerp_color(tone, theme.accent, f.focus_t);
        border_w = 1.5f;
    }
    const CornerRadii radii = radii_of(f.radius);
    if (enabled) {
        // Painted before the fill and the border, which then lie on top of it.
        const int halo = field_halo_alpha(f.focused, f.focus_t, v.kind);
        if (halo > 0)
            p.stroke_rect(r.expand(1.5f), radii_of(f.radius + 2.0f), 3.0f, with_alpha(tone, static_cast<std::uint8_t>(halo)),
                          StrokeKind::Outside);
    }
    p.fill_rect(r, radii, fill);
    // Shortened by the radius at both ends so that the line stays clear of the rounded corners.
    if (theme.dark && enabled)
        p.line({r.min.x + f.radius, r.max.y - 0.5f}, {r.max.x - f.radius, r.max.y - 0.5f}, 1.0f, Color{12, 12, 12, 12});
    p.stroke_rect(r, radii, border_w, border, StrokeKind::Inside);
    const float cy = r.center().y;
    if (f.icon != no_icon) paint_logged_icon(f.icon, p, square_at({r.min.x + 14.0f, cy}, 14.5f), theme.text_muted);
    if (!f.prefix.empty()) {
        const Vec2 s = measure_text(f.prefix, affix_size);
        // Starts at the same edge from which the text area was measured, so the text follows 3
        // points after the prefix.
        paint_logged_text(p, {r.min.x + f.edge, cy - s.y / 2}, f.prefix, affix_size, theme.text_muted, r);
    }
    if (!f.suffix.empty()) {
        const Vec2 s = measure_text(f.suffix, affix_size);
        // Normally equals the text area's right end, as in 260 - 0 - 20 - 15 - 8 = 217. In a
        // narrow field the text area keeps its 24 points, and the maximum stops the suffix from
        // covering it.
        const float x = std::max(f.text_right, r.max.x - f.reveal - f.check - s.x - 8.0f);
        paint_logged_text(p, {x, cy - s.y / 2}, f.suffix, affix_size, theme.text_muted, r);
    }
    if (v.kind == TextFieldValidation::Kind::Valid && !f.secret)
        paint_logged_icon(icons::check_mark, p, square_at({r.max.x - 12.0f, cy}, 13.5f), theme.success);
}

// Returns the editor's response, so its id is that of the inner text item and not of the frame.
// `text` is dereferenced and must point to a string.
Response TextField::show(Ui& ui) const {
    Context& ctx = ui.context();
    const KitTheme theme = current_theme(ui);
    const Id field_id = id_with_index(panel_id(ui), id_salt);
    const FieldMetrics m = field_metrics(size, theme.comfortable);
    const float h = height.value_or(m.height);
    const float ts = text_size.value_or(m.text_size);
    const float radius = size == ControlSize::Large ? 6.0f : 5.0f;
    const float w = field_width(ui, width.value_or(default_width), minimum_width);

    // The field, then its message line 4 points below.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4.0f));
    const Allocation field = allocate(ui, field_id, {w, h}, Sense::Hover);
    const Rect r = field.rect;
    ImDrawList* list = Painter::current().draw_list();
    ImDrawListSplitter slot;
    // Channel 1 takes the editor and the reveal button, channel 0 the frame painted later; merging
    // puts channel 0 underneath.
    slot.Split(list, 2);
    slot.SetCurrentChannel(list, 1);

    bool revealed = secret && ctx.read_temp<bool>(field_id.with("reveal-secret")).value_or(false);
    const std::string_view pre = prefix.value_or("");
    const std::string_view suf = suffix.value_or("");
    // Passes -1 for an empty prefix or suffix, so that no gap is reserved for it.
    const TextArea area = text_field_text_area(r.min.x, r.max.x, pre.empty() ? -1.0f : measure_text(pre, affix_size).x,
                                               suf.empty() ? -1.0f : measure_text(suf, affix_size).x, secret,
                                               validation.kind == TextFieldValidation::Kind::Valid, icon != no_icon,
                                               inset.value_or(10.0f));
    const float left = area.left;
    const float right = area.right;

    TextEditor editor;
    editor.id = field_id.with("text");
    editor.rect = {{left, r.min.y}, {right, r.max.y}};
    editor.font = FontId{monospace ? ts - 0.5f : ts,
                         std::string(monospace ? family_monospace : family_proportional)};
    editor.vertical_margin = theme.comfortable ? 4.0f : 2.0f;
    editor.hint = hint;
    editor.hint_color = theme.text_muted;
    editor.text_color = theme.text;
    editor.password = secret && !revealed;
    editor.interactive = ui.enabled();
    const Response response = editor.show(ui, *text);
    text_field_widget_info(ctx, editor.id, label, hint, validation);

    if (secret) password_reveal_button(ui, r, field_id, theme, show_label, hide_label, revealed);

    slot.SetCurrentChannel(list, 0);
    if (field.visible) {
        const bool focused = ctx.has_focus(editor.id) && ctx.window_focused();
        // Eases between 0 and 1 as focus comes and goes; the value drives the border blend and the
        // halo.
        const float t = transition_value(Easing::EaseOutCubic, ctx, field_id.with("focus"), theme.reduce_motion, false,
                                         0.14f, focused ? 1.0f : 0.0f)
                            .value;
        TextFieldPaint paint;
        paint.rect = r;
        paint.radius = radius;
        paint.focused = focused;
        paint.focus_t = t;
        paint.secret = secret;
        paint.icon = icon;
        paint.prefix = pre;
        paint.suffix = suf;
        paint.text_right = right;
        paint.edge = area.edge;
        paint.reveal = area.reveal;
        paint.check = area.check;
        text_field_paint(ui, theme, validation, paint);
    }
    // Must run even when the field is not visible, since the list was split in any case.
    slot.Merge(list);
    // The message line starts under the field, not at the region's line start.
    ImGui::SetCursorScreenPos(ImVec2(r.min.x, ImGui::GetCursorScreenPos().y));
    text_field_validation_line(ui, theme, validation, w);
    // Popped after the message line, because the 4 point spacing has to hold for that line too.
    ImGui::PopStyleVar();
    return response;
}

}  // namespace tv::kit
