#include "editor/editor_painter.hpp"

#include "app/folder_opener.hpp"
#include "app/rig_library.hpp"
#include "engine/module_catalogue.hpp"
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

constexpr float cabinet_custom_model = 7.0f;

bool valid_kind(engine::ModuleKind kind) { return engine::kind_index(kind) < engine::module_kind_count; }

// The host parameter a drag of this control concerns; none for controls without one.
std::optional<ParameterAddress> drag_address(const app::ControlRef& control) {
    if (const auto* c = std::get_if<app::control_ref::ModuleControl>(&control)) {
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
    return a.sample_rate != b.sample_rate || a.host_loads != b.host_loads || !(a.rack == b.rack);
}

}  // namespace

EditorPainter::EditorPainter(std::shared_ptr<EditorLinkPort> link, FileDialogFactory dialogs, ShellDrawer drawer)
    : bank_(std::move(dialogs)), link_(std::move(link)), drawer_(drawer ? std::move(drawer) : ShellDrawer(draw_hosted_shell)) {}

void EditorPainter::prepare_frame(kit::Context& context) {
    apply_host_language(host_settings_, context, status_text_);
    apply_host_appearance(host_settings_, context);
}

void EditorPainter::release_gesture() { gesture_.release(*link_); }

bool EditorPainter::observe_host(std::uint64_t processed_blocks) {
    const auto now = std::chrono::steady_clock::now();
    const bool moved = seen_blocks_ && *seen_blocks_ != processed_blocks;
    seen_blocks_ = processed_blocks;
    if (moved) blocks_moved_at_ = now;
    return blocks_moved_at_ != std::chrono::steady_clock::time_point{} && now - blocks_moved_at_ < host_stopped_after;
}

bool EditorPainter::needs_redraw() {
    const plugin::EditorSnapshot now = link_->snapshot();
    if (!last_snapshot_ || state_differs(*last_snapshot_, now)) return true;
    // The live figures start when the host starts the audio and stop when it stops.
    if (observe_host(now.processed_blocks) != shown_host_running_) return true;
    if (link_->latency_samples() != ui_.host_latency) return true;
    // An open dialog changes nothing on screen; its answer does.
    if (bank_.job_answered()) return true;
    // Levels that moved on screen are drawn at most every 33 ms; levels that only moved
    // below what the screen shows draw nothing.
    if (plugin::shown_meter_levels(last_snapshot_->meters) == plugin::shown_meter_levels(now.meters)) {
        levels_held_ = false;
        return false;
    }
    levels_held_ = std::chrono::steady_clock::now() - drawn_at_ < moving_levels_interval;
    return !levels_held_;
}

std::optional<std::chrono::steady_clock::time_point> EditorPainter::next_look() const {
    std::optional<std::chrono::steady_clock::time_point> at;
    const auto take = [&](std::chrono::steady_clock::time_point t) { at = at ? std::min(*at, t) : t; };
    if (levels_held_) take(drawn_at_ + moving_levels_interval);
    if (shown_host_running_) take(blocks_moved_at_ + host_stopped_after);
    if (bank_.job_running()) take(std::chrono::steady_clock::now() + moving_levels_interval);
    return at;
}

void EditorPainter::send_rack(const engine::RackState& rack) {
    for (std::uint32_t id = 0; id < plugin::parameter_slot_count; ++id) {
        if (plugin::parameter_is_bypass(id)) continue;
        if (ParameterAddress::from_id(id).tag == ParameterTag::Invalid) continue;
        gesture_.one_shot_normalized(*link_, static_cast<std::uint16_t>(id),
                                     plugin::parameter_normalized_from_rack(id, rack));
    }
}

void EditorPainter::apply_and_send(const engine::RackState& rack) {
    link_->apply_rack(rack);
    send_rack(rack);
}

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
        engine::RackState rack = link_->snapshot().rack;
        const engine::ModuleKind cabinet = engine::ModuleKind::Cab;
        rack.add_to_chain(cabinet);
        rack.module(cabinet).set_param(engine::module_kind_info(cabinet), "model", cabinet_custom_model);
        rack.module(cabinet).enabled = true;
        apply_and_send(rack);
        context.request_redraw();
    } else if (auto* imported = std::get_if<ImportedRack>(&outcome)) {
        take_new_rig(imported->rack);
        context.request_redraw();
    }
}

