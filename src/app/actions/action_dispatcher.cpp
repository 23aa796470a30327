/*
 * Applies the actions that the views queued during a frame to the application state. apply_actions
 * visits them in order with one Batch object, which passes rack edits to edit_rack, rig actions to
 * apply_rig_action and handles the others itself. Handlers change the model at once but only flag
 * a changed rack or a wanted audio restart. Those flags are settled after the last action, so that
 * a batch applies audio settings at most once and records its edits as one undo step per slot.
 * Slot swaps, undo and redo cannot wait for that and settle the history and publish the rack on
 * the spot.
 */
#include "app/actions/action_dispatcher.hpp"

#include "app/storage/data_root.hpp"
#include "app/actions/rack_edit.hpp"
#include "app/actions/rig_actions.hpp"
#include "app/state/session_model.hpp"
#include "engine/catalogue/module_catalogue.hpp"

#include <algorithm>
#include <cstdio>
#include <span>
#include <type_traits>

namespace tv::app {

namespace {

using engine::ModuleKind;
namespace a = actions;

constexpr std::uint32_t sample_rates[] = {44100, 48000, 88200, 96000, 192000};
constexpr std::uint32_t buffer_sizes[] = {64, 128, 256, 512, 1024};
constexpr std::uint8_t cabinet_custom_model = 7;

template <std::size_t N>
bool listed(std::uint32_t value, const std::uint32_t (&list)[N]) {
    return std::find(std::begin(list), std::end(list), value) != std::end(list);
}

char slot_letter(bool slot_b) { return slot_b ? 'B' : 'A'; }

// The key of the first value edit among the actions; none without one.
EditKey edit_key_of(std::span<const Action> actions);

// The visitor for one batch. It keeps state between actions, so the same object has to see them
// all, in order.
struct Batch {
    AppState& app;
    std::span<const Action> actions;
    // The active rack as the batch found it, or as the last slot swap left it: each slot's
    // part of the batch is measured, keyed and recorded in that slot's own history.
    engine::RackState before;
    std::size_t slot_start = 0;  // where the active slot's part of the batch begins
    std::size_t at = 0;          // the action being applied
    bool rack_changed = false;
    bool restart_audio = false;

    engine::RackState& rack() { return app.rig.active; }
    // Records the active slot's part of the batch; true when it made a step.
    bool record_slot_step(std::size_t end) {
        // Normalised before the comparison, so the history compares and stores the rack in the
        // form that is published.
        app.rig.active.sanitize();
        // Without a flagged change the history is not consulted at all. The key comes from this
        // slot's actions alone, so edits made before a swap do not label the other slot's step.
        const bool recorded = rack_changed && app.rig.history.record_if_changed(
                                                  app.rig.active, before, edit_key_of(actions.subspan(slot_start, end - slot_start)));
        // Cleared so that the next slot's part of the batch starts without a change of its own.
        rack_changed = false;
        return recorded;
    }
    UiState& ui() { return app.ui; }
    void notice(std::string text) { app.status.post(StatusKind::Notice, std::move(text)); }
    void alert(std::string text) { app.status.post(StatusKind::Alert, std::move(text)); }

    // The rack's own edits, as the plug-in editor applies them too.
    template <RackEditAction Edit>
    void operator()(const Edit& x) {
        RackEditResult result = edit_rack(rack(), ui(), x);
        // ORed, because a later edit that changes nothing must not erase an earlier change in the
        // batch.
        rack_changed = rack_changed || result.changed;
        if (!result.notice.empty()) notice(std::move(result.notice));
    }
    // Drags matter to a host's automation only.
    void operator()(const a::BeginGesture&) {}
    void operator()(const a::EndGesture&) {}

