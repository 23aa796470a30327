/*
 * Paints a fixed-height strip across the window's work area and runs the content in a child window
 * inside its margins. The strip starts at the layout cursor or the top of the work area, whichever
 * is lower, and leaves the cursor at its bottom edge. Panels stack through that cursor alone, so
 * the order of calls is their order on screen.
 */
#include "kit/chrome/top_panel.hpp"

#include "kit/controls/interact.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace tv::kit {

TopPanelShown top_panel_show(Ui& ui, Id id, float height, const PanelFrame& frame,
                             const std::function<void(Ui&)>& content) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImRect work = window->WorkRect;
    const float h = std::max(height, 0.0f);
    // A panel shown under another one stacks below it.
    const float top = std::max(work.Min.y, window->DC.CursorPos.y);
    const Rect r{{work.Min.x, top}, {work.Max.x, top + h}};
    Painter::current().fill_rect(r, frame.radii, frame.fill);
    ImGui::SetCursorScreenPos(ImVec2(r.min.x + frame.margin_left, r.min.y + frame.margin_top));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::BeginChild(imgui_id(id),
                      ImVec2(std::max(r.width() - frame.margin_left - frame.margin_right, 1.0f),
                             std::max(h - frame.margin_top - frame.margin_bottom, 1.0f)),
                      false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    {
        TagMap tags;
        tags.emplace("zelko-panel-id", id);
        Ui inner(ui, std::move(tags));
        if (content) content(inner);
    }
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // Setting the cursor outright drops the item spacing added after the child: a panel from 0 to
    // 40 makes the next one start at exactly 40.
    ImGui::SetCursorScreenPos(ImVec2(r.min.x, r.max.y));
    return {sense_rect(ui, id.with("panel"), r, Sense::Hover).response, r};
}

}  // namespace tv::kit
