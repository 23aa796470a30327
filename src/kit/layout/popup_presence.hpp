#pragma once

// Whether any popup (a select list, a context menu) is open, for surfaces below it that
// must leave Escape and outside clicks to it.

namespace tv::kit {

class Context;

// True when a Dear ImGui popup is open or a kit popup was shown in this frame or the
// one before (surfaces ask before the popups of this frame are drawn).
bool any_popup_open(const Context& context);
// Called by kit popups every frame they are shown.
void note_popup_open(Context& context);

}  // namespace tv::kit
