/*
 * Builds the view that the shared shell draws from the plug-in's snapshot, the editor's bank of
 * rigs and the theme in force, then returns the actions the drawing produced. draw_plugin_shell
 * does this afresh on each call and leaves the drawing to the drawer it is given;
 * draw_hosted_shell has the matching signature and forwards to the shared shell.
 */
#include "editor/plugin_shell.hpp"

#include "editor/editor_painter.hpp"
#include "editor/host_settings.hpp"
#include "kit/context.hpp"
#include "ui/shell/draw_shell.hpp"

namespace tv::editor {

namespace {

// Plug-ins have no audio device of their own: the device fields show these.
constexpr std::uint32_t shown_device_rate = 48000;
constexpr std::uint32_t shown_device_buffer = 256;

app::RigKind rig_kind_of(RigOrigin origin) {
    switch (origin) {
        case RigOrigin::Factory: return app::RigKind::Factory;
        case RigOrigin::User: return app::RigKind::User;
        // Any origin other than the two above is shown as unsaved.
        default: return app::RigKind::Unsaved;
    }
}

}  // namespace

std::string host_info_line(std::uint32_t sample_rate, std::string_view format_name) {
    return std::to_string(sample_rate) + " Hz \u00B7 " + std::string(format_name);
}

app::FrameActions draw_hosted_shell(kit::Context& context, const app::AppView& view, app::UiState& ui) {
    ui::ShellServices services;
    services.title_drag = [] {};
    return ui::draw_shell(context, view, ui, services);
}

app::FrameActions draw_plugin_shell(kit::Context& context, const PluginShellValues& values, EditorPainter& painter,
                                    const ShellDrawer& drawer, app::UiState& ui) {
    // Set before the drawer runs, since the drawer receives ui and would otherwise see the
    // previous rate.
    ui.host_sample_rate = values.snapshot.sample_rate;
    const bool chinese = uses_chinese_text(context);
    const EditorBank& bank = painter.bank();
    // A rig without a current name is shown as the host's project, in the interface language.
    const std::string rig_name = bank.current_name().value_or(
        std::string(chinese ? host_project_chinese : host_project_english));
    std::string status(values.status_text);
    // apply_host_language swaps this text only when the host reports a new language. This covers a
    // Chinese interface that came about otherwise, such as from the stored language. Other
    // messages pass through unchanged.
    if (status == hosted_status_english && chinese) status = hosted_status_chinese;
    const std::string info = host_info_line(values.snapshot.sample_rate, values.format_name);
    // One record fills both the requested and the running audio of the view, so the two agree.
    const app::StoredAudio devices{std::nullopt, std::nullopt, shown_device_rate, shown_device_buffer};
    // The defaults stand in until a first theme has been installed.
    const app::ThemePrefs theme = painter.host_settings().theme_prefs.value_or(app::ThemePrefs{});
    // The host runs the audio: no device, no looper, no take, no tuner.
    const app::AppView view{
        .rig = {.rack = values.snapshot.rack,
                .name = rig_name,
                .kind = rig_kind_of(bank.origin()),
                .rigs = bank.rigs(),
                .slot_b_active = values.active_slot == 1,
                .custom_ir_name = bank.ir_name(),
                .folder_text = bank.folder_text()},
        .audio = {.running = values.host_running,
                  .bypassed = values.snapshot.rack.master.bypass,
                  .summary_text = info,
                  .requested = devices,
                  .running_rate = shown_device_rate,
                  .running_audio = devices,
                  .running_frames = shown_device_buffer},
        .status = {.text = status},
        .meters = values.snapshot.meters,
        .theme = theme,
        .hosted = true,
    };
    // The drawer must hold a function, as calling an empty std::function throws. The locals above
    // live past this call, so the view may refer to them while it is drawn.
    app::FrameActions queued = drawer(context, view, ui);
    app::FrameActions merged;
    app::merge_frame_actions(merged, std::move(queued));
    return merged;
}

}  // namespace tv::editor
