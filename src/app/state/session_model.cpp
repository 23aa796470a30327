/*
 * Looks after the audio side for the window thread: it installs and stops sessions, applies
 * settings, hands racks and cabinet impulses to the running session, and makes the meter values
 * and texts. sync_session ties this together by collecting what the apply job, start job, device
 * listing and recorder have finished, then rebuilding the texts from the result. The requested
 * audio can change while a job runs, so it is compared with what the job used, and a difference
 * can lead to another apply. The generation is raised before a new session is installed, and
 * meters count only while their generation matches.
 */
#include "app/state/session_model.hpp"

#include "app/platform/folder_opener.hpp"
#include "app/storage/settings_json.hpp"
#include "common/zero_sign.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace tv::app {

namespace {

// A longer pause between two taps starts a new series.
constexpr std::chrono::milliseconds tap_series_gap{2200};
// The session gives a raised delay back within a second or two of calm: one
// that stays up longer than this is said.
constexpr std::chrono::milliseconds delay_hold_grace{4000};
// Six taps give five intervals to average; older taps drop out, so the tempo follows a player who
// speeds up.
constexpr std::size_t max_taps = 6;

template <typename... Args>
std::string printed(const char* pattern, Args... args) {
    char buffer[512];
    // Longer text is cut at 511 bytes. The arguments pass through C varargs, so strings must come
    // as char pointers.
    std::snprintf(buffer, sizeof buffer, pattern, args...);
    return buffer;
}

SessionRequest request_for(const SessionModel& model, const engine::RackState& rack) {
    // One above the present generation is the number the new session will run under, since
    // finish_apply and finish_start raise it before they install.
    return SessionRequest{model.requested, rack, model.custom_ir, model.generation + 1, model.wake, model.controls};
}

}  // namespace

bool audio_config_changed(const StoredAudio& a, const StoredAudio& b) {
    return a.input != b.input || a.output != b.output || a.sample_rate != b.sample_rate ||
           a.buffer_frames != b.buffer_frames;
}

std::string_view demo_riff_name(std::uint8_t riff) {
    static constexpr std::array<std::string_view, 4> names{"Clean Arp", "Rock Riff", "Metal Chug", "Lead Solo"};
    // A riff number outside the table reads as the first name.
    return names[riff < names.size() ? riff : 0];
}

void publish_rack(AppState& app) {
    // Without a session nothing is sent; finish_start and finish_apply post the active rack to the
    // session they bring in.
    if (app.session.session) app.session.session->post_rack(app.rig.active);
}

// Averages over the whole series: taps at 0, 0.5 and 1.0 s are two intervals in one second, so 2 *
// 60 / 1.0 gives 120. A first tap gives none, and the result is kept within 40 to 260.
std::optional<float> tap_tempo(SessionModel& model) {
    const MonotonicInstant now = model.clock();
    // A clock that reads earlier than the last tap does not end the series.
    if (!model.taps.empty() && now > model.taps.back() && now - model.taps.back() > tap_series_gap) model.taps.clear();
    if (model.taps.size() >= max_taps) model.taps.pop_front();
    model.taps.push_back(now);
    if (model.taps.size() < 2) return std::nullopt;
    const double span = std::max(0.0, std::chrono::duration<double>(model.taps.back() - model.taps.front()).count());
    // Also keeps the division below away from zero when taps share one instant or the clock went
    // back.
    if (span <= 0.05) return std::nullopt;
    const double tempo = std::round(static_cast<double>(model.taps.size() - 1) * 60.0 / span);
    return static_cast<float>(std::clamp(tempo, 40.0, 260.0));
}

TakeToggle toggle_recording(SessionModel& model, const std::filesystem::path& folder) {
    if (!model.session) return std::string("Start audio before recording a practice take.");
    return model.session->toggle_take(folder);
}

void post_cabinet_ir(SessionModel& model, std::string name, engine::SharedImpulse impulse) {
    model.custom_ir_name = std::move(name);
    // Remembered even with no session running, so that request_for and finish_start can pass it to
    // a later one.
    model.custom_ir = impulse;
    if (model.session) model.session->post_cabinet_ir(impulse);
}

