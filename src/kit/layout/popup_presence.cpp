/*
 * Answers whether a popup is open from two sources: Dear ImGui's own stack of open popups, and the
 * frame number that kit popups leave in temporary memory each time they are shown.
 */
#include "kit/layout/popup_presence.hpp"

#include "kit/context.hpp"

#include <imgui.h>
#include <imgui_internal.h>

namespace tv::kit {

namespace {

constexpr Id popup_note_id = root_id("zelko-popup-open");

}  // namespace

bool any_popup_open(const Context& ctx) {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    if (g != nullptr && !g->OpenPopupStack.empty()) return true;
    const std::optional<std::uint64_t> noted = ctx.read_temp<std::uint64_t>(popup_note_id);
    const std::uint64_t frame = ctx.frame_number();
    // The first test keeps the unsigned subtraction from wrapping. A note from frame 41 counts in
    // frames 41 and 42, not in 43.
    return noted && *noted <= frame && frame - *noted <= 1;
}

void note_popup_open(Context& ctx) { ctx.write_temp<std::uint64_t>(popup_note_id, ctx.frame_number()); }

}  // namespace tv::kit
