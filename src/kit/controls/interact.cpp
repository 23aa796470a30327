#include "kit/controls/interact.hpp"

#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/fonts/font_manager.hpp"
#include "kit/imgui_bridge.hpp"
#include "kit/text/label.hpp"
#include "kit/text/text_layout.hpp"
#include "kit/text/text_paint.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>


namespace tv::kit {

namespace {

// A held widget's drag between frames, stamped with the frame so that a rerun of the
// pass sees the same start, stop and delta as the discarded pass.
struct DragTrack {
    std::uint64_t frame = 0;
    bool held_before = false;
    bool held_now = false;
    Vec2 pointer_before;
    Vec2 pointer_now;
};

void sense_drag(Context& ctx, Id id, Allocation& out) {
    const Id key = id.with("zelko-drag");
    const std::uint64_t frame = ctx.frame_number();
    std::optional<DragTrack> track = ctx.read_temp<DragTrack>(key);
    if (!track && !out.held) return;
    DragTrack t = track.value_or(DragTrack{});
    const Vec2 pointer = ctx.pointer_position().value_or(t.pointer_now);
    if (t.frame != frame) {
        t = DragTrack{frame, t.held_now, out.held, t.held_now ? t.pointer_now : pointer, pointer};
    } else {
        t.held_now = out.held;
        t.pointer_now = pointer;
    }
    out.dragged = out.held;
    out.drag_started = out.held && !t.held_before;
    out.drag_stopped = !out.held && t.held_before;
    if (out.held && t.held_before) out.drag_delta = {t.pointer_now.x - t.pointer_before.x, t.pointer_now.y - t.pointer_before.y};
    if (!out.held && !t.held_before) ctx.remove<DragTrack>(key);
    else ctx.write_temp<DragTrack>(key, t);
}

Allocation sense(Ui& ui, Id id, const ImRect& bb, Sense how, const Rect* hole) {
    Context& ctx = ui.context();
    Allocation out;
    out.rect = {{bb.Min.x, bb.Min.y}, {bb.Max.x, bb.Max.y}};
    out.response.id = id;
    out.response.rect = out.rect;
    const ImGuiID item = imgui_id(id);
    if (detail::allocation_log != nullptr) detail::allocation_log->push_back(id);
    if (detail::allocation_rect_log != nullptr) detail::allocation_rect_log->emplace_back(id, out.rect);
    out.visible = ImGui::ItemAdd(bb, item);
    ctx.create_access_node(id);
    if (!ui.enabled()) return out;
    if (how == Sense::ClickAndFocus) {
        ctx.register_focusable(id);
        // A pointer press elsewhere takes the keyboard focus away, as on any desktop; a
        // click on the widget does not give focus (Tab does, or the widget asks for it),
        // so that the window's keys stay the window's after a pointer click.
        const bool pressed_elsewhere =
            ImGui::IsMouseClicked(ImGuiMouseButton_Left) && !ImGui::IsMouseHoveringRect(bb.Min, bb.Max, false);
        if (pressed_elsewhere && ctx.has_focus(id)) ctx.surrender_focus(id);
        out.focused = ctx.window_focused() && ctx.has_focus(id);
        out.response.gained_focus = ctx.gained_focus(id);
        if (out.focused && (ctx.key_pressed(Key::Space) || ctx.key_pressed(Key::Enter)))
            out.response.keyboard_activated = true;
    }
    if (!out.visible) return out;
    if (hole != nullptr && ImGui::IsMouseHoveringRect(ImVec2(hole->min.x, hole->min.y), ImVec2(hole->max.x, hole->max.y)))
        return out;
    if (how == Sense::Hover) {
        // Hover only claims nothing, so controls nested inside still take the pointer.
        out.response.hovered = ImGui::IsWindowHovered() && ImGui::IsMouseHoveringRect(bb.Min, bb.Max);
        return out;
    }
    bool hovered = false;
    bool held = false;
    // A held control stays Dear ImGui's active item while the pointer wanders off it.
    if (ImGui::GetActiveID() == item) ImGui::KeepAliveID(item);
    out.response.clicked = ImGui::ButtonBehavior(bb, item, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
    out.response.hovered = hovered;
    out.pressed = held && hovered;
    out.held = held;
    out.response.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    sense_drag(ctx, id, out);
    return out;
}

}  // namespace

Allocation allocate(Ui& ui, Id id, Vec2 size, Sense how, const Rect* hole) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
    ImGui::ItemSize(bb);
    return sense(ui, id, bb, how, hole);
}

Allocation sense_rect(Ui& ui, Id id, Rect rect, Sense how) {
    // The enclosing control stays the last item, for the caller's tooltips and rectangles.
    const ImGuiLastItemData outer = ImGui::GetCurrentContext()->LastItemData;
    const Allocation out = sense(ui, id, ImRect(rect.min.x, rect.min.y, rect.max.x, rect.max.y), how, nullptr);
    ImGui::GetCurrentContext()->LastItemData = outer;
    return out;
}

Allocation last_item_allocation(const Ui&) {
    const ImGuiLastItemData& last = ImGui::GetCurrentContext()->LastItemData;
    Allocation out;
    out.rect = Rect{{last.Rect.Min.x, last.Rect.Min.y}, {last.Rect.Max.x, last.Rect.Max.y}};
    out.visible = ImGui::IsRectVisible(last.Rect.Min, last.Rect.Max);
    return out;
}

Id panel_id(const Ui& ui) {
    for (const Ui* region = &ui; region != nullptr; region = region->parent())
        if (const std::optional<Id> id = ui_tags_get<Id>(*region, "zelko-panel-id")) return *id;
    return root_id("zelko-root-panel");
}

float eased_toward(Ui& ui, Id key, float target, bool snap, float duration) {
    return transition_value(Easing::EaseOutCubic, ui.context(), key, snap, true, duration, target).value;
}

Color scale_channels(Color c, float by) {
    return {limit_byte(c.r * by), limit_byte(c.g * by), limit_byte(c.b * by), limit_byte(c.a * by)};
}

float available_width(const Ui&) { return ImGui::GetContentRegionAvail().x; }
float available_height(const Ui&) { return ImGui::GetContentRegionAvail().y; }

namespace {

// The fonts of the context whose frame is being drawn.
FontManager* frame_fonts() {
    Context* context = current_context();
    return context != nullptr ? &context->fonts() : nullptr;
}

}  // namespace

Vec2 measure_text(std::string_view text, const FontId& font) {
    FontManager* fonts = frame_fonts();
    if (text.empty() || fonts == nullptr) return {0.0f, font.size};
    const Galley g = layout_text(*fonts, text, font);
    return {g.width(), g.height()};
}

Vec2 measure_text(std::string_view text, float size) { return measure_text(text, proportional_font(size)); }

std::string elide_text(std::string_view text, const FontId& font, float max_width) {
    FontManager* fonts = frame_fonts();
    if (fonts == nullptr) return std::string(text);
    return elide_text(*fonts, text, font, max_width).galley.text;
}

std::string elide_text(std::string_view text, float size, float max_width) {
    return elide_text(text, proportional_font(size), max_width);
}

FittedText fit_text(std::string_view text, const FontId& font, float max_width, float min_size) {
    FontManager* fonts = frame_fonts();
    if (fonts == nullptr) return {std::string(text), font, false};
    return fit_text(*fonts, text, font, max_width, min_size);
}

void paint_text(const Painter& painter, Vec2 at, std::string_view text, const FontId& font, Color color, Rect clip) {
    FontManager* fonts = frame_fonts();
    if (text.empty() || fonts == nullptr || painter.draw_list() == nullptr) return;
    const Galley g = layout_text(*fonts, text, font);
    // The line is laid out an em high, but accents over capitals and descenders reach past
    // the em: a clip as tight as the line leaves them their room above and below.
    const float reach = font.size * line_overhang;
    clip.min.y = std::min(clip.min.y, at.y - reach);
    clip.max.y = std::max(clip.max.y, at.y + g.height() + reach);
    painter.push_clip(clip);
    paint_galley(painter, *fonts, g, at, color);
    painter.pop_clip();
}

void paint_text(const Painter& painter, Vec2 at, std::string_view text, float size, Color color, Rect clip) {
    paint_text(painter, at, text, proportional_font(size), color, clip);
}

FontId button_label_font(const Ui& ui, float size) {
    const std::optional<FontId> style = ui.context().fonts().style_font(TextStyle::Button);
    return FontId{size, style ? style->family : std::string(family_proportional)};
}

}  // namespace tv::kit
