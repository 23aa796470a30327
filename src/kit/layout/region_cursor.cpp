/*
 * Exposes ImGui's layout cursor, item spacing and clip rectangle as kit values, and runs content
 * in a floating overlay window. Apart from overlay_area, the Ui arguments do not select a window:
 * the calls act on whichever ImGui window is current, so they belong inside the region being laid
 * out.
 */
#include "kit/layout/region_cursor.hpp"

#include "kit/imgui_bridge.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace tv::kit {

void add_space(Ui&, float points) {
    // Written as a negated comparison so that NaN is turned away along with zero and negative
    // values.
    if (!(points > 0.0f)) return;
    // On top of the item spacing, as between any two items.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    window->DC.CursorPos.y += points;
    // Raising the furthest extent makes the space count towards the content size even when no item
    // follows it.
    window->DC.CursorMaxPos.y = std::max(window->DC.CursorMaxPos.y, window->DC.CursorPos.y);
}

Vec2 cursor_position(const Ui&) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    return {p.x, p.y};
}

void set_cursor_position(Ui&, Vec2 at) { ImGui::SetCursorScreenPos(ImVec2(at.x, at.y)); }

void same_line(Ui&, float spacing) { ImGui::SameLine(0.0f, spacing); }

Vec2 item_spacing(const Ui&) {
    const ImVec2 s = ImGui::GetStyle().ItemSpacing;
    return {s.x, s.y};
}

// The style is set and put back directly (no style stack), so a scope may span the
// begin and end of child regions.
ItemSpacingScope::ItemSpacingScope(Vec2 spacing) {
    ImVec2& s = ImGui::GetStyle().ItemSpacing;
    kept_ = {s.x, s.y};
    s = ImVec2(std::max(spacing.x, 0.0f), std::max(spacing.y, 0.0f));
}

// Each scope puts back what it found, so nested scopes must end in reverse order of their
// creation.
ItemSpacingScope::~ItemSpacingScope() { ImGui::GetStyle().ItemSpacing = ImVec2(kept_.x, kept_.y); }

ItemSpacingScope vertical_item_spacing(const Ui& ui, float spacing) { return ItemSpacingScope({item_spacing(ui).x, spacing}); }

Rect region_clip_rect(const Ui&) {
    const ImVec4 c = ImGui::GetCurrentWindow()->ClipRect.ToVec4();
    return {{c.x, c.y}, {c.z, c.w}};
}

Rect overlay_area(Ui& ui, Id id, Vec2 at, const std::function<void(Ui&)>& content) {
    ImGui::SetNextWindowPos(ImVec2(at.x, at.y));
    // ImGui knows a window by its name, so the same id must give the same name every frame. The
    // prefix, 16 hex digits and the terminator take 26 of the 40 bytes.
    char name[40];
    ImFormatString(name, sizeof name, "##overlay%016llx", static_cast<unsigned long long>(id.value()));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0, 0, 0, 0));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_Tooltip | ImGuiWindowFlags_NoInputs | ImGuiWindowFlags_NoDecoration |
                                   ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                   ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav;
    // This empty rectangle at the requested corner is what the caller gets when Begin returns
    // false and the content is not run.
    Rect rect{at, at};
    if (ImGui::Begin(name, nullptr, flags)) {
        Ui region(ui, {});
        content(region);
        const ImVec2 p = ImGui::GetWindowPos();
        const ImVec2 s = ImGui::GetWindowSize();
        rect = {{p.x, p.y}, {p.x + s.x, p.y + s.y}};
    }
    // ImGui requires End after Begin whatever Begin returned; the pops match the one colour and
    // two style variables pushed above.
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
    return rect;
}

}  // namespace tv::kit