void EditorPainter::send_edits(const app::Action& action) {
    namespace a = app::actions;
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, a::SetModuleEnabled>) {
                if (valid_kind(x.kind)) {
                    gesture_.one_shot(*link_, ParameterAddress::module_enabled(x.kind), x.enabled ? 1.0f : 0.0f);
                }
            } else if constexpr (std::is_same_v<T, a::SetControl>) {
                if (valid_kind(x.kind) && x.index < engine::max_module_controls) {
                    gesture_.one_shot(*link_, ParameterAddress::module_control(x.kind, x.index), x.value);
                }
            } else if constexpr (std::is_same_v<T, a::BeginGesture>) {
                if (auto address = drag_address(x.control)) gesture_.begin_drag(*link_, *address);
            } else if constexpr (std::is_same_v<T, a::EndGesture>) {
                if (auto address = drag_address(x.control)) gesture_.end_drag(*link_, *address);
            } else if constexpr (std::is_same_v<T, a::SetMasterLevel>) {
                gesture_.one_shot(*link_, ParameterAddress::of(ParameterTag::MasterLevel), x.level_db);
            } else if constexpr (std::is_same_v<T, a::SetPeakGuardEnabled>) {
                gesture_.one_shot(*link_, ParameterAddress::of(ParameterTag::MasterPeakGuard), x.on ? 1.0f : 0.0f);
            } else if constexpr (std::is_same_v<T, a::SetPeakGuardControl>) {
                // The view sends a fader position; the host parameter takes the setting's value.
                gesture_.one_shot(*link_, ParameterAddress::peak_guard_detail(x.control),
                                  fx::peak_guard_value_from_position(x.control, x.position));
            } else if constexpr (std::is_same_v<T, a::SetTempo>) {
                gesture_.one_shot(*link_, ParameterAddress::of(ParameterTag::MasterTempo), x.bpm);
            }
        },
        action);
}

