#pragma once

#include "app/actions/action.hpp"
#include "app/platform/audio_port.hpp"
#include "app/platform/file_dialogs.hpp"
#include "app/state/monotonic_clock.hpp"
#include "app/platform/redraw_notifier.hpp"
#include "app/state/rig_session.hpp"
#include "app/storage/settings_writer.hpp"
#include "app/state/status_line.hpp"
#include "app/storage/stored_settings.hpp"
#include "app/storage/theme_prefs.hpp"
#include "common/channel.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

namespace tv::app {

// The one confirmation the interface shows. Setting a new one discards the previous.
namespace pending {
struct ReplaceRig {
    std::string name;
};
struct DeleteRig {
    std::string name;
};
struct QuitUnsaved {
    bool can_save;
};
struct LoadRig {
    RigListEntry rig;
    std::string label;
};
}  // namespace pending
using PendingDialog =
    std::optional<std::variant<pending::ReplaceRig, pending::DeleteRig, pending::QuitUnsaved, pending::LoadRig>>;

inline constexpr std::uint8_t attention_added = 1;
inline constexpr std::uint8_t attention_none = 2;
inline constexpr std::uint8_t all_rig_categories = 6;

// Transient interface values, copied into the frame state and back every frame.
struct UiState {
    std::string rig_name_text;
    std::string rig_filter_text;
    PendingDialog pending;
    // Set only by the plug-in's editor, from the host; latency 0 is a real value.
    std::optional<std::uint32_t> host_sample_rate;
    std::optional<std::uint32_t> host_latency;
    float left_split_width = 236.0f;
    float right_split_width = 240.0f;
    bool modules_tab = false;  // the side panel shows the modules, not the rigs
    bool add_fx_open = false;
    bool text_focus = false;  // a side panel text field has the keyboard
    bool settings_open = false;
    bool save_panel_open = false;
    bool tuner_open = false;
    bool focus_rig_name = false;
    bool about_open = false;
    // Per module kind: 0 collapsed, 1 expanded, 2 expanded exactly while enabled.
    std::array<std::uint8_t, engine::module_kind_count> module_drawer_marks = make_attention();
    std::uint8_t tuning_reference = 0;  // 0 Standard E, 1 Drop D, 2 Drop C, 3 seven-string B
    std::uint8_t rig_category = all_rig_categories;
    std::optional<engine::ModuleKind> selected_module;
    std::optional<engine::ModuleKind> last_added_module;

    static std::array<std::uint8_t, engine::module_kind_count> make_attention() {
        std::array<std::uint8_t, engine::module_kind_count> markers{};
        markers.fill(attention_none);
        return markers;
    }
};

// The interface state and action list carried through one frame.
struct UiFrameState {
    UiState ui;
    FrameActions actions;
    bool valid = false;
};

// Refreshes the device lists on a detached thread; one job at a time.
class DeviceJob {
public:
    using Outcome = tv::Result<AudioDeviceLists, std::string>;
    // Does nothing while a job is pending. A quiet job's failure keeps the lists as they
    // were and tells nobody (the start-up's listing).
    void start(std::shared_ptr<AudioPort> port, RedrawNotifier wake, bool quiet = false);
    // The outcome once it has arrived; the job is idle again afterwards.
    std::optional<Outcome> poll();
    bool pending() const { return pending_; }
    // Whether the last job started was a quiet one.
    bool quiet() const { return quiet_; }

private:
    bool pending_ = false;
    bool quiet_ = false;
    Receiver<Outcome> result_;
};

// The start-up's audio session, started on a thread of its own so that the window does
// not wait for the devices; one start at a time.
class StartJob {
public:
    using Outcome = tv::Result<std::unique_ptr<LiveSession>, AudioError>;
    // False when no thread could be started (nothing is pending then).
    bool start(std::shared_ptr<AudioPort> port, SessionRequest request);
    // The outcome once it has arrived, with the audio it was asked for.
    std::optional<std::pair<Outcome, StoredAudio>> poll();
    bool pending() const { return pending_; }
    // Waits for a start still running; its session, if any, stops with the job.
    void join();
    ~StartJob() { join(); }

private:
    bool pending_ = false;
    StoredAudio config_;
    std::thread thread_;
    Receiver<Outcome> result_;
};

// The audio side as the window thread sees it.
struct SessionModel {
    std::shared_ptr<AudioPort> port;
    MonotonicClock clock;
    std::unique_ptr<SettingsApplyJob> pending_apply;
    StoredAudio pending_request;  // the audio the pending apply uses
    std::unique_ptr<LiveSession> session;
    StoredAudio requested;
    std::optional<std::string> running_device;
    StoredAudio running_audio;
    std::uint32_t actual_rate = 0;
    std::uint32_t actual_frames = 0;
    // The running session's delay as last measured; the texts show `shown_delay`,
    // which follows it once it moved by a millisecond or more.
    std::optional<HeardDelay> heard_delay;
    std::optional<HeardDelay> shown_delay;
    // The least delay this session was heard with, and since when it has stood
    // more than a block above it; past a grace of seconds the delay is not held.
    std::optional<std::uint32_t> least_delay;
    std::optional<MonotonicInstant> delay_above_since;
    bool delay_unheld = false;
    bool input_unavailable = false;
    std::optional<std::string> custom_ir_name;
    std::optional<engine::SharedImpulse> custom_ir;
    LiveControls controls;
    std::uint64_t generation = 0;
    std::shared_ptr<const engine::ChainMeters> meters;
    std::uint64_t meters_generation = 0;
    AudioDeviceLists device_lists;
    DeviceJob device_job;
    std::optional<std::string> device_job_error;
    StartJob start_job;
    std::optional<TunerReading> tuner_reading;
    std::deque<MonotonicInstant> taps;
    std::optional<std::string> not_running_text;
    std::string summary_text;
    bool apply_enabled = false;
    RedrawNotifier wake;
};

// What the application state is built from.
struct AppDependencies {
    std::shared_ptr<AudioPort> audio;
    std::shared_ptr<FileDialogs> dialogs;  // none: every dialog counts as cancelled
    RedrawNotifier wake;
    MonotonicClock clock = system_monotonic_clock();
    SettingsWriteStep settings_write;  // the settings store when empty
};

// The desktop program's application state. Only the action dispatcher and the frame
// passes change it, on the window thread.
struct AppState {
    UiState ui;
    SettingsWriter settings_writer;
    std::string activity_text = "Starting audio";
    std::string last_window_title;
    StatusLine status;
    StoredSettings settings;
    ThemePrefs theme;
    bool bypass = false;
    bool quit_confirmed = false;
    bool quit_after_save = false;
    UiFrameState frame;
    SessionModel session;
    RigSession rig;
    RedrawNotifier wake;
    std::shared_ptr<FileDialogs> dialogs;
    // Where the packaged plug-in bundle is looked for; none: the running executable's folder.
    std::optional<std::filesystem::path> executable_folder;

    // The records at their start values for these settings: no session yet, requested
    // audio from the settings, the default rig. Opening audio is the caller's next step.
    AppState(AppDependencies dependencies, StoredSettings stored);
    // Shut-down order: the settings writer finishes its last write, then audio stops.
    ~AppState();
    AppState(const AppState&) = delete;
    AppState& operator=(const AppState&) = delete;
};

}  // namespace tv::app
