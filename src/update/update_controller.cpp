/*
 * Moves the update flow through its phases, which the window thread and detached workers share.
 * Each frame, show_update_dialog copies the state under its mutex, starts an automatic check when
 * one is due, draws the dialog from the copy and turns the returned events into phase changes or
 * new workers. A worker checks, downloads or installs and hands its outcome to
 * apply_worker_result, which publishes the phase and asks for a redraw. The mutex is not
 * recursive, so it must be released before calling a function that locks it again.
 */
#include "update/update_controller.hpp"

#include "update/desktop_delivery.hpp"
#include "update/download.hpp"

#include <thread>

namespace tv::update {

namespace {

using Clock = std::chrono::steady_clock;

// A system clock set before 1970 gives 0, because a negative count cast to unsigned would become a
// huge time and upset the interval arithmetic.
std::uint64_t now_unix_seconds() {
    const auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return seconds > 0 ? static_cast<std::uint64_t>(seconds) : 0;
}

// Fills the state without locking, since no other thread can see it until the caller registers it.
// A load error becomes the Error phase, a leftover pending version becomes Incomplete with the
// dialog already open, and otherwise the phase stays Idle, the variant's first alternative.
std::shared_ptr<UpdaterState> create_state(std::string_view product_id, std::string_view current_version,
                                           const UpdateConfig& config) {
    auto state = std::make_shared<UpdaterState>();
    state->product_id = std::string(product_id);
    state->current_version = std::string(current_version);
    // The addresses are copied, but trusted_roots_pem is a view, so the PEM text must outlive this
    // state and every worker that receives a copy of the configuration.
    state->config = config;
    auto loaded = load_update_prefs(product_id, current_version);
    if (!loaded) {
        // With automatic checks off, the load error stays visible; Error counts as a resting
        // phase, so a due check would otherwise replace it.
        state->preferences = Prefs{false, 0, std::nullopt};
        state->phase = phase::Error{loaded.error()};
    } else {
        if (loaded->installed) remove_staged_update(product_id, *loaded->installed, UpdatePlatform::LinuxX64);
        state->preferences = loaded->prefs;
        if (state->preferences.pending) {
            state->phase = phase::Incomplete{};
            state->open = true;
        }
    }
    state->install_context = locate_running_appimage();
    return state;
}

void run_update_check(std::shared_ptr<UpdaterState> state, std::shared_ptr<UpdateHost> host, PrefsLocation where,
                      std::string product, std::string version, UpdatePlatform platform, UpdateConfig config,
                      bool automatic) {
    // Idle is the result when the claim succeeds but no check is due, which ends the Checking
    // phase set by spawn_update_check.
    WorkerOutcome outcome = UpdatePhase{phase::Idle{}};
    auto claimed = claim_update_check(where, automatic);
    if (!claimed) {
        outcome = claimed.error();
    } else {
        {
            std::lock_guard lock(state->mutex);
            // The claimed preferences replace the copy in memory, including the last_check that
            // spawn_update_check set ahead of the claim.
            state->preferences = claimed->prefs;
        }
        if (claimed->due) {
            // Two layers to unpack: no value means the fetch failed, a value holding an empty
            // optional means nothing newer is offered, and a filled one carries the release.
            auto offered = fetch_latest_release(product, version, platform, config);
            if (!offered) {
                outcome = offered.error();
            } else if (*offered) {
                outcome = UpdatePhase{phase::Available{**offered}};
            } else {
                outcome = UpdatePhase{phase::UpToDate{}};
            }
        }
    }
    apply_worker_result(state, host, std::move(outcome), automatic);
}

void run_update_download(std::shared_ptr<UpdaterState> state, std::shared_ptr<UpdateHost> host, Download release,
                         std::string product, UpdateConfig config) {
    Clock::time_point last_report = Clock::now();
    // Captures locals by reference, so it may be called only while download_release is running.
    auto progress = [&](std::uint64_t received) {
        const Clock::time_point now = Clock::now();
        // Publishes at most about every 120 ms, but the final byte count passes regardless. With
        // calls 50, 130 and 200 ms after the start, only the one at 130 is published: 50 is too
        // early, and 200 is just 70 ms after the last report.
        if (received != release.size && now - last_report < std::chrono::milliseconds(120)) return;
        {
            std::lock_guard lock(state->mutex);
            state->phase = phase::Downloading{received, release.size};
        }
        host->request_redraw();
        last_report = now;
    };
    auto staged = download_release(product, release, progress, config);
    WorkerOutcome outcome = staged ? WorkerOutcome{UpdatePhase{phase::Ready{release, staged->string(), std::nullopt}}}
                                   : WorkerOutcome{staged.error()};
    apply_worker_result(state, host, std::move(outcome), false);
}

void run_update_install(std::shared_ptr<UpdaterState> state, std::shared_ptr<UpdateHost> host, Download release,
                        std::string path, PrefsLocation where, std::optional<AppImageInstallation> install_context) {
    std::optional<std::string> message;
    // The pending version is recorded before the AppImage is touched. If the program dies during
    // the replacement, the record remains and create_state can start in Incomplete.
    if (auto pending = set_pending_update(where, release.version); !pending) {
        message = pending.error();
    } else {
        message = install_staged_update(install_context, path, release);
    }
    WorkerOutcome outcome = UpdatePhase{phase::Done{}};
    // Either failure, recording or installing, takes the pending mark back, so the next start does
    // not report an interrupted update.
    if (message) {
        (void)clear_pending_update(where, release.version);
        // Returning to Ready rather than Error keeps the release and path, so the dialog can show
        // the message and still offer the installation again.
        outcome = UpdatePhase{phase::Ready{release, path, message}};
    }
    apply_worker_result(state, host, std::move(outcome), false);
}

// Worker threads are detached and never joined; a thread that cannot start leaves an error to show.
template <typename Fn, typename... Args>
void start_worker(const std::shared_ptr<UpdaterState>& state, const std::shared_ptr<UpdateHost>& host, Fn fn,
                  Args... args) {
    // The thread gets its own copies of the arguments, including the shared pointers that keep
    // state and host alive while it runs detached. The state and host parameters are separate
    // references, so they remain usable in the handler after the arguments have been moved from.
    try {
        std::thread(fn, std::move(args)...).detach();
    } catch (const std::system_error& error) {
        {
            std::lock_guard lock(state->mutex);
            state->phase = phase::Error{std::string("could not start the update task: ") + error.what()};
        }
        host->request_redraw();
    }
}

// Closing hides the dialog without stopping a worker. Only Incomplete is changed by it: dismissing
// that notice acknowledges the interrupted update and drops its pending version.
void close_dialog(const std::shared_ptr<UpdaterState>& state) {
    std::optional<std::string> taken;
    PrefsLocation where;
    {
        std::lock_guard lock(state->mutex);
        state->open = false;
        if (!std::holds_alternative<phase::Incomplete>(state->phase)) return;
        state->phase = phase::Idle{};
        // Taken out under the lock, so the stored record can be cleared after the lock is
        // released. If that clearing fails, the copy in memory still has no pending version.
        taken = std::exchange(state->preferences.pending, std::nullopt);
        where = state->prefs_location();
    }
    if (!taken) return;
    if (auto cleared = clear_pending_update(where, *taken)) {
        std::lock_guard lock(state->mutex);
        state->preferences = *cleared;
    }
}

// Runs on the window thread without the lock held and takes it only for short copies and phase
// changes. snapshot_phase is the phase the user was looking at when the event arose.
void apply_event(const std::shared_ptr<UpdaterState>& state, const std::shared_ptr<UpdateHost>& host,
                 const UpdatePhase& snapshot_phase, const UpdateEvent& update_event) {
    if (auto* toggle = std::get_if<event::ToggleAutomatic>(&update_event)) {
        PrefsLocation where;
        {
            std::lock_guard lock(state->mutex);
            where = state->prefs_location();
        }
        auto changed = set_automatic_checks(where, toggle->enabled);
        std::lock_guard lock(state->mutex);
        // On failure the preferences stay as they were, so the next frame draws the switch in its
        // old position beside the error.
        if (changed) {
            state->preferences = *changed;
        } else {
            state->phase = phase::Error{changed.error()};
        }
    } else if (std::holds_alternative<event::CheckNow>(update_event)) {
        spawn_update_check(state, host, false);
    } else if (auto* start = std::get_if<event::StartDownload>(&update_event)) {
        std::string product;
        UpdateConfig config;
        {
            std::lock_guard lock(state->mutex);
            // Set before the worker starts, so the next frame offers no download button and a
            // second click cannot start another download.
            state->phase = phase::Downloading{0, start->release.size};
            product = state->product_id;
            config = state->config;
        }
        start_worker(state, host, run_update_download, state, host, start->release, product, config);
    } else if (auto* install = std::get_if<event::Install>(&update_event)) {
        PrefsLocation where;
        std::optional<AppImageInstallation> context;
        {
            std::lock_guard lock(state->mutex);
            state->phase = phase::Installing{};
        }
        {
            std::lock_guard lock(state->mutex);
            context = state->install_context;
            where = state->prefs_location();
        }
        start_worker(state, host, run_update_install, state, host, install->release, install->path, where, context);
    } else if (auto* reveal = std::get_if<event::Reveal>(&update_event)) {
        auto delivered = deliver_path(reveal->path, DeliveryAction::Reveal);
        if (delivered) return;
        // The Ready phase is rebuilt from the drawn snapshot with the delivery error added, which
        // keeps the release and path available for another try.
        if (auto* ready = std::get_if<phase::Ready>(&snapshot_phase)) {
            std::lock_guard lock(state->mutex);
            state->phase = phase::Ready{ready->release, ready->path, delivered.error().text()};
        }
    }
}

}  // namespace

std::uint64_t seconds_until_check(std::uint64_t now_s, std::uint64_t last_check_s) {
    // A last check in the future, as after the clock was set back, counts as due now; it also
    // keeps the unsigned subtraction from wrapping. Ten seconds short of the interval yields 10,
    // and exactly at the interval the subtraction below yields 0.
    if (now_s < last_check_s || now_s - last_check_s > kCheckInterval_s) return 0;
    return kCheckInterval_s - (now_s - last_check_s);
}

void spawn_update_check(const std::shared_ptr<UpdaterState>& state, const std::shared_ptr<UpdateHost>& host,
                        bool automatic) {
    PrefsLocation where;
    std::string product;
    std::string version;
    UpdatePlatform platform;
    UpdateConfig config;
    {
        std::lock_guard lock(state->mutex);
        // Phase and last_check change before the thread exists, so the next frame sees a running
        // check and does not start another. If the thread cannot start, the fresh last_check also
        // keeps automatic checks from retrying every frame.
        state->phase = phase::Checking{};
        state->preferences.last_check = now_unix_seconds();
        where = state->prefs_location();
        product = state->product_id;
        version = state->current_version;
        platform = static_cast<UpdatePlatform>(state->platform_index);
        config = state->config;
    }
    start_worker(state, host, run_update_check, state, host, where, product, version, platform, config, automatic);
}

// Common end of all workers. The lock must not be held by the caller, because it is taken here, in
// separate stretches around the preference update.
void apply_worker_result(const std::shared_ptr<UpdaterState>& state, const std::shared_ptr<UpdateHost>& host,
                         WorkerOutcome outcome, bool automatic) {
    const auto* published = std::get_if<UpdatePhase>(&outcome);
    // Being up to date makes a pending version obsolete, so it is cleared before the phase is
    // published.
    if (published != nullptr && std::holds_alternative<phase::UpToDate>(*published)) {
        std::optional<std::string> pending;
        PrefsLocation where;
        {
            std::lock_guard lock(state->mutex);
            pending = state->preferences.pending;
            where = state->prefs_location();
        }
        if (pending) {
            if (auto cleared = clear_pending_update(where, *pending)) {
                std::lock_guard lock(state->mutex);
                state->preferences = *cleared;
            }
        }
    }
    {
        std::lock_guard lock(state->mutex);
        // Only an automatic check that found a release opens the dialog by itself, and only if the
        // user has not switched automatic checks off while it ran.
        if (automatic && state->preferences.automatic && published != nullptr &&
            std::holds_alternative<phase::Available>(*published)) {
            state->open = true;
        }
        if (published != nullptr) {
            state->phase = *published;
        } else {
            // WorkerOutcome has two alternatives, so when it holds no phase it holds the error
            // text and this get cannot throw.
            state->phase = phase::Error{std::get<std::string>(outcome)};
        }
    }
    host->request_redraw();
}

// Returns the text to show on failure and nullopt on success. The staged file is checked first, so
// a damaged file is reported even when there is no running AppImage to replace.
std::optional<std::string> install_staged_update(const std::optional<AppImageInstallation>& install_context,
                                                 const std::string& staged_path, const Download& release) {
    if (!staged_file_matches(staged_path, release)) return std::string(kSavedInstallerFailedText);
    if (!install_context) return std::string(kRunInstalledAppImageText);
    auto replaced = replace_appimage(*install_context, staged_path, release);
    if (!replaced) return replaced.error();
    return std::nullopt;
}

void show_update_dialog(const std::shared_ptr<UpdateHost>& host, std::string_view product_id,
                        std::string_view current_version, const UpdateConfig& config) {
    // Must come before any other host call: the kit's host also records the window thread here,
    // which its redraw requests depend on.
    if (!host->in_root_viewport()) return;
    std::shared_ptr<UpdaterState> state = host->find_state();
    if (!state) {
        // Product, version and configuration are used only when the state is created; later frames
        // keep the values stored then.
        host->register_state(create_state(product_id, current_version, config));
        state = host->find_state();
        if (!state) return;
    }
    DialogSnapshot snapshot;
    std::uint64_t last_check = 0;
    bool open = false;
    std::uint64_t now = 0;
    {
        std::lock_guard lock(state->mutex);
        snapshot.phase = state->phase;
        snapshot.automatic = state->preferences.automatic;
        snapshot.current_version = state->current_version;
        last_check = state->preferences.last_check;
        open = state->open;
        now = now_unix_seconds();
    }
    const std::uint64_t remaining = seconds_until_check(now, last_check);
    // Automatic checks start only from these phases, so they cannot overwrite an offered release,
    // a running transfer, a finished download or an unacknowledged interruption.
    const bool resting = std::holds_alternative<phase::Idle>(snapshot.phase) ||
                         std::holds_alternative<phase::UpToDate>(snapshot.phase) ||
                         std::holds_alternative<phase::Error>(snapshot.phase);
    if (snapshot.automatic && resting) {
        if (remaining > 0) {
            // Asked for even while the dialog is closed, so a frame comes round when the check
            // falls due without user input.
            host->request_redraw_after(std::chrono::seconds(remaining));
        } else {
            spawn_update_check(state, host, true);
            // The snapshot was copied before the check began, so it is brought up to date by hand
            // for this frame.
            snapshot.phase = phase::Checking{};
        }
    }
    if (!open) return;
    DialogOutcome outcome = host->show_dialog(snapshot);
    // Events go before the close, so close_dialog sees the phase they left: a check started in the
    // same frame turns Incomplete into Checking, and the pending version is then not dropped by
    // closing.
    for (const UpdateEvent& update_event : outcome.events) apply_event(state, host, snapshot.phase, update_event);
    if (outcome.closed) close_dialog(state);
}

UpdateGlyph update_menu_icon(const std::shared_ptr<UpdaterState>& state) {
    std::lock_guard lock(state->mutex);
    // These are the two phases that wait for the user's decision; a download in progress still
    // shows the refresh icon.
    const bool waiting = std::holds_alternative<phase::Available>(state->phase) ||
                         std::holds_alternative<phase::Ready>(state->phase);
    return waiting ? UpdateGlyph::Download : UpdateGlyph::Refresh;
}

void open_update_dialog(const std::shared_ptr<UpdaterState>& state) {
    std::lock_guard lock(state->mutex);
    state->open = true;
}

}  // namespace tv::update
