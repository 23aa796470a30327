/*
 * Turns an audio error text into toasts, and their button presses into queued actions. Each toast
 * is built together with the answer its button stands for, and the list is rebuilt from the view
 * and state on each call, so no toasts are passed on once the error text is gone. Nothing is
 * restarted or opened here; the choice goes into the frame's actions.
 */
#include "ui/shell/toast_stack.hpp"

#include "app/state/app_frames.hpp"
#include "ui/access/descriptions.hpp"

namespace tv::ui {

std::vector<ShellToast> shell_toasts(const std::optional<std::string>& audio_error, bool settings_open, bool chinese) {
    std::vector<ShellToast> out;
    // Only an absent value means no error; a present but empty string still yields the alert.
    if (!audio_error) return out;
    kit::Toast alert;
    alert.key = audio_alert_toast_id.value();
    alert.title = chinese ? "音频设备不可用" : "Audio is not available";
    alert.message = *audio_error;
    alert.action = chinese ? "重启音频" : "Restart audio";
    alert.tone = kit::Tone::Danger;
    alert.dismissible = false;
    out.push_back({alert, ToastAnswer::RestartAudio});
    if (!settings_open) {
        kit::Toast settings;
        settings.key = audio_settings_toast_id.value();
        settings.title = chinese ? "音频设备" : "Audio device";
        settings.action = chinese ? "打开设置" : "Open settings";
        settings.tone = kit::Tone::Warning;
        settings.dismissible = false;
        out.push_back({settings, ToastAnswer::OpenSettings});
    }
    return out;
}

kit::ToastStack shell_toast_stack() {
    kit::ToastStack stack;
    stack.id = toast_stack_id;
    stack.dismiss_label = "Dismiss";
    stack.max_width = toast_stack_width;
    stack.offset = toast_stack_offset;
    return stack;
}

void show_toast_stack(kit::Context& context, const app::AppView& view, const app::UiState& state,
                      app::FrameActions& actions) {
    const bool chinese = uses_chinese_text(context);
    const std::vector<ShellToast> shown = shell_toasts(view.audio.not_running_text, state.settings_open, chinese);
    if (shown.empty()) return;
    std::vector<kit::Toast> toasts;
    toasts.reserve(shown.size());
    // Copied in the same order as `shown`, so an event's index finds the answer that belongs to
    // its toast.
    for (const ShellToast& t : shown) toasts.push_back(t.toast);
    for (const kit::ToastEvent& event : kit::show_toasts(shell_toast_stack(), context, toasts)) {
        // The index is checked before it is used to read `shown`; events of other kinds are
        // dropped.
        if (event.kind != kit::ToastEventKind::Action || event.index >= shown.size()) continue;
        if (shown[event.index].answer == ToastAnswer::RestartAudio) app::queue_action(actions, app::actions::RestartAudio{});
        else app::queue_action(actions, app::actions::ShowSettings{true});
    }
}

}  // namespace tv::ui
