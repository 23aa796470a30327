#pragma once

// The toasts that say audio is not running: the alert with a restart, and while the
// settings are closed a second one that opens them.

#include "app/actions/action.hpp"
#include "kit/dialogs/toasts.hpp"
#include "kit/ids.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::kit {
class Context;
}
namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app

namespace tv::ui {

inline constexpr kit::Id toast_stack_id = kit::root_id("tessarvolind-toast-stack");
inline constexpr kit::Id audio_alert_toast_id = kit::root_id("tv-audio-alert-toast");
inline constexpr kit::Id audio_settings_toast_id = kit::root_id("tv-audio-settings-toast");
inline constexpr float toast_stack_width = 328.0f;
inline constexpr float toast_stack_offset = 40.0f;

// What each toast does when its button is pressed.
enum class ToastAnswer : std::uint8_t { RestartAudio, OpenSettings };

struct ShellToast {
    kit::Toast toast;
    ToastAnswer answer;
};

// At most two, in order; none without an audio error.
std::vector<ShellToast> shell_toasts(const std::optional<std::string>& audio_error, bool settings_open, bool chinese);
kit::ToastStack shell_toast_stack();

void show_toast_stack(kit::Context& context, const app::AppView& view, const app::UiState& state,
                      app::FrameActions& actions);

}  // namespace tv::ui
