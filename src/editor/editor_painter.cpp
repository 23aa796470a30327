/*
 * Runs the editor's frames against the plug-in and turns what the user does into changes of its
 * state. In sync a finished file-dialog job is collected, a snapshot is drawn by the shell, and
 * the actions the views return go one by one through Apply. Rack edits are made on a copy of the
 * plug-in's rack; the result goes back as parameter gestures, as a whole rack, or as both. Between
 * frames needs_redraw compares the plug-in with what sync last recorded, and next_look works from
 * the times and flags those two leave behind.
 */
#include "editor/editor_painter.hpp"

#include "app/platform/folder_opener.hpp"
#include "app/actions/rack_edit.hpp"
#include "app/storage/rig_library.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"
#include "kit/context.hpp"
#include "plugin/parameter_address.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

namespace tv::editor {

namespace {

using plugin::ParameterAddress;
using plugin::ParameterTag;

// The value finish_job gives the cabinet's "model" control after a loaded impulse was handed to
// the plug-in.
constexpr float cabinet_custom_model = 7.0f;

bool valid_kind(engine::ModuleKind kind) { return engine::kind_index(kind) < engine::module_kind_count; }

// The host parameter a drag of this control concerns; none for controls without one.
std::optional<ParameterAddress> drag_address(const app::ControlRef& control) {
    if (const auto* c = std::get_if<app::control_ref::ModuleControl>(&control)) {
        // Kind and index are checked before an address is built from them; without an address
        // BeginGesture and EndGesture do nothing.
        if (!valid_kind(c->kind) || c->index >= engine::max_module_controls) return std::nullopt;
        return ParameterAddress::module_control(c->kind, c->index);
    }
    if (std::holds_alternative<app::control_ref::MasterLevel>(control)) return ParameterAddress::of(ParameterTag::MasterLevel);
    if (const auto* g = std::get_if<app::control_ref::PeakGuardControl>(&control)) {
        return ParameterAddress::peak_guard_detail(g->index);
    }
    if (std::holds_alternative<app::control_ref::Tempo>(control)) return ParameterAddress::of(ParameterTag::MasterTempo);
    return std::nullopt;
}

// What a frame shows of the state besides the levels.
bool state_differs(const plugin::EditorSnapshot& a, const plugin::EditorSnapshot& b) {
    // The load counter is compared too, so a host load that leaves an equal rack still brings a
    // frame, in which sync tells the bank.
    return a.sample_rate != b.sample_rate || a.host_loads != b.host_loads || !(a.rack == b.rack);
}

}  // namespace

// An empty drawer is replaced here, so drawer_ can be passed on without a check.
EditorPainter::EditorPainter(std::shared_ptr<EditorLinkPort> link, FileDialogFactory dialogs, ShellDrawer drawer)
    : bank_(std::move(dialogs)), link_(std::move(link)), drawer_(drawer ? std::move(drawer) : ShellDrawer(draw_hosted_shell)) {}

void EditorPainter::prepare_frame(kit::Context& context) {
    apply_host_language(host_settings_, context, status_text_);
    apply_host_appearance(host_settings_, context);
}

void EditorPainter::release_gesture() { gesture_.release(*link_); }

// The first call only records the count, as there is nothing to compare it with. A later,
// different count stamps the time, and the answer stays yes for 250 ms after that: a count that
// last moved at 100 ms gives true at 349 ms and false at 350 ms. Both needs_redraw and sync call
// this, so each call sets what the next one compares with.
bool EditorPainter::observe_host(std::uint64_t processed_blocks) {
    const auto now = std::chrono::steady_clock::now();
    const bool moved = seen_blocks_ && *seen_blocks_ != processed_blocks;
    seen_blocks_ = processed_blocks;
    if (moved) blocks_moved_at_ = now;
    // A default time point means no movement was seen yet. The clock's epoch is arbitrary, so it
    // must not be measured against like a real stamp.
    return blocks_moved_at_ != std::chrono::steady_clock::time_point{} && now - blocks_moved_at_ < host_stopped_after;
}

bool EditorPainter::needs_redraw() {
    const plugin::EditorSnapshot now = link_->snapshot();
    // Before the first sync there is no snapshot and the answer is yes; this also keeps the
    // dereferences below valid.
    if (!last_snapshot_ || state_differs(*last_snapshot_, now)) return true;
    // The live figures start when the host starts the audio and stop when it stops.
    if (observe_host(now.processed_blocks) != shown_host_running_) return true;
    // The latency is not in the snapshot, so it is compared with the value sync stored in the
    // interface state.
    if (link_->latency_samples() != ui_.host_latency) return true;
    // An open dialog changes nothing on screen; its answer does.
    if (bank_.job_answered()) return true;
    // Levels that moved on screen are drawn at most every 33 ms; levels that only moved
    // below what the screen shows draw nothing.
    if (plugin::shown_meter_levels(last_snapshot_->meters) == plugin::shown_meter_levels(now.meters)) {
        // No visible level is waiting any more, so next_look need not wake for one.
        levels_held_ = false;
        return false;
    }
    // Counted from the last frame of whatever cause. Drawn at 0 ms, a look at 20 ms answers no and
    // sets the flag, next_look then names 33 ms, and a look at that time answers yes.
    levels_held_ = std::chrono::steady_clock::now() - drawn_at_ < moving_levels_interval;
    return !levels_held_;
}

std::optional<std::chrono::steady_clock::time_point> EditorPainter::next_look() const {
    std::optional<std::chrono::steady_clock::time_point> at;
    // Keeps the earliest of the times offered; the result stays empty when none is.
    const auto take = [&](std::chrono::steady_clock::time_point t) { at = at ? std::min(*at, t) : t; };
    if (levels_held_) take(drawn_at_ + moving_levels_interval);
    // The moment the audio counts as stopped if no further block arrives. The flag is true only
    // after observe_host saw a movement, so the stamp is a real one.
    if (shown_host_running_) take(blocks_moved_at_ + host_stopped_after);
    if (bank_.job_running()) take(std::chrono::steady_clock::now() + moving_levels_interval);
    return at;
}

void EditorPainter::send_rack(const engine::RackState& rack) {
    for (std::uint32_t id = 0; id < plugin::parameter_slot_count; ++id) {
        // No gesture is sent for bypass, so a new rig or a slot swap does not write that host
        // parameter.
        if (plugin::parameter_is_bypass(id)) continue;
        // Not every id in the slot range belongs to a parameter.
        if (ParameterAddress::from_id(id).tag == ParameterTag::Invalid) continue;
        gesture_.one_shot_normalized(*link_, static_cast<std::uint16_t>(id),
                                     plugin::parameter_normalized_from_rack(id, rack));
    }
}

// The whole rack carries what has no host parameter, such as the chain; the gestures then bring
// the host's own values in line with it.
void EditorPainter::apply_and_send(const engine::RackState& rack) {
    link_->apply_rack(rack);
    send_rack(rack);
}

// Both A/B slots start again from the same rack, with slot A active. The rack held for comparison
// until now is given up.
void EditorPainter::take_new_rig(const engine::RackState& rack) {
    apply_and_send(rack);
    other_slot_ = rack;
    active_slot_ = 0;
}

void EditorPainter::finish_job(kit::Context& context) {
    if (!bank_.job_running()) return;
    const plugin::EditorSnapshot snap = link_->snapshot();
    JobOutcome outcome = bank_.finish_job(snap.sample_rate, status_text_);
    if (auto* impulse = std::get_if<engine::LoadedImpulse>(&outcome)) {
        link_->set_cabinet_ir(impulse->samples);
        // Read again after the impulse was handed over, so the edit starts from the plug-in's
        // current rack and not from the snapshot above.
        engine::RackState rack = link_->snapshot().rack;
        const engine::ModuleKind cabinet = engine::ModuleKind::Cab;
        // The impulse comes with a cabinet that is in the chain, on its custom model and enabled,
        // whatever its state was before.
        rack.add_to_chain(cabinet);
        rack.module(cabinet).set_param(engine::module_kind_info(cabinet), "model", cabinet_custom_model);
        rack.module(cabinet).enabled = true;
        // Unlike an imported rack this is an edit of the active slot: the other slot keeps its
        // rack.
        apply_and_send(rack);
        context.request_redraw();
    } else if (auto* imported = std::get_if<ImportedRack>(&outcome)) {
        take_new_rig(imported->rack);
        context.request_redraw();
    }
}

namespace {

template <typename T, typename... Ts>
concept one_of = (std::is_same_v<T, Ts> || ...);

namespace a = app::actions;

// What the desktop program does and a host does for itself: audio devices, demo riffs,
// looper, recording, undo, quit, bundle export, tap tempo.
template <typename T>
concept DesktopOnlyAction =
    one_of<T, a::TapTempo, a::ToggleDemoRiff, a::SelectDemoRiff, a::LooperCommand, a::SetLooperLevel,
           a::ToggleRecording, a::ShowTuner, a::QuitDiscarding, a::Quit, a::ExportPlugin, a::SelectInputDevice,
           a::SelectOutputDevice, a::SetSampleRate, a::SetBufferFrames, a::RestartAudio, a::Undo, a::Redo>;

// Rack edits that the plug-in takes as a whole rack: the chain and the guard's mode have
// no host parameter.
template <typename T>
concept ChainEdit = one_of<T, a::AddModule, a::RemoveModule, a::MoveModule, a::SwapModules, a::SetPeakGuardMode>;

}  // namespace

// One case per action and no catch-all: an action the editor does not place does not build.
// Rack edits go through the shell's own edit on the plug-in's rack; values then reach the
// plug-in as host edit gestures, the chain as a whole rack.
struct EditorPainter::Apply {
    EditorPainter& p;
    kit::Context& context;
    // The snapshot the views were drawn from. It can be older than fresh_rack(), since an earlier
    // action of the same frame may have changed the plug-in.
    const plugin::EditorSnapshot& frame;

