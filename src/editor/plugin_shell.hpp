#pragma once

#include "app/action.hpp"
#include "app/app_frames.hpp"
#include "app/app_state.hpp"
#include "plugin/controls_shared.hpp"

#include <functional>
#include <string>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::editor {

class EditorPainter;

// Draws the shared shell for a view and queues the frame's actions.
using ShellDrawer = std::function<void(kit::Ui&, const app::AppView&, app::UiState&, app::FrameActions&)>;

// The shell the editor draws while the shared root shell is not at hand: the title bar
// with the brand block, the master column and the status bar.
void draw_interim_shell(kit::Ui& root, const app::AppView& view, app::UiState& ui, app::FrameActions& actions);

// "48000 Hz · VST3".
std::string host_info_line(std::uint32_t sample_rate, std::string_view format_name);

// What the editor's shell shows of the plug-in, built fresh for every frame.
struct PluginShellValues {
    const plugin::EditorSnapshot& snapshot;
    std::string_view format_name;
    std::string_view status_text;
    std::uint8_t active_slot = 0;
};

// Draws the shell with the plug-in's values and returns the frame's merged actions.
app::FrameActions draw_plugin_shell(kit::Context& context, const PluginShellValues& values, EditorPainter& painter,
                                    const ShellDrawer& drawer, app::UiState& ui);

}  // namespace tv::editor
