/*
 * Draws the window's three control buttons and acts on them, turns presses near the window border
 * into resizes and paints the window's outline. Minimize and maximize go to the window host, while
 * a close is only returned to the caller. The buttons' common rectangle is stored with its frame
 * number, and the border test reads it so that a press on a button does not start a resize. The
 * remaining functions reduce the context's input and theme to the small structs used here and by
 * callers.
 */
#include "kit/chrome/window_chrome.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/controls/interact.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/theme/theme.hpp"
#include "kit/theme/visuals.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <cmath>

namespace tv::kit {

namespace {

constexpr Id controls_rect_id = root_id("zenvik-window-controls-rect");
// A point within this distance of two adjoining sides is a corner; the narrower edge_band applies
// to a single side.
constexpr float corner_band = 12.0f;
constexpr float edge_band = 7.0f;

Color base_color(WindowControl control, bool active) {
    // In an inactive window all three buttons share one grey.
    if (!active) return {85, 85, 92, 255};
    switch (control) {
        case WindowControl::Close: return {255, 95, 87, 255};
        case WindowControl::Minimize: return {254, 188, 46, 255};
        default: return {40, 200, 64, 255};
    }
}

// r, g and b times 0.8 (half up), alpha 204.
Color pressed_color(Color opaque) {
    // The close colour 255, 95, 87 becomes 204, 76, 70 before it is premultiplied.
    auto ch = [](std::uint8_t v) { return limit_byte(std::floor(v * 0.8 + 0.5)); };
    return premultiply({ch(opaque.r), ch(opaque.g), ch(opaque.b), 204});
}

// Strokes and triangles are offsets from the button's centre c, in points, so the glyph follows
// the button wherever it is placed.
void paint_glyph(const Painter& p, WindowControl control, Vec2 c, bool maximized) {
    const Color ink = premultiply({0, 0, 0, 145});
    switch (control) {
        case WindowControl::Minimize: p.line({c.x - 2.65f, c.y}, {c.x + 2.65f, c.y}, 1.2f, ink); break;
        case WindowControl::Close:
            p.line({c.x - 2.25f, c.y - 2.25f}, {c.x + 2.25f, c.y + 2.25f}, 1.1f, ink);
            p.line({c.x - 2.25f, c.y + 2.25f}, {c.x + 2.25f, c.y - 2.25f}, 1.1f, ink);
            break;
        case WindowControl::Maximize: {
            // These two triangles have their right angles at the outer top left and bottom right,
            // so they point away from the centre.
            if (!maximized) {
                const std::array<Vec2, 3> a{{{c.x - 2.45f, c.y - 0.55f}, {c.x - 2.45f, c.y - 2.45f}, {c.x - 0.55f, c.y - 2.45f}}};
                const std::array<Vec2, 3> b{{{c.x + 2.45f, c.y + 0.55f}, {c.x + 2.45f, c.y + 2.45f}, {c.x + 0.55f, c.y + 2.45f}}};
                p.fill_convex(a, ink);
                p.fill_convex(b, ink);
            } else {
                // Here the right angles sit beside the centre, so the same two triangles point
                // inward.
                const std::array<Vec2, 3> a{{{c.x - 0.55f, c.y - 2.45f}, {c.x - 0.55f, c.y - 0.55f}, {c.x - 2.45f, c.y - 0.55f}}};
                const std::array<Vec2, 3> b{{{c.x + 0.55f, c.y + 2.45f}, {c.x + 0.55f, c.y + 0.55f}, {c.x + 2.45f, c.y + 0.55f}}};
                p.fill_convex(a, ink);
                p.fill_convex(b, ink);
            }
            break;
        }
    }
}

// 12 points below the button instead of the toolkit's usual 4, centred under it.
void label_tooltip(Ui& ui, std::string_view label, const Rect& hit) {
    show_tooltip(ui, label, TooltipAnchor{hit, 12.0f, true});
}

ImGuiMouseCursor cursor_for(ResizeDirection d) {
    switch (d) {
        case ResizeDirection::East:
        case ResizeDirection::West: return ImGuiMouseCursor_ResizeEW;
        case ResizeDirection::North:
        case ResizeDirection::South: return ImGuiMouseCursor_ResizeNS;
        case ResizeDirection::NorthEast:
        case ResizeDirection::SouthWest: return ImGuiMouseCursor_ResizeNESW;
        // Covers the remaining NorthWest and SouthEast corners, which share a diagonal.
        default: return ImGuiMouseCursor_ResizeNWSE;
    }
}

void ring(const Painter& p, Vec2 c, float radius, float width, Color color) {
    if (color.a == 0) return;
    // A segment count of 0 lets ImGui choose one from the radius.
    p.draw_list()->AddCircle(ImVec2(c.x, c.y), radius, to_imgui_color(color), 0, width);
}

// Points on the far edges count as inside, so a pointer exactly on the right or bottom border is
// still a hit.
bool contains_inclusive(const Rect& r, Vec2 p) {
    return p.x >= r.min.x && p.x <= r.max.x && p.y >= r.min.y && p.y <= r.max.y;
}

}  // namespace

bool window_controls_show(Ui& panel, const ChromeColors& colors, bool maximized, bool window_active,
                          const WindowControlLabels& labels) {
    Context& ctx = panel.context();
    // The width fits the discs exactly: centres at 6.5, 27.5 and 48.5 with a radius of 6.5 cover 0
    // to 55.
    const Allocation area = allocate(panel, root_id("zenvik-window-controls"), {55.0f, 26.0f}, Sense::Hover);
    const float cy = area.rect.center().y;
    const bool window_focus = ctx.window_focused();
    const Painter p = Painter::current();
    constexpr std::array<WindowControl, 3> order{WindowControl::Minimize, WindowControl::Maximize, WindowControl::Close};
    bool close = false;
    Rect all{};
    for (int i = 0; i < 3; ++i) {
        const WindowControl control = order[static_cast<std::size_t>(i)];
        const float cx = area.rect.min.x + 6.5f + 21.0f * static_cast<float>(i);
        // The hit area is larger than the disc: 20 wide at a spacing of 21, so neighbours stay 1
        // point apart and the outer two reach 3.5 points beyond the allocated area.
        const Rect hit{{cx - 10.0f, cy - 13.0f}, {cx + 10.0f, cy + 13.0f}};
        all = i == 0 ? hit : Rect{{std::min(all.min.x, hit.min.x), std::min(all.min.y, hit.min.y)},
                                  {std::max(all.max.x, hit.max.x), std::max(all.max.y, hit.max.y)}};
        // The id comes from the control and not from its place in the row, so a changed order
        // would keep each button's id.
        const Id id = id_hash_str("zenvik-window-control", static_cast<std::uint8_t>(control));
        const Allocation b = sense_rect(panel, id, hit, Sense::ClickAndFocus);
        std::string_view label = labels.close;
        if (control == WindowControl::Minimize) label = labels.minimize;
        if (control == WindowControl::Maximize) label = maximized ? labels.restore : labels.maximize;
        window_control_widget_info(ctx, b.response, label);
        if (b.response.hovered) label_tooltip(panel, label, hit);

        const Color base = base_color(control, window_active);
        const Vec2 c{cx, cy};
        p.fill_circle(c, 6.5f, b.pressed ? pressed_color(base) : base);
        ring(p, c, 6.5f, 0.75f, premultiply({0, 0, 0, static_cast<std::uint8_t>(window_active ? 36 : 24)}));
        // The accent ring needs the window itself to be focused, so it disappears while another
        // window has the keyboard, even if the button keeps its focus.
        const bool keyboard = window_focus && ctx.has_focus(id);
        if (keyboard) ring(p, c, 5.5f, 1.5f, colors.accent);
        // Pointing inside the allocated area shows all three glyphs, while keyboard focus shows
        // only that button's own.
        if (b.response.hovered || area.response.hovered || keyboard ||
            (ctx.pointer_position() && contains_inclusive(area.rect, *ctx.pointer_position())))
            paint_glyph(p, control, c, maximized);
        if (b.response.activated()) {
            WindowHost* host = window_host(ctx);
            // The new state is the opposite of the caller's `maximized`; nothing is remembered
            // here, so the caller has to pass the current state each frame. Without a host,
            // minimize and maximize do nothing.
            if (control == WindowControl::Maximize && host != nullptr) host->set_maximized(!maximized);
            if (control == WindowControl::Minimize && host != nullptr) host->minimize();
            if (control == WindowControl::Close) close = true;
            consume_activation_keys(panel, b.response);
        }
    }
    // The frame number lets the reader tell a current rectangle from one left behind after the
    // buttons stopped being drawn.
    write_window_controls_rect(ctx, {ctx.frame_number(), all});
    return close;
}

std::optional<ResizeDirection> resize_direction_at(Vec2 pt, Vec2 screen) {
    const bool near_left = pt.x <= corner_band;
    const bool near_right = pt.x >= screen.x - corner_band;
    const bool near_top = pt.y <= corner_band;
    const bool near_bottom = pt.y >= screen.y - corner_band;
    // Corners are tested before sides, or a point such as (5, 10) would count as West. In an 800
    // by 600 window, (10, 10) is NorthWest, (5, 300) is West and (10, 300) is nothing, being past
    // the 7-point edge band.
    if (near_left && near_top) return ResizeDirection::NorthWest;
    if (near_left && near_bottom) return ResizeDirection::SouthWest;
    if (near_right && near_top) return ResizeDirection::NorthEast;
    if (near_right && near_bottom) return ResizeDirection::SouthEast;
    if (pt.x <= edge_band) return ResizeDirection::West;
    if (pt.x >= screen.x - edge_band) return ResizeDirection::East;
    if (pt.y <= edge_band) return ResizeDirection::North;
    if (pt.y >= screen.y - edge_band) return ResizeDirection::South;
    return std::nullopt;
}

void window_controls_hit_test(Context& ctx, const std::function<void(ResizeDirection)>& resize) {
    const ViewportChromeInfo info = read_viewport_info(ctx);
    if (!info.pointer || info.maximized || info.fullscreen) return;
    // While a widget is held, as in a drag, passing over the border must not change the cursor. A
    // fresh press goes on, because a widget may already have taken that same press.
    if (!info.primary_pressed && ImGui::IsAnyItemActive()) return;
    if (const auto stored = read_window_controls_rect(ctx)) {
        const std::uint64_t now = ctx.frame_number();
        // The rectangle counts if it was written in this frame or the one before, so this test may
        // run before or after the buttons are drawn: at frame 100, 99 and 100 are accepted and 98
        // is not. Checking the order first keeps the unsigned subtraction from wrapping.
        if (stored->frame <= now && now - stored->frame <= 1 && contains_inclusive(stored->rect, *info.pointer)) return;
    }
    const Vec2 screen = ctx.read_input().viewport.size;
    const std::optional<ResizeDirection> dir = resize_direction_at(*info.pointer, screen);
    if (!dir) return;
    ImGui::SetMouseCursor(cursor_for(*dir));
    // Hovering only changes the cursor; the resize starts on the press.
    if (!info.primary_pressed) return;
    // Releases any widget that took this press, so that it does not stay held while the window is
    // being resized.
    ImGui::ClearActiveID();
    // A given callback replaces the host; the host is asked only when there is none.
    if (resize) resize(*dir);
    else if (WindowHost* host = window_host(ctx)) host->begin_resize(*dir);
}

void paint_root_hairline(Context& ctx) {
    const WindowStates s = window_is_maximized_or_fullscreen(ctx);
    if (s.maximized || s.fullscreen) return;
    const Vec2 size = ctx.read_input().viewport.size;
    // The foreground list is drawn over all ImGui windows, so the outline stays visible above
    // their content.
    const Painter p(ImGui::GetForegroundDrawList());
    // Half a point of inset puts the 1-point centred stroke from 0 to 1, wholly inside the window.
    const Rect r{{0.5f, 0.5f}, {size.x - 0.5f, size.y - 0.5f}};
    p.stroke_rect(r, CornerRadii::same(10), 1.0f, Color{26, 26, 26, 26}, StrokeKind::Middle);
}

WindowStates window_is_maximized_or_fullscreen(const Context& ctx) {
    const InputState input = ctx.read_input();
    // A state the platform does not report reads as false, so the window is then treated as an
    // ordinary one.
    return {input.viewport.maximized.value_or(false), input.viewport.fullscreen.value_or(false)};
}

float window_edge_radius(const Context& ctx) {
    const WindowStates s = window_is_maximized_or_fullscreen(ctx);
    // Corners are square in the same two states in which paint_root_hairline draws nothing.
    return s.maximized || s.fullscreen ? 0.0f : window_corner_radius;
}

ViewportChromeInfo read_viewport_info(const Context& ctx) {
    const InputState input = ctx.read_input();
    return {input.pointer, input.viewport.maximized.value_or(false), input.viewport.fullscreen.value_or(false),
            input.button_pressed(PointerButton::Primary)};
}

ChromeColors viewport_window_state(Context& ctx) {
    const KitTheme t = KitTheme::from_style(read_visuals(ctx));
    return {t.background, t.text, t.text_muted, t.accent, t.border};
}

bool read_pointer_state(const Context& ctx, PointerButton button) { return ctx.read_input().button_down(button); }

std::optional<WindowControlsRect> read_window_controls_rect(const Context& ctx) {
    return ctx.read_temp<WindowControlsRect>(controls_rect_id);
}

void write_window_controls_rect(Context& ctx, WindowControlsRect value) {
    ctx.write_temp<WindowControlsRect>(controls_rect_id, value);
}

WindowOptions viewport_builder_with_title(std::string_view title) {
    WindowOptions options;
    options.title = std::string(title);
    // Transparency lets whatever is behind the window show where the rounded corners are left
    // unpainted.
    options.transparent = true;
    // Without system decorations there is no native title bar, so buttons and border resizing have
    // to come from code such as window_controls_show and window_controls_hit_test.
    options.decorations = false;
    return options;
}

}  // namespace tv::kit
