/*
 * Translates between the kit's cursor shapes and Dear ImGui's, in both directions, through one
 * table. No state is kept here: the requested shape lives in Dear ImGui.
 */
#include "kit/pointer/cursor.hpp"

#include "kit/pointer/cursor_bridge.hpp"

#include <imgui.h>

namespace tv::kit {

namespace {

struct CursorPair {
    CursorIcon kit;
    ImGuiMouseCursor imgui;
};

// Each value appears once per column, so both lookups are unambiguous. A shape without a row
// cannot be requested.
constexpr CursorPair cursor_pairs[] = {
    {CursorIcon::Default, ImGuiMouseCursor_Arrow},
    {CursorIcon::Text, ImGuiMouseCursor_TextInput},
    {CursorIcon::Move, ImGuiMouseCursor_ResizeAll},
    {CursorIcon::ResizeVertical, ImGuiMouseCursor_ResizeNS},
    {CursorIcon::ResizeHorizontal, ImGuiMouseCursor_ResizeEW},
    {CursorIcon::ResizeNeSw, ImGuiMouseCursor_ResizeNESW},
    {CursorIcon::ResizeNwSe, ImGuiMouseCursor_ResizeNWSE},
    {CursorIcon::Hand, ImGuiMouseCursor_Hand},
    {CursorIcon::NotAllowed, ImGuiMouseCursor_NotAllowed},
    {CursorIcon::Hidden, ImGuiMouseCursor_None},
};

}  // namespace

void request_cursor(CursorIcon icon) {
    for (const CursorPair& pair : cursor_pairs)
        if (pair.kit == icon) ImGui::SetMouseCursor(pair.imgui);
}

CursorIcon current_cursor() {
    const ImGuiMouseCursor now = ImGui::GetMouseCursor();
    for (const CursorPair& pair : cursor_pairs)
        if (pair.imgui == now) return pair.kit;
    // Reached when Dear ImGui holds a shape that has no row in the table.
    return CursorIcon::Default;
}

}  // namespace tv::kit