    void redraw() { context.request_redraw(); }
    engine::RackState fresh_rack() { return p.link_->snapshot().rack; }
    void one_shot(const ParameterAddress& address, float plain) { p.gesture_.one_shot(*p.link_, address, plain); }

    // Only what the edit writes to the interface state remains; the rack copy is dropped.
    void operator()(const a::SelectModule& x) {
        engine::RackState rack = fresh_rack();
        app::edit_rack(rack, p.ui_, x);
    }
    void operator()(const a::SetModuleEnabled& x) {
        engine::RackState rack = fresh_rack();
        if (app::edit_rack(rack, p.ui_, x).taken) {
            // The value is read back from the edited copy and not from the action, so the host
            // gets what the edit made of it. The other one-shot edits of the rack below mostly do
            // the same.
            one_shot(ParameterAddress::module_enabled(x.kind), rack.module(x.kind).enabled ? 1.0f : 0.0f);
        }
    }
    void operator()(const a::SetControl& x) {
        engine::RackState rack = fresh_rack();
        if (app::edit_rack(rack, p.ui_, x).taken) {
            one_shot(ParameterAddress::module_control(x.kind, x.index), rack.module(x.kind).values[x.index]);
        }
    }
    void operator()(const a::ResetModule& x) {
        engine::RackState rack = fresh_rack();
        if (!app::edit_rack(rack, p.ui_, x).taken) return;
        const auto& info = engine::module_kind_info(x.kind);
        // Every control of the module becomes its own gesture; the module's enabled state is not
        // sent.
        for (std::size_t i = 0; i < info.controls.size(); ++i) {
            one_shot(ParameterAddress::module_control(x.kind, i), rack.module(x.kind).values[i]);
        }
    }
    void operator()(const a::ResetChain& x) {
        engine::RackState rack = fresh_rack();
        app::edit_rack(rack, p.ui_, x);
        p.bank_.forget_current();
        // Whether the edit was taken is not asked: the rack becomes the new rig of both slots
        // either way.
        p.take_new_rig(rack);
        redraw();
    }
    void operator()(const a::SetMasterLevel& x) {
        engine::RackState rack = fresh_rack();
        if (app::edit_rack(rack, p.ui_, x).taken) one_shot(ParameterAddress::of(ParameterTag::MasterLevel), rack.master.level_db);
    }
    void operator()(const a::SetPeakGuardEnabled& x) {
        engine::RackState rack = fresh_rack();
        if (app::edit_rack(rack, p.ui_, x).taken) {
            one_shot(ParameterAddress::of(ParameterTag::MasterPeakGuard), rack.master.peak_guard_enabled ? 1.0f : 0.0f);
        }
    }
    void operator()(const a::SetPeakGuardControl& x) {
        engine::RackState rack = fresh_rack();
        // The view sends a fader position; the host parameter takes the setting's value.
        if (app::edit_rack(rack, p.ui_, x).taken) {
            one_shot(ParameterAddress::peak_guard_detail(x.control), fx::peak_guard_value_from_position(x.control, x.position));
        }
    }
    void operator()(const a::SetTempo& x) {
        engine::RackState rack = fresh_rack();
        if (app::edit_rack(rack, p.ui_, x).taken) one_shot(ParameterAddress::of(ParameterTag::MasterTempo), rack.master.tempo_bpm);
    }
    template <ChainEdit Edit>
    void operator()(const Edit& x) {
        const engine::RackState before = fresh_rack();
        engine::RackState rack = before;
        if (!app::edit_rack(rack, p.ui_, x).taken) return;
        // An edit can be taken and still leave an equal rack; the plug-in is then not handed it
        // again, but a frame is drawn.
        if (!(rack == before)) p.link_->apply_rack(rack);
        redraw();
    }

