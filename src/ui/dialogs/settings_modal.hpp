#pragma once

#include "app/actions/action.hpp"
#include "app/platform/audio_port.hpp"
#include "app/storage/stored_settings.hpp"
#include "app/storage/theme_prefs.hpp"
#include "kit/ids.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

// The running session as the settings show it: the device in use, the audio it was
// started with and what the open stream reports.
struct AudioStatus {
    std::string device;
    app::StoredAudio started;
    std::uint32_t actual_rate = 0;
    std::uint32_t actual_frames = 0;
    std::uint32_t heard_frames = 0;  // the delay heard as measured; 0 before it is
    bool delay_unheld = false;       // that delay has stood well above its least for seconds
};

struct SettingsInputs {
    bool settings_open = false;
    bool hosted = false;
    app::StoredAudio audio;
    app::AudioDeviceLists devices;
    std::optional<AudioStatus> status;
    app::ThemePrefs theme;
};

inline constexpr std::array<std::uint32_t, 5> sample_rates{44100, 48000, 88200, 96000, 192000};
inline constexpr std::size_t sample_rate_fallback = 1;
inline constexpr std::array<std::uint32_t, 5> buffer_sizes{64, 128, 256, 512, 1024};
inline constexpr std::size_t buffer_size_fallback = 2;
inline constexpr std::string_view build_version = "0.1.14";
inline constexpr float settings_page_spacing = 8.0f;
inline constexpr float settings_card_gap = 6.0f;
inline constexpr float settings_select_min = 72.0f;
inline constexpr float settings_select_max = 300.0f;
inline constexpr float settings_segment_max = 300.0f;
inline constexpr kit::Id audio_status_icon_id = kit::root_id("tv-audio-status-icon");
inline constexpr kit::Id about_build_button_id = kit::root_id("tv-about-build");

// "5.3 ms at 48000 Hz." in the language in force.
std::string buffer_description(const kit::Context& context, std::uint32_t frames, std::uint32_t rate);
// "Applying device settings…" while the session runs other settings than those stored,
// else "device · rate · N frames (delay)", the delay heard once it is measured, else the block's.
std::string audio_status_text(const kit::Context& context, const app::StoredAudio& stored, const AudioStatus& status);
// The selected option of a device list: 0 for the default or an unknown name.
std::size_t device_index(const std::optional<std::string>& stored, const std::vector<std::string>& names);

// The settings modal, while `inputs.settings_open`: audio, appearance and about cards.
// Every change is queued; only the language is stored directly by the kit.
void show_settings_modal(kit::Context& context, const SettingsInputs& inputs, app::FrameActions& actions);

void settings_audio_page(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions);
void settings_appearance_page(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions);
void settings_about_page(kit::Ui& ui, app::FrameActions& actions);
void settings_input_device_row(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions);
void settings_output_device_row(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions);
void settings_sample_rate_row(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions);
void settings_buffer_row(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions);
void audio_status_line(kit::Ui& ui, const SettingsInputs& inputs);
// The Theme and Accent rows; one SetAppearance when either changed.
void settings_theme_page(kit::Ui& ui, const SettingsInputs& inputs, app::FrameActions& actions);
void settings_language_row(kit::Ui& ui);

}  // namespace tv::ui
