#include "kit/pointer/pointer_layer.hpp"

#include "kit/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <cstring>

namespace tv::kit {

namespace {

constexpr const char* root_window_name = "##tv-kit-root";
// Dear ImGui puts widgets drawn outside any window into this one.
constexpr const char* debug_window_name = "Debug##Default";

bool contains(const ImRect& r, Vec2 p) { return p.x >= r.Min.x && p.x < r.Max.x && p.y >= r.Min.y && p.y < r.Max.y; }

}  // namespace

PointerLayer layer_at(const Context& context, Vec2 point) {
    const ImGuiContext* g = context.imgui_context();
    if (g == nullptr) return PointerLayer::Background;
    // Front-most windows come last in the list.
    for (int i = g->Windows.Size - 1; i >= 0; --i) {
        const ImGuiWindow* w = g->Windows[i];
        if ((!w->Active && !w->WasActive) || w->Hidden) continue;
        // The fallback window is open in every frame; it counts only once written to.
        if (std::strcmp(w->Name, debug_window_name) == 0 && !w->WriteAccessed && !w->WasActive) continue;
        if (!contains(w->OuterRectClipped, point)) continue;
        const ImGuiWindow* root = w->RootWindow != nullptr ? w->RootWindow : w;
        if (std::strcmp(root->Name, root_window_name) == 0) return PointerLayer::Background;
        if (std::strcmp(root->Name, debug_window_name) == 0) return PointerLayer::Debug;
        if ((root->Flags & ImGuiWindowFlags_Tooltip) != 0) return PointerLayer::Tooltip;
        return PointerLayer::Floating;
    }
    return PointerLayer::Background;
}

}  // namespace tv::kit