    void operator()(const a::BeginGesture& x) {
        if (auto address = drag_address(x.control)) p.gesture_.begin_drag(*p.link_, *address);
    }
    void operator()(const a::EndGesture& x) {
        // The address is derived as at the start of the drag, so the same control leads to the
        // same parameter.
        if (auto address = drag_address(x.control)) p.gesture_.end_drag(*p.link_, *address);
    }
    void operator()(const a::ToggleBypass&) {
        // Turns round the bypass the user saw in the drawn frame, not the plug-in's latest, so a
        // click means the opposite of what was shown even if the host changed it meanwhile.
        one_shot(ParameterAddress::of(ParameterTag::MasterBypass), frame.rack.master.bypass ? 0.0f : 1.0f);
    }
    void operator()(const a::SwapSlots&) {
        const engine::RackState playing = fresh_rack();
        // Must be read before other_slot_ is overwritten. With X playing in slot A and Y stored, Y
        // goes to the plug-in, X is stored and slot B becomes active; a second swap brings X back.
        const engine::RackState next = p.other_slot_.value_or(playing);
        p.other_slot_ = playing;
        p.active_slot_ ^= 1;
        p.apply_and_send(next);
        p.status_text_ = std::string("Comparing Slot ") + (p.active_slot_ == 0 ? "A" : "B");
        redraw();
    }
    void operator()(const a::CopyToOtherSlot&) {
        // Only the stored rack changes. The plug-in and the active slot stay as they are.
        p.other_slot_ = fresh_rack();
        const char* active = p.active_slot_ == 0 ? "A" : "B";
        const char* other = p.active_slot_ == 0 ? "B" : "A";
        p.status_text_ = std::string("Copied Slot ") + active + " \u2192 Slot " + other;
        redraw();
    }
    void operator()(const a::LoadCabinetIr&) {
        // This only starts the job; finish_job collects the answer at the start of a later frame.
        p.bank_.start_ir_load();
        redraw();
    }
    void operator()(const a::ShowSettings& x) { p.ui_.settings_open = x.open; }
    void operator()(const a::ShowSavePanel& x) {
        p.ui_.save_panel_open = x.open;
        if (x.open) p.ui_.focus_rig_name = true;
        redraw();
    }
    void operator()(const a::BeginSave&) {
        p.ui_.save_panel_open = true;
        p.ui_.focus_rig_name = true;
        redraw();
    }
    void operator()(const a::SaveRig&) { p.bank_.save_current(fresh_rack(), p.ui_, p.status_text_); }
    void operator()(const a::EditRigName& x) { p.ui_.rig_name_text = x.text; }
    void operator()(const a::LoadRig& x) {
        // Without a rack from the bank, the plug-in and both slots stay as they were.
        if (auto rack = p.bank_.load_rig(x.rig, p.status_text_)) p.take_new_rig(*rack);
    }
    void operator()(const a::SaveRigAs& x) { p.bank_.save_as(x.name, fresh_rack(), p.ui_, p.status_text_); }
    void operator()(const a::RequestDeleteRig& x) {
        // Nothing is deleted yet: the request waits in the interface state until Confirm passes
        // that to the bank or Cancel clears it.
        p.ui_.pending = app::pending::DeleteRig{x.name};
        redraw();
    }
    void operator()(const a::ImportRig&) {
        p.bank_.start_import();
        redraw();
    }
    void operator()(const a::ExportRig&) {
        // The rack is read at the click, not when the dialog is answered.
        p.bank_.start_export(fresh_rack());
        redraw();
    }
    void operator()(const a::Confirm&) {
        if (auto rack = p.bank_.confirm(fresh_rack(), p.ui_, p.status_text_)) p.take_new_rig(*rack);
    }
    void operator()(const a::Cancel&) {
        p.ui_.pending.reset();
        redraw();
    }
    void operator()(const a::ShowAbout& x) {
        p.ui_.about_open = x.open;
        redraw();
    }
    void operator()(const a::OpenPresetFolder&) {
        if (auto opened = app::open_folder_in_desktop(app::presets_dir()); !opened) {
            p.status_text_ = engine::rack_error_message(opened.error());
        }
        redraw();
    }
    void operator()(const a::SetAppearance& x) { set_theme_prefs(p.host_settings_, context, x.prefs); }

