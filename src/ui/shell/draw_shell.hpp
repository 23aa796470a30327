#pragma once

// The root view of the program's window (and of the plug-in's editor, with `hosted`):
// the background, the title bar, the deck, the status bar, the central area with its two
// splits, then the overlays in a fixed order and the window shortcuts.

#include "app/actions/action.hpp"
#include "ui/menus/menu_bar.hpp"

#include <functional>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit
namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app

namespace tv::ui {

// What the shell's host adds, since the interface library links neither the updater nor
// the window layer.
struct ShellServices {
    // The Help menu's updater row; true when activated.
    std::function<bool(kit::Ui& menu)> update_menu_item;
    // Replaces the title bar drag's window move, when set.
    std::function<void()> title_drag;
};

// What the title bar's menus read this frame: the live rig when it is the player's own
// (edited or not), the rig list when hosted, the undo state and the view's flags.
MenuBarInputs menu_bar_inputs(const app::AppView& view, const app::UiState& state, const ShellServices& services);

// Reads the view and the frame's copy of the interface state (writing back the split
// widths and the focus flag) and returns the actions queued.
app::FrameActions draw_shell(kit::Context& context, const app::AppView& view, app::UiState& state,
                             const ShellServices& services = {});

}  // namespace tv::ui
