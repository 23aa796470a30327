/*
 * Runs the application's frames: start-up builds the state and starts audio, then a logic pass and
 * an interface pass work on that same state. The logic pass handles close requests, the tuner,
 * session syncing and the title. The interface pass draws the shell from a view that borrows from
 * the state, collects the actions drawn, and applies them only when the toolkit keeps the pass.
 * Sessions start in the background where the port allows it, so a pass must cope with having no
 * session yet.
 */
#include "app/state/app_frames.hpp"

#include "app/actions/action_dispatcher.hpp"
#include "app/actions/rig_actions.hpp"
#include "app/storage/settings_store.hpp"
#include "app/platform/window_title.hpp"

#include <algorithm>
#include <utility>

namespace tv::app {

namespace {

constexpr std::uint32_t min_sample_rate = 8000;

void start_audio(AppState& app) {
    SessionModel& model = app.session;
    model.apply_enabled = true;
    // Without a port there is no session to start, yet apply_enabled is already set.
    if (!model.port) return;
    model.port->set_tuner_sample_rate(std::max(model.requested.sample_rate, min_sample_rate));
    const SessionRequest request{model.requested, app.rig.active, std::nullopt, model.generation + 1, model.wake,
                                 model.controls};
    // The window does not wait for the sound system: the session arrives in a later frame.
    if (model.port->starts_in_background() && model.start_job.start(model.port, request)) return;
    // Reached when the port starts in the foreground or the background job did not start; this
    // call then holds up start-up until it returns.
    auto started = model.port->start_session(request);
    if (!started) {
        app.status.post(StatusKind::Warning, start_error_text(started.error()));
        return;
    }
    // The request carried generation + 1, so the counter catches up only after a successful start;
    // a failed one leaves the number free.
    model.generation += 1;
    install_session(model, std::move(*started), request.config, app.status);
}

}  // namespace

std::unique_ptr<AppState> create_app_state(AppToolkit& toolkit, AppDependencies dependencies) {
    toolkit.clear_interface_data();
    toolkit.init_ui_language();
    StartupSettings startup = load_settings_for_startup();
    // The notifier must be in place before the dependencies are moved into the state.
    dependencies.wake = RedrawNotifier(toolkit.redraw_target());
    // The state lists the devices, sets the requested audio and the tuner rate from the settings.
    auto app = std::make_unique<AppState>(std::move(dependencies), std::move(startup.settings));
    if (startup.alert) app->status.post(StatusKind::Alert, std::move(*startup.alert));
    toolkit.apply_app_theme(app->theme);
    if (app->settings.last_preset) app->rig.restore_last_rig(*app->settings.last_preset, app->status);
    start_audio(*app);
    sync_session(*app);
    return app;
}

void app_logic(AppState& app, AppToolkit& toolkit) {
    // A refused quit cancels the close; app_ui closes the window itself once quit_confirmed is
    // set.
    if (toolkit.close_requested() && !request_quit(app)) toolkit.cancel_close();

    SessionModel& model = app.session;
    // A running device's actual rate wins over the requested one; either is raised to at least
    // 8000 for the tuner, so 0 becomes 8000.
    const std::uint32_t rate = model.running_device ? model.actual_rate : model.requested.sample_rate;
    model.tuner_reading = model.port ? model.port->hear_tuner(model.session.get(), std::max(rate, min_sample_rate))
                                     : std::nullopt;

    sync_session(app);
    // While the session is down the tuner hears nothing, whatever it read last.
    if (!model.session || model.not_running_text) model.tuner_reading.reset();

    std::string title = window_title(app.rig.rig_name, app.rig.has_unsaved_edits());
    if (title != app.last_window_title) {
        app.last_window_title = title;
        toolkit.set_title(title);
    }
}

// The view lends references into app and must not outlive it; flags and counters are read once,
// here.
AppView app_view(AppState& app) {
    const SessionModel& model = app.session;
    const LooperControl& looper = *model.controls.looper;
    const std::uint8_t riff = model.controls.riff_index->load();
    const auto looper_state = static_cast<std::uint8_t>(looper.state.load());
    const bool recording = model.session != nullptr && model.session->recording();
    // 96000 recorded frames at a rate of 48000 give 2.0 seconds; the zero-rate test avoids a
    // division by zero.
    const double take_seconds = model.session == nullptr || model.actual_rate == 0
                                    ? 0.0
                                    : static_cast<double>(model.session->recorded_frames()) / model.actual_rate;
    // Undo needs more than one history entry. Out-of-range codes fall back to 0, so riff 4 shows
    // as 0 and looper state 5 as idle. The running rate and frame counts read as none or 0 until
    // running_device is set.
    return AppView{
        .rig = {.rack = app.rig.active,
                .name = app.rig.rig_name,
                .kind = app.rig.kind,
                .unsaved = app.rig.has_unsaved_edits(),
                .rigs = app.rig.rig_list,
                .slot_b_active = app.rig.slot_b_active,
                .can_undo = app.rig.history.undo_entries().size() > 1,
                .can_redo = !app.rig.history.redo_entries().empty(),
                .custom_ir_name = model.custom_ir_name,
                .folder_text = app.rig.rig_folder_text},
        .audio = {.running = model.session != nullptr,
                  .input_unavailable = model.session != nullptr && model.input_unavailable,
                  .bypassed = app.bypass,
                  .not_running_text = model.not_running_text,
                  .summary_text = model.summary_text,
                  .requested = model.requested,
                  .running_rate = model.running_device ? std::optional<std::uint32_t>(model.actual_rate) : std::nullopt,
                  .devices = model.device_lists,
                  .activity_text = app.activity_text,
                  .running_device = model.running_device,
                  .running_audio = model.running_audio,
                  .running_frames = model.running_device ? model.actual_frames : 0,
                  .heard_frames = model.running_device && model.shown_delay ? model.shown_delay->whole() : 0,
                  .delay_unheld = model.running_device && model.delay_unheld},
        .status = {.text = current_status_message(app.status), .kind = app.status.kind()},
        .demo = {.playing = model.controls.riff_playing->load(), .riff = riff > 3 ? std::uint8_t{0} : riff},
        .looper = {.state = looper_state > 4 ? std::uint8_t{0} : looper_state,
                   .progress = looper.progress.load(),
                   .seconds = looper.seconds.load(),
                   .layers = looper.layers.load()},
        .take = {.seconds = static_cast<float>(take_seconds), .recording = recording},
        .meters = session_meters(model),
        .tuner = model.tuner_reading,
        .theme = app.theme,
    };
}

void app_ui(AppState& app, AppToolkit& toolkit) {
    toolkit.apply_theme_prefs(app.theme);

    // A pass the toolkit discards runs again in the same frame; it continues from the
    // frame state, and the duplicate rule keeps its actions from counting twice.
    if (!app.frame.valid) {
        app.frame = UiFrameState{std::exchange(app.ui, UiState{}), FrameActions{}, true};
    }
    UiState ui = std::exchange(app.frame.ui, UiState{});
    FrameActions taken = std::exchange(app.frame.actions, FrameActions{});

    FrameActions drawn = toolkit.draw_shell(app_view(app), ui);
    merge_frame_actions(taken, std::move(drawn));
    app.frame.ui = std::move(ui);
    app.frame.actions = std::move(taken);
    // app.frame stays valid here, so the repeated pass picks up its ui and merged actions, and
    // none of them are applied yet.
    if (toolkit.will_discard_pass()) return;

    // Resetting app.frame clears valid, so the next pass starts from app.ui.
    UiFrameState frame = std::exchange(app.frame, UiFrameState{});
    app.ui = std::move(frame.ui);
    apply_actions(app, frame.actions.actions);
    if (app.quit_confirmed) toolkit.close();
    sync_session(app);
    // The shell was drawn before the actions were applied, so another frame is needed to show
    // their effect.
    if (!frame.actions.actions.empty()) app.wake();
    toolkit.show_update_dialog(update_product_id, running_version);
}

bool uses_chinese_text(const AppToolkit& toolkit) { return uses_chinese_text(toolkit.active_language()); }

}  // namespace tv::app