    void operator()(const a::TapTempo&) {
        if (auto tempo = tap_tempo(app.session)) {
            rack().master.tempo_bpm = *tempo;
            char text[64];
            // Only the text is rounded: a tempo of 120.4 reads as 120, while the rack takes the
            // unrounded value.
            std::snprintf(text, sizeof text, "Tap tempo: %.0f BPM", static_cast<double>(*tempo));
            notice(text);
            rack_changed = true;
        } else {
            notice("Tap again to set tempo\u2026");
        }
    }
    void operator()(const a::ToggleBypass&) {
        app.bypass = !app.bypass;
        // The shared controls get the value even when no session exists; an existing session is
        // told as well.
        app.session.controls.bypass->store(app.bypass);
        if (app.session.session) app.session.session->store_bypass(app.bypass);
    }
    void operator()(const a::SwapSlots&) {
        // The order matters here. The outgoing slot's edits are recorded while it is still the
        // active one, and only then is the new baseline taken from the slot that comes in. With
        // SetControl, SwapSlots, SetTempo queued, at is 1: the first slot's step covers action 0,
        // slot_start becomes 2, and the closing step covers SetTempo in the other slot.
        record_slot_step(at);
        app.rig.swap_slots();
        before = app.rig.active;
        slot_start = at + 1;
        publish_rack(app);
        notice(std::string("Comparing Slot ") + slot_letter(app.rig.slot_b_active));
    }
    void operator()(const a::CopyToOtherSlot&) {
        app.rig.copy_to_other_slot();
        notice(std::string("Copied Slot ") + slot_letter(app.rig.slot_b_active) + " \u2192 Slot " +
               slot_letter(!app.rig.slot_b_active));
    }
    void operator()(const a::ToggleDemoRiff&) {
        auto& playing = *app.session.controls.riff_playing;
        bool current = playing.load();
        // A failed exchange reloads current, so the retry inverts the latest value and a change
        // made by another thread in between is not overwritten.
        while (!playing.compare_exchange_weak(current, !current)) {
        }
    }
    void operator()(const a::SelectDemoRiff& x) {
        // Riffs are numbered 0 to 3. A larger number is dropped before it reaches the controls,
        // the session or the notice.
        if (x.riff > 3) return;
        app.session.controls.riff_index->store(x.riff);
        if (app.session.session) app.session.session->store_riff_index(x.riff);
        notice("Demo riff: " + std::string(demo_riff_name(x.riff)));
    }
    void operator()(const a::LooperCommand& x) { app.session.controls.looper->command.store(x.command); }
    void operator()(const a::SetLooperLevel& x) {
        // max/min rather than clamp: a NaN level ends at 0 instead of passing through.
        app.session.controls.looper->level.store(std::min(1.5f, std::max(0.0f, x.level)));
    }
    void operator()(const a::ToggleRecording&) {
        const TakeToggle outcome = toggle_recording(app.session, data_root() / "recordings");
        if (const auto* error = std::get_if<std::string>(&outcome)) alert(*error);
        else if (std::holds_alternative<TakeStarted>(outcome)) notice("Recording stereo WAV practice take\u2026");
        else notice("Finalizing WAV take\u2026");
    }
    void operator()(const a::LoadCabinetIr&) {
        if (!app.dialogs) return;
        const auto path = app.dialogs->pick_cabinet_ir_file();
        if (!path) return report_missing_dialog(app);
        const SessionModel& model = app.session;
        // The impulse is loaded for the rate the device really runs at; the requested rate serves
        // only while no device is running.
        const std::uint32_t rate = model.running_device ? model.actual_rate : model.requested.sample_rate;
        auto loaded = engine::load_cabinet_ir(path->string(), rate);
        if (!loaded) {
            alert("IR load failed: " + loaded.error());
            // A failed load leaves before anything is installed, so the rack and its change flag
            // stay as they were.
            return;
        }
        install_cabinet_ir(app, loaded->name, loaded->samples);
        rack_changed = true;
    }
    void operator()(const a::ShowTuner& x) { ui().tuner_open = x.open; }
    void operator()(const a::ShowSettings& x) {
        ui().settings_open = x.open;
        if (x.open) app.session.device_job.start(app.session.port, app.session.wake);
    }
    void operator()(const a::ShowAbout& x) { ui().about_open = x.open; }
    void operator()(const a::ShowSavePanel& x) {
        ui().save_panel_open = x.open;
        if (x.open) ui().focus_rig_name = true;
    }
    void operator()(const a::BeginSave&) {
        ui().save_panel_open = true;
        ui().focus_rig_name = true;
    }
    void operator()(const a::EditRigName& x) { ui().rig_name_text = x.text; }
    void operator()(const a::SetAppearance& x) {
        app.theme = x.prefs;
        store_appearance(x.prefs, app.settings.appearance);
        app.settings.schema_version = settings_schema_version;
        // Saved last, after the settings hold both the new appearance and the current schema
        // version.
        save_settings_in_background(app.settings_writer, app.settings, app.status);
    }

