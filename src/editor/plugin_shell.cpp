#include "editor/plugin_shell.hpp"

#include "editor/editor_painter.hpp"
#include "editor/host_settings.hpp"
#include "kit/context.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "ui/chrome/pane_column.hpp"
#include "ui/chrome/status_bar.hpp"
#include "ui/chrome/title_bar.hpp"
#include "ui/chrome/title_brand.hpp"
#include "ui/panels/master_meter.hpp"
#include "ui/theme/palette.hpp"
#include "kit/theme/theme.hpp"

namespace tv::editor {

namespace {

// Plug-ins have no audio device of their own: the device fields show these.
constexpr std::uint32_t shown_device_rate = 48000;
constexpr std::uint32_t shown_device_buffer = 256;
constexpr float deck_height = 40.0f;

app::RigKind rig_kind_of(RigOrigin origin) {
    switch (origin) {
        case RigOrigin::Factory: return app::RigKind::Factory;
        case RigOrigin::User: return app::RigKind::User;
        default: return app::RigKind::Unsaved;
    }
}

}  // namespace

std::string host_info_line(std::uint32_t sample_rate, std::string_view format_name) {
    return std::to_string(sample_rate) + " Hz \u00B7 " + std::string(format_name);
}

void draw_interim_shell(kit::Ui& root, const app::AppView& view, app::UiState& ui, app::FrameActions& actions) {
    kit::Context& context = root.context();
    const bool dark = kit::context_theme(context).dark;
    ui::shell_panel_frame(context, dark);
    const kit::KitTheme theme = kit::context_theme(context);
    const ui::TitleBarPalette palette{theme.surface, theme.border};
    ui::show_title_bar(root, palette, false, [&](kit::Ui& bar, bool) {
        if (ui::draw_title_brand(bar, view.rig_name, view.unsaved, 0.0f)) {
            app::queue_action(actions, app::actions::ShowAbout{true});
        }
        return std::uint8_t{0};
    });
    ui::draw_status_bar(root, view.summary_text, view.status_text.value_or(std::string()));
    const kit::ResizablePanel side{kit::root_id("tessarvolind-editor-side"), kit::PanelSide::Left, ui.left_split_width,
                                   ui.left_split_width, ui.left_split_width};
    kit::panel_show_resizable(root, side, [&](kit::Ui& pane) { ui::layout_pane_column(pane, {}); });
    const kit::ResizablePanel master{kit::root_id("tessarvolind-editor-master"), kit::PanelSide::Right,
                                     ui.right_split_width, ui.right_split_width, ui.right_split_width};
    kit::panel_show_resizable(root, master, [&](kit::Ui& column) {
        kit::add_space(column, deck_height);
        ui::draw_master_meter(column, view, ui, actions);
    });
}

app::FrameActions draw_plugin_shell(kit::Context& context, const PluginShellValues& values, EditorPainter& painter,
                                    const ShellDrawer& drawer, app::UiState& ui) {
    ui.host_sample_rate = values.snapshot.sample_rate;
    const bool chinese = uses_chinese_text(context);
    const EditorBank& bank = painter.bank();
    const std::string rig_name = bank.current_name().value_or(
        std::string(chinese ? host_project_chinese : host_project_english));
    std::string status(values.status_text);
    if (status == hosted_status_english && chinese) status = hosted_status_chinese;
    const std::string info = host_info_line(values.snapshot.sample_rate, values.format_name);
    const std::optional<std::string> not_running;
    const app::StoredAudio devices{std::nullopt, std::nullopt, shown_device_rate, shown_device_buffer};
    const app::AudioDeviceLists device_lists;
    const std::string activity;
    const plugin::MeterValues& m = values.snapshot.meters;
    const app::ThemePrefs theme = painter.host_settings().theme_prefs.value_or(app::ThemePrefs{});
    const app::AppView view{
        values.snapshot.rack,
        rig_name,
        rig_kind_of(bank.origin()),
        false,
        bank.rigs(),
        app::MeterValues{m.input_db, m.output_db, m.peak_db, m.gain_reduction_db, m.gate, m.drive, m.clip},
        true,
        false,
        values.snapshot.rack.master.bypass,
        values.active_slot == 1,
        not_running,
        info,
        devices,
        shown_device_rate,
        device_lists,
        activity,
        status,
        app::StatusKind::Notice,
        bank.ir_name(),
        true,
        false,
        false,
        false,
        0,
        std::nullopt,
        0,
        0.0f,
        0.0f,
        0,
        0.0f,
        false,
        theme,
        bank.folder_text(),
    };
    app::FrameActions queued;
    {
        kit::Ui root(context);
        drawer(root, view, ui, queued);
    }
    app::FrameActions merged;
    app::merge_frame_actions(merged, std::move(queued));
    return merged;
}

}  // namespace tv::editor
