#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_frames.hpp"
#include "app/state/app_state.hpp"
#include "plugin/controls_shared.hpp"

#include <functional>
#include <string>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::editor {

class EditorPainter;

// Draws the shell for a view and returns the frame's actions.
using ShellDrawer = std::function<app::FrameActions(kit::Context&, const app::AppView&, app::UiState&)>;

// The shared root shell as the editor shows it: hosted, and a drag on the title bar
// moves nothing (the host owns the window).
app::FrameActions draw_hosted_shell(kit::Context& context, const app::AppView& view, app::UiState& ui);

// "48000 Hz · VST3".
std::string host_info_line(std::uint32_t sample_rate, std::string_view format_name);

// What the editor's shell shows of the plug-in, built fresh for every frame.
struct PluginShellValues {
    const plugin::EditorSnapshot& snapshot;
    std::string_view format_name;
    std::string_view status_text;
    std::uint8_t active_slot = 0;
    bool host_running = false;  // the host processed audio lately
};

// Draws the shell with the plug-in's values and returns the frame's merged actions.
app::FrameActions draw_plugin_shell(kit::Context& context, const PluginShellValues& values, EditorPainter& painter,
                                    const ShellDrawer& drawer, app::UiState& ui);

}  // namespace tv::editor
