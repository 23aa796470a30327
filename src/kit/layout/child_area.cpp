/*
 * Runs content in a transparent, unpadded Dear ImGui child window laid over a rectangle, then
 * restores the parent's layout position.
 */
#include "kit/layout/child_area.hpp"

#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace tv::kit {

Rect child_area_show(Ui& ui, Id id, Rect rect, const std::function<void(Ui&)>& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 keep = window->DC.CursorPos;
    const ImVec2 keep_max = window->DC.CursorMaxPos;
    ImGui::SetCursorScreenPos(ImVec2(rect.min.x, rect.min.y));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    // Dear ImGui reads a size of zero as the remaining space, hence the floor of 1.
    if (ImGui::BeginChild(imgui_id(id), ImVec2(std::max(rect.width(), 1.0f), std::max(rect.height(), 1.0f)), false,
                          ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                              ImGuiWindowFlags_NoScrollWithMouse)) {
        TagMap tags;
        tags.emplace("zelko-panel-id", id);
        Ui child(ui, std::move(tags));
        if (content) content(child);
    }
    // Required even when BeginChild returns false.
    ImGui::EndChild();
    ImGui::PopStyleVar();
    window->DC.CursorPos = keep;
    // Without this the child would enlarge the parent's measured content.
    window->DC.CursorMaxPos = keep_max;
    return rect;
}

}  // namespace tv::kit
