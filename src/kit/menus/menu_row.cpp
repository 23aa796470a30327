/*
 * Draws menu entries and the popups that hold them. A row takes its width from its own text and
 * from what the menu already spans, registers itself for navigation, paints, and closes the menu
 * chain when activated. The popup helpers copy the region's style, let a callback alter the copy,
 * build the frame from the result and give that same copy to the region the body runs in.
 */
#include "kit/menus/menu_row.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fields/paint_log.hpp"
#include "kit/menus/menu.hpp"
#include "kit/theme/visuals.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

constexpr float row_height = 28.0f;
constexpr float tooltip_width = 320.0f;

Rect square_at(Vec2 c, float side) { return {{c.x - side / 2, c.y - side / 2}, {c.x + side / 2, c.y + side / 2}}; }

// Halves all four channels, alpha included, rounding half up: 255 gives 128 and 1 stays 1.
Color half_strength(Color c) {
    auto half = [](std::uint8_t v) { return static_cast<std::uint8_t>(std::min(255.0, v * 0.5 + 0.5)); };
    return {half(c.r), half(c.g), half(c.b), half(c.a)};
}

// The clamp keeps the cast in range should t leave 0 to 1. A channel of 51 at t 0.5 gives 26.
Color scaled_half_up(Color c, float t) {
    auto s = [&](std::uint8_t v) { return static_cast<std::uint8_t>(std::clamp(std::floor(v * t + 0.5f), 0.0f, 255.0f)); };
    return {s(c.r), s(c.g), s(c.b), s(c.a)};
}

// How far the region's content reaches to the right of its start.
float content_span(const Ui& ui) {
    const ImGuiWindow* w = ImGui::GetCurrentWindow();
    // CursorMaxPos is the furthest point reached by the items placed so far, so a row sees the
    // width of the rows above it.
    float span = w->DC.CursorMaxPos.x - w->DC.CursorStartPos.x;
    if (const std::optional<MenuTag> menu = enclosing_menu(ui))
        span = std::max(span, menu_nav_width(ui.context(), menu->menu.popup));
    return span;
}

}  // namespace

MenuRow menu_label(std::string_view text) {
    MenuRow row;
    row.label = std::string(text);
    return row;
}

