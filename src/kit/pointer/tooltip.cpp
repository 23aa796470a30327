#include "kit/pointer/tooltip.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/ui.hpp"

#include <imgui.h>

#include <string>

namespace tv::kit {

bool pointer_over(const Ui&, Rect rect) {
    return ImGui::IsWindowHovered() &&
           ImGui::IsMouseHoveringRect(ImVec2(rect.min.x, rect.min.y), ImVec2(rect.max.x, rect.max.y));
}

void show_tooltip(Ui& ui, std::string_view text) {
    if (text.empty()) return;
    ImGui::SetTooltip("%.*s", static_cast<int>(text.size()), text.data());
    ui.context().note_tooltip(std::string(text));
}

bool tooltip_on_hover(Ui& ui, const Allocation& allocation, std::string_view text) {
    if (text.empty() || !allocation.visible) return false;
    if (!allocation.response.hovered && !pointer_over(ui, allocation.rect)) return false;
    show_tooltip(ui, text);
    return true;
}

}  // namespace tv::kit
