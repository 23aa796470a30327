#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_state.hpp"

namespace tv::kit {
class Context;
}

namespace tv::ui {

// The window's own keys, after every view and overlay has had them: Ctrl+Shift+Z or
// Ctrl+Y redo, Ctrl+Z undo, Space bypass, Ctrl+Comma settings. Quiet (consuming nothing)
// while a confirmation, the settings, about or save panel, or any popup is open, and in
// the plug-in's editor; a side-panel text field keeps all but Ctrl+Comma.
void handle_global_shortcuts(kit::Context& context, bool hosted, bool can_undo, bool can_redo, const app::UiState& view,
                             app::FrameActions& actions);

}  // namespace tv::ui