MeterValues session_meters(const SessionModel& model) {
    MeterValues values;
    // Meters of another generation belong to a session no longer current, so the default values
    // are shown.
    if (!model.meters || model.meters_generation != model.generation) return values;
    // A session whose stream has failed hears nothing: its last levels would stand frozen.
    if (!model.session || model.session->stream_error_text()) return values;
    const engine::ChainMeters& m = *model.meters;
    // Relaxed loads put no order between the values, so one reading may mix levels from
    // neighbouring updates, which is enough for a display.
    values.input_db = m.input_db.load(std::memory_order_relaxed);
    values.output_db = m.output_db.load(std::memory_order_relaxed);
    values.peak_db = m.peak_db.load(std::memory_order_relaxed);
    values.gain_reduction_db = m.gain_reduction_db.load(std::memory_order_relaxed);
    values.gate = m.gate.load(std::memory_order_relaxed);
    values.drive = m.drive.load(std::memory_order_relaxed);
    values.clip = m.clip.load(std::memory_order_relaxed);
    return values;
}

namespace {

// Called when a session is installed or stopped, so the least delay of one session is not held
// against the next.
void forget_delay(SessionModel& model) {
    model.heard_delay.reset();
    model.shown_delay.reset();
    model.least_delay.reset();
    model.delay_above_since.reset();
    model.delay_unheld = false;
}

// Decides whether the delay has stayed up too long. With a least delay of 400 frames and a block
// of 128, a delay of 520 is within the limit of 528, while 600 starts the timer. Four seconds
// above the limit without a break set delay_unheld, and one reading back within it clears both.
void note_delay_held(SessionModel& model) {
    if (!model.heard_delay) {
        model.delay_above_since.reset();
        model.delay_unheld = false;
        return;
    }
    const std::uint32_t whole = model.heard_delay->whole();
    // The first measurement is its own least value, so it cannot start the timer.
    model.least_delay = std::min(model.least_delay.value_or(whole), whole);
    if (whole <= *model.least_delay + model.heard_delay->block) {
        model.delay_above_since.reset();
        model.delay_unheld = false;
        return;
    }
    const MonotonicInstant now = model.clock();
    // Set only on the first reading above the limit; setting it again would keep restarting the
    // grace.
    if (!model.delay_above_since) model.delay_above_since = now;
    model.delay_unheld = now - *model.delay_above_since >= delay_hold_grace;
}

}  // namespace

// The steps build on each other: the not-running text decides the mode, and the measured delay has
// to be settled before the summary is printed.
void refresh_texts(SessionModel& model) {
    if (model.session) model.not_running_text = model.session->stream_error_text();
    else if (!model.pending_apply && !model.start_job.pending()) model.not_running_text = "Audio is not running. Choose a device, or try to open it again.";
    else model.not_running_text.reset();

    // The delay the player hears once the audio thread has measured it, else the block.
    model.heard_delay = model.session ? model.session->heard_delay() : std::nullopt;
    // The shown delay stays put for small changes so that the text does not flicker. At 48000 Hz a
    // change of 47 frames gives 47000, below the rate, and is ignored, while 48 frames reach it.
    // The doubles keep a falling delay from wrapping round as an unsigned difference.
    if (!model.heard_delay) {
        model.shown_delay.reset();
    } else if (!model.shown_delay ||
               std::abs(double(model.heard_delay->whole()) - double(model.shown_delay->whole())) * 1000.0 >=
                   double(std::max<std::uint32_t>(model.actual_rate, 1))) {
        model.shown_delay = model.heard_delay;
    }
    note_delay_held(model);
    double latency_ms = 0.0;
    if (model.running_device) {
        // Until a delay is measured the block size stands in: 480 frames at 48000 Hz print as 10.0
        // ms.
        const std::uint32_t frames = model.shown_delay ? model.shown_delay->whole() : model.actual_frames;
        latency_ms = static_cast<double>(frames) * 1000.0 / (model.actual_rate == 0 ? 1 : model.actual_rate);
    }
    // Lower levels, minus infinity included, print as -99.
    const double level = std::max(-99.0, static_cast<double>(session_meters(model).output_db));
    // The first match wins, so a failed session reads as idle even while the riff flag is still
    // set.
    const char* mode = model.not_running_text                  ? "idle"
                       : model.controls.riff_playing->load() ? "demo riff"
                       : model.session && model.input_unavailable ? "output only"
                       : model.session ? "live"
                                       : "idle";
    model.summary_text = printed("%.0f dB out \u00b7 %.1f ms buffer%s \u00b7 %s", level, latency_ms,
                                 model.delay_unheld ? " (latency rising)" : "", mode);
    // A level such as -0.3 is printed by %.0f as "-0".
    drop_sign_of_zero(model.summary_text);
}