Response MenuRow::show(Ui& ui) const {
    Context& ctx = ui.context();
    const Id id = panel_id(ui).with("zelko-menu-row").with(label);
    if (!kit_row) {
        // The plain look: a borderless button the width of the menu.
        ImGui::PushID(static_cast<int>(imgui_id(id)));
        // ImGui reads a width of 0 as "fit the label" and a negative one as a distance from the
        // right edge, hence the minimum of 1.
        const bool clicked = ImGui::Button(label.c_str(), ImVec2(std::max(content_span(ui), 1.0f), row_height));
        ImGui::PopID();
        Response r;
        r.id = id;
        r.clicked = clicked && ui.enabled();
        r.hovered = ImGui::IsItemHovered();
        if (r.clicked) close_menu_chain(ui);
        return r;
    }
    const KitTheme theme = current_theme(ui);
    const std::string hint = shortcut ? shortcut_text(*shortcut) : std::string();
    // The 64 covers the 30 left of the label and the 9 right of the hint, which leaves at least 25
    // between the two. A label of 100 with a hint of 50 asks for 214; a label of 80 alone gets the
    // minimum of 200.
    const float natural = std::max(measure_text(label, 13.0f).x + (hint.empty() ? 0.0f : measure_text(hint, 12.0f).x) + 64.0f, 200.0f);
    menu_nav_note_width(ui, natural);
    float span = content_span(ui);
    // A NaN span falls back to the natural width; otherwise the row is never narrower than its own
    // text needs.
    const float width = std::isnan(span) ? natural : std::max(natural, span);
    const Allocation a = allocate(ui, id, {width, row_height}, Sense::ClickAndFocus);
    register_menu_in_navigation(ui, a.response, ui.enabled());
    menu_row_widget_info(ui, a.response, label, checked ? std::optional<bool>(true) : std::nullopt);
    // Hovering another row of the menu closes its open submenu.
    if (a.response.hovered) {
        if (const std::optional<MenuTag> menu = enclosing_menu(ui))
            menu_state_set(ctx, menu->menu.popup, std::nullopt, menu->menu.parent);
    }
    // Only painting depends on visibility. A row out of view has already taken its space and
    // registered, and it can still be activated below.
    if (a.visible) {
        // Focus counts only while the window itself has focus. It drives the same wash as
        // hovering, and adds the outline.
        const bool keyboard = ctx.window_focused() && a.focused;
        const float t = transition_value(Easing::EaseOutCubic, ctx, id.with("hover"), theme.reduce_motion, true, 0.1f,
                                         a.response.hovered || keyboard ? 1.0f : 0.0f)
                            .value;
        const Painter p = Painter::current();
        const Rect r = a.rect;
        if (t > 0.0f) {
            const Rect wash{{r.min.x + 4.0f, r.min.y + 1.0f}, {r.max.x - 4.0f, r.max.y - 1.0f}};
            if (warning) {
                // The wash peaks at alpha 34. At t 0.5 it is 17, and below about 0.03 it truncates
                // to 0 and nothing is filled.
                const auto alpha = static_cast<std::uint8_t>(std::min(255.0f, std::max(0.0f, t * 34.0f)));
                if (alpha > 0) p.fill_rect(wash, CornerRadii::same(6), premultiply(Color{0xF5, 0x9E, 0x0B, alpha}));
            } else {
                p.fill_rect(wash, CornerRadii::same(6), scaled_half_up(theme.accent_wash, t));
            }
        }
        if (keyboard) p.stroke_rect(r.expand(-0.5f), CornerRadii::same(4), 1.0f, theme.accent, StrokeKind::Inside);
        Color fg = theme.text;
        // Disabled outranks destructive, which outranks warning. The wash above looks at the
        // warning flag alone, so a row with both flags has danger text on a warning wash.
        if (!ui.enabled()) fg = half_strength(theme.text_muted);
        else if (destructive) fg = theme.danger;
        else if (warning) fg = theme.dark ? Color::hex(0xFB923C) : Color::hex(0xC2410C);
        const float cy = r.center().y;
        // The check mark takes the icon's place, so a checked row does not show its own icon.
        // Labels start at 30 with or without one and stay aligned.
        const KitIcon shown = checked ? icons::check_mark : icon;
        if (shown != no_icon) paint_logged_icon(shown, p, square_at({r.min.x + 15.0f, cy}, 16.0f), fg);
        const Vec2 ls = measure_text(label, 13.0f);
        paint_logged_text(p, {r.min.x + 30.0f, cy - ls.y / 2}, label, 13.0f, fg, r);
        if (!hint.empty()) {
            const Vec2 hs = measure_text(hint, 12.0f);
            const Color muted = ui.enabled() ? theme.text_muted : half_strength(theme.text_muted);
            paint_logged_text(p, {r.max.x - 9.0f - hs.x, cy - hs.y / 2}, hint, 12.0f, muted, r);
        }
    }
    if (a.response.activated() && ui.enabled()) {
        consume_activation_keys(ui, a.response);
        close_menu_chain(ui);
    }
    return a.response;
}