    void operator()(const a::SelectInputDevice& x) { app.session.requested.input = x.name; }
    void operator()(const a::SelectOutputDevice& x) { app.session.requested.output = x.name; }
    void operator()(const a::SetSampleRate& x) {
        StoredAudio& audio = app.session.requested;
        // Both this handler and SetBufferFrames check the two fields, so either one leaves a
        // listed pair behind. A rate of 176400 becomes 48000, and a buffer of 100 frames becomes
        // 256.
        audio.sample_rate = listed(x.hz, sample_rates) ? x.hz : 48000;
        if (!listed(audio.buffer_frames, buffer_sizes)) audio.buffer_frames = 256;
    }
    void operator()(const a::SetBufferFrames& x) {
        StoredAudio& audio = app.session.requested;
        audio.buffer_frames = x.frames;
        if (!listed(audio.sample_rate, sample_rates)) audio.sample_rate = 48000;
        if (!listed(audio.buffer_frames, buffer_sizes)) audio.buffer_frames = 256;
    }
    void operator()(const a::RestartAudio&) { restart_audio = true; }

    // A change that made no step (a module already in the chain switched on) is recorded
    // before stepping, so that undo and redo never skip over it.
    void commit_unrecorded_rack() {
        // Edits queued earlier in the same batch are committed here too, so an undo right after a
        // SetControl takes back that edit and not the step before it.
        if (!(app.rig.active == app.rig.history.current())) app.rig.history.push(app.rig.active, EditKey::none());
    }
    void operator()(const a::Undo&) {
        commit_unrecorded_rack();
        // With nothing to step back to, the rack stays as it is and is not published.
        if (auto rack = app.rig.history.undo()) {
            app.rig.active = *rack;
            publish_rack(app);
        }
    }
    void operator()(const a::Redo&) {
        commit_unrecorded_rack();
        if (auto rack = app.rig.history.redo()) {
            app.rig.active = *rack;
            publish_rack(app);
        }
    }

    // The rig library, confirmation and quit actions.
    template <typename RigAction>
        requires requires(AppState& s, const RigAction& x) { apply_rig_action(s, x); }
    // The constraint limits this overload to actions that apply_rig_action accepts. An alternative
    // of Action that fits no overload here stops the build at std::visit.
    void operator()(const RigAction& x) {
        apply_rig_action(app, x);
    }
};

// The first value edit decides and later ones are ignored: BeginGesture, SetControl, SetTempo
// yields the key of that module control, because the gesture is passed over and the search ends at
// SetControl. Level and tempo share the master key.
EditKey edit_key_of(std::span<const Action> actions) {
    for (const Action& action : actions) {
        if (const auto* x = std::get_if<a::SetControl>(&action)) return EditKey::module_control(x->kind, x->index);
        if (std::holds_alternative<a::SetMasterLevel>(action) || std::holds_alternative<a::SetTempo>(action)) {
            return EditKey::master();
        }
        if (const auto* x = std::get_if<a::SetPeakGuardControl>(&action)) return EditKey::peak_guard_control(x->control);
    }
    return EditKey::none();
}

}  // namespace

// Edits the active rack but neither records a step nor publishes it. LoadCabinetIr sets
// rack_changed after the call so that the end of the batch does both.
void install_cabinet_ir(AppState& app, const std::string& name, const engine::SharedImpulse& impulse) {
    post_cabinet_ir(app.session, name, impulse);
    engine::RackState& rack = app.rig.active;
    rack.add_to_chain(ModuleKind::Cab);
    rack.module(ModuleKind::Cab).set_param(engine::module_kind_info(ModuleKind::Cab), "model", cabinet_custom_model);
    rack.module(ModuleKind::Cab).enabled = true;
    app.status.post(StatusKind::Notice, "Loaded Cabinet IR: " + name + ".wav");
}

void apply_actions(AppState& app, const std::vector<Action>& batch) {
    if (batch.empty()) return;
    const StatusBatch messages(app.status);
    // A copy, since the handlers write to the requested settings while the batch runs.
    const StoredAudio start_audio = app.session.requested;
    Batch state{app, batch, app.rig.active};
    // The visitor is passed as an lvalue, so its flags and slot bookkeeping carry over from one
    // action to the next. The position lives in the visitor because SwapSlots needs it to split
    // the batch.
    for (; state.at < batch.size(); ++state.at) std::visit(state, batch[state.at]);

    // Compared with the settings from before the batch, so choosing a device, a rate and a buffer
    // size together applies them once. RestartAudio forces this even when nothing differs.
    if (state.restart_audio || audio_config_changed(app.session.requested, start_audio)) apply_audio_settings_from_model(app);
    // Swaps, undo and redo have published their racks already; this covers the edits of the slot
    // that is active at the end.
    if (state.record_slot_step(batch.size())) publish_rack(app);
}

}  // namespace tv::app
