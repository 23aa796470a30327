#pragma once

#include "update/appimage.hpp"
#include "update/feed.hpp"
#include "update/prefs.hpp"
#include "update/update_config.hpp"
#include "update/update_glyph.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace tv::update {

namespace phase {
struct Idle {};
struct Checking {};
struct UpToDate {};
struct Available {
    Download release;
};
struct Downloading {
    std::uint64_t received = 0;
    std::uint64_t total = 0;
};
struct Ready {
    Download release;
    std::string path;
    std::optional<std::string> ready_error;
};
struct Installing {};
struct Done {};
struct Error {
    std::string message;
};
struct Incomplete {};
}  // namespace phase

// Where the update flow stands; the variant index is the phase's tag 0..9.
using UpdatePhase = std::variant<phase::Idle, phase::Checking, phase::UpToDate, phase::Available, phase::Downloading,
                                 phase::Ready, phase::Installing, phase::Done, phase::Error, phase::Incomplete>;

namespace event {
struct ToggleAutomatic {
    bool enabled = false;
};
struct CheckNow {};
struct StartDownload {
    Download release;
};
struct Install {
    Download release;
    std::string path;
};
struct Reveal {
    std::string path;
};
}  // namespace event

// One user intent from the dialog, applied after the modal is drawn.
using UpdateEvent = std::variant<event::ToggleAutomatic, event::CheckNow, event::StartDownload, event::Install,
                                 event::Reveal>;

// What a worker hands back: a phase to publish, or an error text.
using WorkerOutcome = std::variant<UpdatePhase, std::string>;

// Shared by the window thread and the workers; every field under `mutex`.
struct UpdaterState {
    std::mutex mutex;
    std::optional<AppImageInstallation> install_context;
    Prefs preferences;
    std::optional<std::filesystem::path> settings_override;
    UpdatePhase phase;
    std::string product_id;
    std::string current_version;
    bool open = false;
    std::uint8_t platform_index = 0;
    UpdateConfig config;

    PrefsLocation prefs_location() const { return PrefsLocation{product_id, settings_override}; }
};

// What the dialog is drawn from.
struct DialogSnapshot {
    UpdatePhase phase;
    bool automatic = false;
    std::string current_version;
};

struct DialogOutcome {
    std::vector<UpdateEvent> events;
    bool closed = false;
};

// The part of the GUI context the controller needs. The kit implements it; tests fake it.
// Redraw requests come from any thread.
class UpdateHost {
public:
    virtual ~UpdateHost() = default;
    virtual bool in_root_viewport() = 0;
    // The state registered in this context under "Website updates", if any.
    virtual std::shared_ptr<UpdaterState> find_state() = 0;
    virtual void register_state(std::shared_ptr<UpdaterState> state) = 0;
    virtual void request_redraw() = 0;
    virtual void request_redraw_after(std::chrono::seconds delay) = 0;
    // Draws the modal for this frame.
    virtual DialogOutcome show_dialog(const DialogSnapshot& snapshot) = 0;
};

inline constexpr std::string_view kSavedInstallerFailedText = "The saved installer failed verification.";
inline constexpr std::string_view kRunInstalledAppImageText = "Run the installed AppImage to update it in place.";

// Once per frame, last in the interface pass.
void show_update_dialog(const std::shared_ptr<UpdateHost>& host, std::string_view product_id,
                        std::string_view current_version, const UpdateConfig& config = default_update_config());

void spawn_update_check(const std::shared_ptr<UpdaterState>& state, const std::shared_ptr<UpdateHost>& host,
                        bool automatic);
void apply_worker_result(const std::shared_ptr<UpdaterState>& state, const std::shared_ptr<UpdateHost>& host,
                         WorkerOutcome outcome, bool automatic);
std::optional<std::string> install_staged_update(const std::optional<AppImageInstallation>& install_context,
                                                 const std::string& staged_path, const Download& release);

// The Help-menu entry's icon for the state's phase (a download while an update waits, else a refresh).
UpdateGlyph update_menu_icon(const std::shared_ptr<UpdaterState>& state);
// The Help-menu entry was activated.
void open_update_dialog(const std::shared_ptr<UpdaterState>& state);

// Seconds until the next automatic check is due (0 = due now).
std::uint64_t seconds_until_check(std::uint64_t now_s, std::uint64_t last_check_s);

}  // namespace tv::update
