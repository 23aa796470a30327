#pragma once

#include "app/app_state.hpp"
#include "app/app_toolkit.hpp"
#include "app/session_model.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::app {

inline constexpr std::string_view update_product_id = "tessarvolind";
inline constexpr std::string_view running_version = "0.1.14";

// What the shell reads of the application state in one interface pass.
struct AppView {
    const engine::RackState& rack;
    const std::string& rig_name;
    RigKind rig_kind;
    bool unsaved;
    const std::vector<RigListEntry>& rigs;
    MeterValues meters;
    bool audio_running;
    bool input_unavailable;
    bool bypassed;
    bool slot_b_active;
    const std::optional<std::string>& not_running_text;
    const std::string& summary_text;
    const StoredAudio& requested_audio;
    std::optional<std::uint32_t> running_rate;
    const AudioDeviceLists& devices;
    const std::string& activity_text;
    std::optional<std::string> status_text;
    StatusKind status_kind;
    const std::optional<std::string>& custom_ir_name;
    bool hosted;  // drawn inside the plug-in's editor
    bool can_undo;
    bool can_redo;
    bool demo_playing;
    std::uint8_t demo_riff;  // 0..3
    std::optional<TunerReading> tuner_reading;
    std::uint8_t looper_state;  // 0 idle, 1 recording, 2 playing, 3 overdubbing, 4 stopped
    float looper_progress;      // 0..1
    float looper_seconds;
    std::uint8_t looper_layers;
    float take_seconds;  // 0 without a session
    bool take_recording;
    ThemePrefs theme;
    const std::string& presets_folder_text;
    // The device the session runs on, with the audio it was started with and its buffer.
    const std::optional<std::string>& running_device;
    const StoredAudio& running_audio;
    std::uint32_t running_frames;
    // The delay heard through the session as measured, in frames; 0 before it is.
    std::uint32_t heard_frames;
};

// Builds the application state at start-up: language, device lists, the settings file
// (an unusable one is moved aside), the last rig, then the audio session. Never fails;
// problems become status messages. The redraw notifier comes from the toolkit.
std::unique_ptr<AppState> create_app_state(AppToolkit& toolkit, AppDependencies dependencies);

// The per-frame logic pass: the close request, the tuner, the session and the title.
void app_logic(AppState& app, AppToolkit& toolkit);
// The per-frame interface pass: draws the shell and applies the frame's actions once
// the pass is kept.
void app_ui(AppState& app, AppToolkit& toolkit);

AppView app_view(AppState& app);

// True when the toolkit's active language is a Chinese one.
bool uses_chinese_text(const AppToolkit& toolkit);

}  // namespace tv::app