std::string start_error_text(const AudioError& error) {
    switch (error.kind) {
        case AudioError::Kind::DeviceNotFound: return "Audio device unavailable: " + error.text;
        case AudioError::Kind::StreamStart: return "Could not start audio: " + error.text;
        case AudioError::Kind::Backend: break;
    }
    return "Audio device error: " + error.text;
}

// The kit's catalog carries the same words as "status.input_unavailable" for the other languages.
std::string input_error_text(const AudioError& error) {
    return "Input unavailable: " + error.text + " \u00b7 output only (use Demo Riff)";
}

// Takes over a new session, and does nothing for a null one. The caller raises the generation
// first, because the meters are stamped with it here.
void install_session(SessionModel& model, std::unique_ptr<LiveSession> session, const StoredAudio& requested,
                     StatusSink& status) {
    if (!session) return;
    std::string actual, wanted;
    // Builds both halves of the message side by side, from differing values only. Asked for 48000
    // Hz and 128 frames but given 44100 and 128, it says "44100 Hz instead of 48000 Hz".
    const auto note = [&](std::uint32_t got, std::uint32_t asked, const char* unit) {
        if (got == asked) return;
        if (!actual.empty()) {
            actual += " \u00b7 ";
            wanted += " \u00b7 ";
        }
        actual += std::to_string(got) + unit;
        wanted += std::to_string(asked) + unit;
    };
    note(session->actual_rate(), requested.sample_rate, " Hz");
    note(session->actual_frames(), requested.buffer_frames, " frames");
    if (!actual.empty()) {
        status.post(StatusKind::Alert, session->output_device() + " gave " + actual + " instead of " + wanted);
    }
    model.running_device = session->output_device();
    // Holds what was asked for, not what the device gave, so a device that settles on another rate
    // does not look like a changed setting in later comparisons.
    model.running_audio = requested;
    model.actual_rate = session->actual_rate();
    model.actual_frames = session->actual_frames();
    model.input_unavailable = session->input_unavailable();
    model.meters = session->meters();
    model.meters_generation = model.generation;
    model.session = std::move(session);  // an old session stops here
    forget_delay(model);
    if (auto input = model.session->input_error()) status.post(StatusKind::Warning, input_error_text(*input));
    if (auto error = model.session->take_last_audio_error()) status.post(StatusKind::Alert, std::move(*error));
}

// The actual rate and frames keep their old values, so running_device has to be checked before
// they are used.
void stop_session(SessionModel& model) {
    model.session.reset();
    forget_delay(model);
    model.meters.reset();
    model.running_device.reset();
    model.running_audio = StoredAudio{};
}

// Starts a settings worker for the requested audio, or returns without a message when applying is
// disabled, there is no port, or another job is busy. finish_apply and finish_start compare the
// settings again, so a change made meanwhile is picked up there.
void apply_audio_settings(SessionModel& model, const engine::RackState& rack, const StoredAudio& fallback,
                          StatusSink& status) {
    // An apply asked for while the start-up's session is still starting follows it.
    if (!model.apply_enabled || model.pending_apply || model.start_job.pending() || !model.port) return;
    const SessionRequest request = request_for(model, rack);
    auto job = model.port->spawn_settings_worker(model.session, request);
    if (!job) {
        status.post(StatusKind::Warning, "Could not apply audio settings: " + job.error());
        // With no worker the request is withdrawn, back to the running audio or, when nothing
        // runs, to the fallback.
        model.requested = model.running_device ? model.running_audio : fallback;
        return;
    }
    model.pending_apply = std::move(*job);
    // Kept apart from requested, which may change before the worker is done.
    model.pending_request = request.config;
    status.post(StatusKind::Notice, "Applying audio settings\u2026");
}