// menu_popup_frame reads the margin, border, fill, shadow and rounding back from this style, so
// they must be written before the frame is built.
void style_menu_popup(Visuals& style, const KitTheme& theme) {
    ImGuiStyle& s = style.imgui;
    s.ItemSpacing.y = 2.0f;
    s.FramePadding = ImVec2(8.0f, 4.0f);
    style.kit.interaction_height = 28.0f;
    style.kit.menu_margin = 6.0f;
    s.WindowMinSize.x = menu_min_width;
    s.Colors[ImGuiCol_PopupBg] = to_imgui(theme.raised);
    s.Colors[ImGuiCol_WindowBg] = to_imgui(theme.raised);
    s.Colors[ImGuiCol_Border] = to_imgui(theme.border);
    s.PopupBorderSize = 1.0f;
    s.PopupRounding = 10.0f;
    style.kit.popup_shadow = theme.dark ? Shadow{with_alpha(Color::black(), 145), 0, 14, 34, 0}
                                        : Shadow{with_alpha(Color::black(), 38), 0, 10, 28, 0};
    s.FrameBorderSize = 0.0f;
    s.Colors[ImGuiCol_BorderShadow] = ImVec4(0, 0, 0, 0);
    // Buttons and fields are transparent at rest, so a plain row shows a fill only while hovered
    // or held.
    s.Colors[ImGuiCol_Button] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_FrameBg] = ImVec4(0, 0, 0, 0);
    s.Colors[ImGuiCol_ButtonHovered] = to_imgui(theme.accent_wash);
    s.Colors[ImGuiCol_ButtonActive] = to_imgui(theme.accent_wash);
    s.Colors[ImGuiCol_HeaderHovered] = to_imgui(theme.accent_wash);
    s.Colors[ImGuiCol_Header] = to_imgui(theme.accent_wash);
    s.FrameRounding = 6.0f;
}

// A config already stored under the tag is replaced, where emplace would keep the old one.
void store_menu_config(TagMap& tags, MenuConfig config) { tags.insert_or_assign(std::string(menu_config_tag), config); }

// The inner highlight is not set here and keeps its default, unlike in popup_frame.
PopupFrame menu_popup_frame(const Visuals& style) {
    PopupFrame f;
    f.margin = style.kit.menu_margin;
    f.stroke = from_imgui(style.imgui.Colors[ImGuiCol_Border]);
    f.stroke_width = style.imgui.PopupBorderSize;
    f.shadow = style.kit.popup_shadow;
    f.fill = from_imgui(style.imgui.Colors[ImGuiCol_PopupBg]);
    f.radius = style.imgui.PopupRounding;
    return f;
}

std::optional<Rect> menu_popup_area(Ui& ui, PopupArea area, const std::function<void(Visuals&)>& style,
                                    const std::function<void(Ui&)>& body) {
    auto styled = std::make_shared<Visuals>(ui.style());
    if (style) style(*styled);
    // `area` is the function's own copy. A frame set by the caller is overwritten, since the style
    // decides it.
    area.frame = menu_popup_frame(*styled);
    return show_popup_area(ui, area, [&](Ui& inner) {
        inner.set_style(styled);
        // The body's ImGui items take their spacing from ImGui's own stack, so it is pushed beside
        // the region's style and popped before other content follows.
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, styled->imgui.ItemSpacing);
        body(inner);
        ImGui::PopStyleVar();
    });
}

std::optional<Rect> menu_popup_area_b(Ui& ui, PopupArea area, const std::function<void(Visuals&)>& style,
                                      std::string_view text) {
    // The width must be known before the popup is placed, so the style is applied to a scratch
    // copy just to learn the margin. The callback therefore runs again in menu_popup_area and must
    // give the same margin both times.
    auto styled = std::make_shared<Visuals>(ui.style());
    if (style) style(*styled);
    const float margin = styled->kit.menu_margin;
    // Text 100 wide with a margin of 6 gives 112; long text stops at 320.
    area.width = std::min(tooltip_width, measure_text(text, 13.0f).x + 2.0f * margin);
    area.close_on_click_outside = false;
    return menu_popup_area(ui, area, style, [&](Ui& inner) {
        const Vec2 s = measure_text(text, 13.0f);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const KitTheme theme = current_theme(inner);
        paint_logged_text(Painter::current(), {at.x, at.y}, text, 13.0f, theme.text,
                          {{at.x, at.y}, {at.x + area.width - 2.0f * margin, at.y + s.y}});
        // Painting does not move ImGui's cursor. The dummy item reserves the text's space, and the
        // popup's height is measured from it.
        ImGui::Dummy(ImVec2(std::max(1.0f, area.width - 2.0f * margin), s.y));
    });
}

}  // namespace tv::kit