    template <DesktopOnlyAction Action>
    void operator()(const Action&) {}
};

void EditorPainter::apply(kit::Context& context, const app::Action& action, const plugin::EditorSnapshot& frame) {
    std::visit(Apply{*this, context, frame}, action);
}

void EditorPainter::sync(kit::Context& context) {
    prepare_frame(context);
    // Comes before the snapshot, so an imported rack or a loaded impulse is already part of this
    // frame.
    finish_job(context);
    const plugin::EditorSnapshot snap = link_->snapshot();
    if (!other_slot_) other_slot_ = snap.rack;
    // The seen counter starts at zero, so loads from before the editor opened are taken in the
    // first frame. Several loads between two frames are taken once, with the latest program.
    if (snap.host_loads != seen_host_loads_) {
        bank_.take_host_load(snap.host_program);
        seen_host_loads_ = snap.host_loads;
    }
    // The record needs_redraw compares with. It is the same snapshot the views get, so a change
    // that arrives during drawing shows up as a difference at the next look.
    last_snapshot_ = snap;
    drawn_at_ = std::chrono::steady_clock::now();
    levels_held_ = false;
    shown_host_running_ = observe_host(snap.processed_blocks);
    // Stored before the copy below is made, so the views see it and it survives a discarded pass.
    ui_.host_latency = link_->latency_samples();

    // The views draw on a copy: a pass the kit throws away leaves nothing behind.
    app::UiState drawn = ui_;
    const std::string status = status_text_;
    app::FrameActions frame = draw_plugin_shell(context, {snap, link_->format_name(), status, active_slot_, shown_host_running_}, *this,
                                                drawer_, drawn);
    // The actions are dropped along with the copy, so a discarded pass edits nothing.
    if (context.will_discard()) return;
    // Must come before the actions: they write to ui_, and a later move would overwrite what they
    // set.
    ui_ = std::move(drawn);
    for (const app::Action& action : frame.actions) apply(context, action, snap);
}

}  // namespace tv::editor