void apply_audio_settings_from_model(AppState& app) {
    apply_audio_settings(app.session, app.rig.active, normalise_stored_audio(app.settings.audio), app.status);
}

namespace {

void store_requested_audio(AppState& app) {
    app.settings.audio = app.session.requested;
    save_settings_now(app.settings_writer, app.settings, app.status);
}

// Swaps in the session the worker returned, reports the outcome, then settles which settings to
// keep, store or apply next.
void finish_apply(AppState& app, SettingsApplyResult result) {
    SessionModel& model = app.session;
    // This and the previous audio are copied first, because stop_session clears the running device
    // and its audio.
    const StoredAudio used = model.pending_request;
    // A failed apply hands back the previous session, which runs the previous audio.
    const std::optional<StoredAudio> previous =
        model.running_device ? std::optional<StoredAudio>(model.running_audio) : std::nullopt;
    // Has to be empty before the end of this function, where a further apply would otherwise be
    // turned away as busy.
    model.pending_apply.reset();
    stop_session(model);
    const bool succeeded = !result.message.has_value();
    if (result.session) {
        model.generation += 1;
        // Brings in rack edits made while the worker ran.
        result.session->post_rack(app.rig.active);
        if (succeeded) app.status.post(StatusKind::Notice, "Audio settings applied");
        // After a failure the returned session is recorded with the previous audio, if there was
        // any, not with the settings that failed.
        install_session(model, std::move(result.session), succeeded || !previous ? used : *previous, app.status);
    }
    if (result.message) {
        std::string text = std::move(*result.message);
        if (model.session) text += ". Previous audio settings restored.";
        app.status.post(StatusKind::Warning, std::move(text));
    }
    // The running device's real rate counts; with none running, the requested one.
    const std::uint32_t rate = model.running_device ? model.actual_rate : model.requested.sample_rate;
    if (model.port) model.port->set_tuner_sample_rate(std::max<std::uint32_t>(rate, 8000));

    // The request moved on while the worker ran. If 128 frames were applied and 256 chosen
    // meanwhile, 256 is applied next; if the new choice is what already runs, it is just stored.
    if (audio_config_changed(model.requested, used)) {
        if (!model.running_device || audio_config_changed(model.requested, model.running_audio)) {
            apply_audio_settings_from_model(app);
        } else {
            store_requested_audio(app);
        }
    } else if (succeeded) {
        store_requested_audio(app);
    } else {
        // A failed apply saves nothing, and the request returns to the running audio or the stored
        // settings.
        model.requested = model.running_device ? model.running_audio : app.settings.audio;
    }
}

// Installs the start-up's session or reports why there is none. After a failure with unchanged
// settings no new attempt follows from here.
void finish_start(AppState& app, StartJob::Outcome outcome, const StoredAudio& config) {
    SessionModel& model = app.session;
    if (!outcome) {
        app.status.post(StatusKind::Warning, start_error_text(outcome.error()));
    } else {
        model.generation += 1;
        // Edits made while the devices opened.
        (*outcome)->post_rack(app.rig.active);
        // The impulse may have been chosen after the start request was made.
        if (model.custom_ir) (*outcome)->post_cabinet_ir(*model.custom_ir);
        install_session(model, std::move(*outcome), config, app.status);
    }
    // Audio settings changed while it started are applied now.
    if (audio_config_changed(model.requested, config)) apply_audio_settings_from_model(app);
}

std::string take_file_name(const std::filesystem::path& path) {
    const std::string name = path.filename().string();
    // A path that ends in a separator has an empty file name, so a fixed name is shown instead.
    return name.empty() || name == "." || name == ".." ? std::string("tessarvolind-take.wav") : name;
}

// A take that lost frames says how many; the kit's catalog carries the same
// words as "status.take_saved_frames_lost" for the other languages.
std::string saved_take_text(const std::string& name, std::uint64_t dropped_frames) {
    if (dropped_frames == 0) return "Saved WAV take: " + name;
    return "Saved WAV take: " + name + " \u00b7 frames lost: " + std::to_string(dropped_frames);
}

// Picks the one line to show, the most pressing first: a status message hides the bypass note,
// which hides recording, then the demo riff, then the device line.
std::string activity_text(AppState& app) {
    const SessionModel& model = app.session;
    if (auto current = current_status_message(app.status)) return *current;
    if (app.bypass) return "Bypassed \u2014 dry DI guitar monitor";
    if (model.session && model.session->recording()) {
        // 72000 frames at 48000 Hz show as 1.5s; a rate of 0 divides by 1.
        const double seconds = static_cast<double>(model.session->recorded_frames()) /
                               static_cast<double>(model.actual_rate == 0 ? 1 : model.actual_rate);
        return printed("Recording stereo WAV \u00b7 %.1fs", seconds);
    }
    if (model.controls.riff_playing->load()) {
        const std::uint8_t riff = model.controls.riff_index->load();
        // The temporary string ends the name with a zero, which a string_view does not promise,
        // and lives until the call is done.
        return printed("Auditioning %s guitar riff \u00b7 Slot %s \u00b7 %.0f BPM", std::string(demo_riff_name(riff)).c_str(),
                       app.rig.slot_b_active ? "B" : "A", static_cast<double>(app.rig.active.master.tempo_bpm));
    }
    // The lines below read the device name, so a missing one has to end here.
    if (!model.running_device) return "Audio idle";
    if (model.session && model.input_unavailable) {
        return printed("%s \u00b7 %u Hz \u00b7 output only (use Demo Riff)", model.running_device->c_str(), model.actual_rate);
    }
    return printed("%s \u00b7 %u Hz \u00b7 %u frames", model.running_device->c_str(), model.actual_rate,
                   model.actual_frames);
}

}  // namespace

