#pragma once

#include "app/state/app_state.hpp"
#include "app/platform/app_toolkit.hpp"
#include "app/state/session_model.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tv::app {

inline constexpr std::string_view update_product_id = "tessarvolind";
inline constexpr std::string_view running_version = "0.1.14";

// What the shell reads of the application state in one interface pass, in groups. The
// large values are lent, not copied; a field left out reads as nothing (no rack edits,
// no text, no audio, idle looper), so each program names only what it has.
namespace no_view {
inline const engine::RackState rack{};
inline const std::string text;
inline const std::optional<std::string> optional_text;
inline const std::vector<RigListEntry> rigs;
inline const StoredAudio audio;
inline const AudioDeviceLists devices;
}  // namespace no_view

struct RigView {
    const engine::RackState& rack = no_view::rack;
    const std::string& name = no_view::text;
    RigKind kind = RigKind::Factory;
    bool unsaved = false;
    const std::vector<RigListEntry>& rigs = no_view::rigs;
    bool slot_b_active = false;
    bool can_undo = false;
    bool can_redo = false;
    const std::optional<std::string>& custom_ir_name = no_view::optional_text;
    const std::string& folder_text = no_view::text;
};

struct AudioView {
    bool running = false;
    bool input_unavailable = false;
    bool bypassed = false;
    const std::optional<std::string>& not_running_text = no_view::optional_text;
    const std::string& summary_text = no_view::text;
    const StoredAudio& requested = no_view::audio;
    std::optional<std::uint32_t> running_rate;
    const AudioDeviceLists& devices = no_view::devices;
    const std::string& activity_text = no_view::text;
    // The device the session runs on, with the audio it was started with and its buffer.
    const std::optional<std::string>& running_device = no_view::optional_text;
    const StoredAudio& running_audio = no_view::audio;
    std::uint32_t running_frames = 0;
    // The delay heard through the session as measured, in frames; 0 before it is.
    std::uint32_t heard_frames = 0;
    // That delay has stood well above the least it was heard with for seconds.
    bool delay_unheld = false;
};

struct StatusView {
    std::optional<std::string> text;
    StatusKind kind = StatusKind::Notice;
};

struct DemoView {
    bool playing = false;
    std::uint8_t riff = 0;  // 0..3
};

struct LooperView {
    std::uint8_t state = 0;  // 0 idle, 1 recording, 2 playing, 3 overdubbing, 4 stopped
    float progress = 0.0f;   // 0..1
    float seconds = 0.0f;
    std::uint8_t layers = 0;
};

struct TakeView {
    float seconds = 0.0f;  // 0 without a session
    bool recording = false;
};

struct AppView {
    RigView rig;
    AudioView audio;
    StatusView status;
    DemoView demo;
    LooperView looper;
    TakeView take;
    MeterValues meters;
    std::optional<TunerReading> tuner;
    ThemePrefs theme;
    bool hosted = false;  // drawn inside the plug-in's editor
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
