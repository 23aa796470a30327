#include "kit/controls/interact.hpp"

#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cfloat>

namespace tv::kit {

namespace {

Allocation sense(Ui& ui, Id id, const ImRect& bb, Sense how, const Rect* hole) {
    Context& ctx = ui.context();
    Allocation out;
    out.rect = {{bb.Min.x, bb.Min.y}, {bb.Max.x, bb.Max.y}};
    out.response.id = id;
    const ImGuiID item = imgui_id(id);
    if (detail::allocation_log != nullptr) detail::allocation_log->push_back(id);
    out.visible = ImGui::ItemAdd(bb, item);
    ctx.create_access_node(id);
    if (!ui.enabled()) return out;
    if (how == Sense::ClickAndFocus) {
        ctx.register_focusable(id);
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
    out.response.clicked = ImGui::ButtonBehavior(bb, item, &hovered, &held, ImGuiButtonFlags_PressedOnClickRelease);
    out.response.hovered = hovered;
    out.pressed = held && hovered;
    out.held = held;
    out.response.double_clicked = hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    if (out.response.clicked && how == Sense::ClickAndFocus) ctx.request_focus(id);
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

Vec2 measure_text(std::string_view text, float size) {
    if (text.empty()) return {0.0f, size};
    const ImVec2 s = ImGui::GetFont()->CalcTextSizeA(size, FLT_MAX, 0.0f, text.data(), text.data() + text.size());
    return {s.x, s.y};
}

std::string elide_text(std::string_view text, float size, float max_width) {
    if (measure_text(text, size).x <= max_width) return std::string(text);
    static constexpr std::string_view ellipsis = "\u2026";
    std::size_t end = text.size();
    while (end > 0) {
        // Step back one UTF-8 character.
        do --end;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80);
        std::string cut(text.substr(0, end));
        cut += ellipsis;
        if (measure_text(cut, size).x <= max_width) return cut;
    }
    return measure_text(ellipsis, size).x <= max_width ? std::string(ellipsis) : std::string();
}

void paint_text(const Painter& painter, Vec2 at, std::string_view text, float size, Color color, Rect clip) {
    if (text.empty()) return;
    const ImVec4 c(clip.min.x, clip.min.y, clip.max.x, clip.max.y);
    painter.draw_list()->AddText(ImGui::GetFont(), size, ImVec2(at.x, at.y), to_imgui_color(color), text.data(),
                                 text.data() + text.size(), 0.0f, &c);
}

}  // namespace tv::kit
