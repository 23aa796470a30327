/*
 * Scrolls the current ImGui window until a rectangle shows and asks for another frame. Both entry
 * points differ only in their vertical scroll flag and share scroll_to, which first checks each
 * axis and returns when nothing needs to move.
 */
#include "kit/chrome/scroll_into_view.hpp"

#include "kit/context.hpp"
#include "kit/ui.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>

namespace tv::kit {

namespace {

// Whether as much of [lo, hi] as fits is inside [view_lo, view_hi].
bool span_shown(float lo, float hi, float view_lo, float view_hi) {
    constexpr float slack = 0.5f;
    if (hi - lo <= view_hi - view_lo) return lo >= view_lo - slack && hi <= view_hi + slack;
    // A span longer than the view counts as shown only when its start lines up with the view's: in
    // a view of 0 to 100, 0.3 to 150 is shown and -20 to 150 is not.
    return lo >= view_lo - slack && lo <= view_lo + slack;
}

}  // namespace

namespace {

void scroll_to(Ui& ui, Rect rect, ImGuiScrollFlags flags) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // Written as negated comparisons so that NaN corners are turned away too.
    if (window == nullptr || !(rect.max.x >= rect.min.x) || !(rect.max.y >= rect.min.y)) return;
    const ImRect view = window->InnerRect;
    // An axis with no scroll range counts as shown, since asking for a redraw there would repeat
    // every frame without moving anything.
    const bool shown_y = span_shown(rect.min.y, rect.max.y, view.Min.y, view.Max.y) || window->ScrollMax.y <= 0.0f;
    const bool shown_x = span_shown(rect.min.x, rect.max.x, view.Min.x, view.Max.x) || window->ScrollMax.x <= 0.0f;
    if (shown_x && shown_y) return;
    ImGui::ScrollToRect(window, ImRect(rect.min.x, rect.min.y, rect.max.x, rect.max.y), flags);
    ui.context().request_redraw();
}

}  // namespace

void scroll_into_view(Ui& ui, Rect rect) {
    scroll_to(ui, rect, ImGuiScrollFlags_KeepVisibleEdgeX | ImGuiScrollFlags_KeepVisibleEdgeY);
}

void scroll_into_view_centred(Ui& ui, Rect rect) {
    const float view_h = ImGui::GetCurrentWindow()->InnerRect.GetHeight();
    const ImGuiScrollFlags y = rect.height() > view_h ? ImGuiScrollFlags_KeepVisibleEdgeY : ImGuiScrollFlags_AlwaysCenterY;
    scroll_to(ui, rect, ImGuiScrollFlags_KeepVisibleEdgeX | y);
}

}  // namespace tv::kit