void EditorPainter::apply(kit::Context& context, const app::Action& action, const plugin::EditorSnapshot& frame) {
    namespace a = app::actions;
    send_edits(action);
    const auto redraw = [&] { context.request_redraw(); };
    const auto fresh_rack = [&] { return link_->snapshot().rack; };
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, a::SelectModule>) {
                ui_.selected_module = x.kind;
            } else if constexpr (std::is_same_v<T, a::ResetModule>) {
                if (!valid_kind(x.kind)) return;
                const auto& info = engine::module_kind_info(x.kind);
                for (std::size_t i = 0; i < info.controls.size(); ++i) {
                    gesture_.one_shot(*link_, ParameterAddress::module_control(x.kind, i),
                                      info.controls[i].default_value);
                }
            } else if constexpr (std::is_same_v<T, a::ResetChain>) {
                bank_.forget_current();
                take_new_rig(engine::RackState::make_default());
                redraw();
            } else if constexpr (std::is_same_v<T, a::AddModule>) {
                if (!valid_kind(x.kind)) return;
                engine::RackState rack = fresh_rack();
                const bool was_on = rack.module(x.kind).enabled;
                if (rack.add_to_chain(x.kind) || !was_on) link_->apply_rack(rack);
                ui_.selected_module = x.kind;
                ui_.module_drawer_marks[engine::kind_index(x.kind)] = app::attention_added;
                ui_.last_added_module = x.kind;
                redraw();
            } else if constexpr (std::is_same_v<T, a::RemoveModule>) {
                if (!valid_kind(x.kind)) return;
                engine::RackState rack = fresh_rack();
                if (rack.remove_from_chain(x.kind)) {
                    rack.module(x.kind).enabled = false;
                    link_->apply_rack(rack);
                }
                ui_.module_drawer_marks[engine::kind_index(x.kind)] = app::attention_none;
                if (ui_.selected_module == x.kind) {
                    const auto left = rack.chain.used();
                    ui_.selected_module = left.empty() ? std::nullopt : std::optional{left.front()};
                }
                redraw();
            } else if constexpr (std::is_same_v<T, a::MoveModule>) {
                if (!valid_kind(x.kind)) return;
                engine::RackState rack = fresh_rack();
                if (rack.move_in_chain(x.kind, static_cast<std::size_t>(x.position))) link_->apply_rack(rack);
                ui_.selected_module = x.kind;
                redraw();
            } else if constexpr (std::is_same_v<T, a::SwapModules>) {
                if (!valid_kind(x.first) || !valid_kind(x.second)) return;
                engine::RackState rack = fresh_rack();
                if (rack.swap_in_chain(x.first, x.second)) link_->apply_rack(rack);
                ui_.selected_module = x.first;
                redraw();
            } else if constexpr (std::is_same_v<T, a::SetPeakGuardMode>) {
                engine::RackState rack = fresh_rack();
                const auto mode = static_cast<fx::PeakGuardMode>(x.mode);
                if (rack.master.guard.mode != mode) {
                    rack.master.guard.mode = mode;
                    link_->apply_rack(rack);
                }
                redraw();
            } else if constexpr (std::is_same_v<T, a::ToggleBypass>) {
                gesture_.one_shot(*link_, ParameterAddress::of(ParameterTag::MasterBypass),
                                  frame.rack.master.bypass ? 0.0f : 1.0f);
            } else if constexpr (std::is_same_v<T, a::SwapSlots>) {
                const engine::RackState playing = fresh_rack();
                const engine::RackState next = other_slot_.value_or(playing);
                other_slot_ = playing;
                active_slot_ ^= 1;
                apply_and_send(next);
                status_text_ = std::string("Comparing Slot ") + (active_slot_ == 0 ? "A" : "B");
                redraw();
            } else if constexpr (std::is_same_v<T, a::CopyToOtherSlot>) {
                other_slot_ = fresh_rack();
                const char* active = active_slot_ == 0 ? "A" : "B";
                const char* other = active_slot_ == 0 ? "B" : "A";
                status_text_ = std::string("Copied Slot ") + active + " \u2192 Slot " + other;
                redraw();
            } else if constexpr (std::is_same_v<T, a::LoadCabinetIr>) {
                bank_.start_ir_load();
                redraw();
            } else if constexpr (std::is_same_v<T, a::ShowSettings>) {
                ui_.settings_open = x.open;
            } else if constexpr (std::is_same_v<T, a::ShowSavePanel>) {
                ui_.save_panel_open = x.open;
                if (x.open) ui_.focus_rig_name = true;
                redraw();
            } else if constexpr (std::is_same_v<T, a::BeginSave>) {
                ui_.save_panel_open = true;
                ui_.focus_rig_name = true;
                redraw();
            } else if constexpr (std::is_same_v<T, a::SaveRig>) {
                bank_.save_current(fresh_rack(), ui_, status_text_);
            } else if constexpr (std::is_same_v<T, a::EditRigName>) {
                ui_.rig_name_text = x.text;
            } else if constexpr (std::is_same_v<T, a::LoadRig>) {
                if (auto rack = bank_.load_rig(x.rig, status_text_)) take_new_rig(*rack);
            } else if constexpr (std::is_same_v<T, a::SaveRigAs>) {
                bank_.save_as(x.name, fresh_rack(), ui_, status_text_);
            } else if constexpr (std::is_same_v<T, a::RequestDeleteRig>) {
                ui_.pending = app::pending::DeleteRig{x.name};
                redraw();
            } else if constexpr (std::is_same_v<T, a::ImportRig>) {
                bank_.start_import();
                redraw();
            } else if constexpr (std::is_same_v<T, a::ExportRig>) {
                bank_.start_export(fresh_rack());
                redraw();
            } else if constexpr (std::is_same_v<T, a::Confirm>) {
                if (auto rack = bank_.confirm(fresh_rack(), ui_, status_text_)) take_new_rig(*rack);
            } else if constexpr (std::is_same_v<T, a::Cancel>) {
                ui_.pending.reset();
                redraw();
            } else if constexpr (std::is_same_v<T, a::ShowAbout>) {
                ui_.about_open = x.open;
                redraw();
            } else if constexpr (std::is_same_v<T, a::OpenPresetFolder>) {
                if (auto opened = app::open_folder_in_desktop(app::presets_dir()); !opened) {
                    status_text_ = engine::rack_error_message(opened.error());
                }
                redraw();
            } else if constexpr (std::is_same_v<T, a::SetAppearance>) {
                set_theme_prefs(host_settings_, context, x.prefs);
            }
            // Everything else belongs to the desktop program (audio devices, demo riffs,
            // looper, recording, undo, quit, bundle export, tap tempo): ignored here.
        },
        action);
}

void EditorPainter::sync(kit::Context& context) {
    prepare_frame(context);
    finish_job(context);
    const plugin::EditorSnapshot snap = link_->snapshot();
    if (!other_slot_) other_slot_ = snap.rack;
    if (snap.host_loads != seen_host_loads_) {
        bank_.take_host_load(snap.host_program);
        seen_host_loads_ = snap.host_loads;
    }
    last_snapshot_ = snap;
    drawn_at_ = std::chrono::steady_clock::now();
    levels_held_ = false;
    shown_host_running_ = observe_host(snap.processed_blocks);
    ui_.host_latency = link_->latency_samples();

    // The views draw on a copy: a pass the kit throws away leaves nothing behind.
    app::UiState drawn = ui_;
    const std::string status = status_text_;
    app::FrameActions frame = draw_plugin_shell(context, {snap, link_->format_name(), status, active_slot_, shown_host_running_}, *this,
                                                drawer_, drawn);
    if (context.will_discard()) return;
    ui_ = std::move(drawn);
    for (const app::Action& action : frame.actions) apply(context, action, snap);
}

}  // namespace tv::editor