// Collects finished background work before the texts are rebuilt, so they describe the state those
// outcomes leave behind.
void sync_session(AppState& app) {
    SessionModel& model = app.session;
    expire_status_message(app.status);
    // Named so that it lives until the function returns, across the posts below.
    const StatusBatch messages(app.status);
    poll_settings_writer(app.settings_writer, app.status);

    if (model.pending_apply) {
        if (auto result = model.pending_apply->poll()) finish_apply(app, std::move(*result));
    }

    // poll has already made the start job idle, so finish_start can begin an apply at once.
    if (auto started = model.start_job.poll()) finish_start(app, std::move(started->first), started->second);

    if (auto outcome = model.device_job.poll()) {
        // A failed listing leaves the old lists in place, and its error is posted just below
        // unless the job was quiet.
        if (*outcome) model.device_lists = std::move(**outcome);
        else if (!model.device_job.quiet()) model.device_job_error = outcome->error();
    }
    if (model.device_job_error) {
        app.status.post(StatusKind::Alert, std::move(*model.device_job_error));
        // Cleared so that one failure is posted once.
        model.device_job_error.reset();
    }

    if (model.session) {
        // An input lost after the start shows like one that never opened.
        model.input_unavailable = model.session->input_unavailable();
        if (auto report = model.session->poll_status()) {
            if (const auto* failed = std::get_if<RecorderReport::Failed>(&report->outcome)) {
                app.status.post(StatusKind::Alert, failed->text);
            } else {
                // Anything but Failed has to be Saved here, as std::get throws on another
                // alternative.
                const auto& saved = std::get<RecorderReport::Saved>(report->outcome);
                app.status.post(StatusKind::Notice, saved_take_text(take_file_name(saved.path), saved.dropped_frames));
            }
        }
    }
    if (auto opener = take_opener_error()) app.status.post(StatusKind::Alert, std::move(*opener));

    // Comes after the outcomes above, since it reads the session, the pending jobs and
    // input_unavailable as they now stand.
    refresh_texts(model);
    app.activity_text = activity_text(app);
}

}  // namespace tv::app
