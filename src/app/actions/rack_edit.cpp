/*
 * Carries out single edits on a rack and on the interface state that goes with it, such as the
 * selected module and the drawer marks. edit_rack visits the edit with an Edit object that refers
 * to both, so changes land directly in the caller's objects. Handlers check kinds, indices and
 * modes before they write, and a refused edit returns an empty result with nothing touched. Undo
 * history, publishing and showing the notice are left to the caller, which works from the returned
 * result.
 */
#include "app/actions/rack_edit.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"

#include <optional>

namespace tv::app {

namespace {

using engine::ModuleKind;
namespace a = actions;

// Kinds and guard controls come from the views; out of range they would index past the
// rack's arrays, so they are ignored like an out-of-range control index.
std::optional<ModuleKind> valid_kind(ModuleKind kind) { return engine::module_kind_from_index(engine::kind_index(kind)); }

// One case per edit and no catch-all: an edit added to RackEdit without one does not build.
struct Edit {
    engine::RackState& rack;
    UiState& ui;

    // Edits that store a value report a change without comparing it with the old one, so the
    // caller has to find out whether the rack really differs. Chain edits report what the rack
    // call returned, and selecting a module is no rack change.
    static RackEditResult taken(bool changed = true, std::string notice = {}) {
        return {.taken = true, .changed = changed, .notice = std::move(notice)};
    }

    RackEditResult operator()(const a::SelectModule& x) {
        if (!valid_kind(x.kind)) return {};
        ui.selected_module = x.kind;
        return taken(false);
    }
    RackEditResult operator()(const a::SetModuleEnabled& x) {
        const auto kind = valid_kind(x.kind);
        if (!kind) return {};
        rack.module(*kind).enabled = x.enabled;
        // Switching a module on clears its drawer mark; switching it off leaves the mark alone.
        if (x.enabled) ui.module_drawer_marks[engine::kind_index(*kind)] = attention_none;
        return taken();
    }
    RackEditResult operator()(const a::ResetModule& x) {
        const auto kind = valid_kind(x.kind);
        if (!kind) return {};
        rack.reset_module(*kind);
        return taken(true, "Reset " + std::string(engine::module_kind_info(*kind).name) + " to defaults");
    }
    RackEditResult operator()(const a::ResetChain&) {
        rack = engine::RackState::make_default();
        return taken(true, "Reset guitar chain to Crystal Studio Clean defaults");
    }
    RackEditResult operator()(const a::AddModule& x) {
        const auto kind = valid_kind(x.kind);
        if (!kind) return {};
        const bool inserted = rack.add_to_chain(*kind);
        // Selection, mark and last added module are set even if the module was in the chain
        // already; only the reported change depends on the insertion.
        ui.selected_module = *kind;
        ui.module_drawer_marks[engine::kind_index(*kind)] = attention_added;
        ui.last_added_module = *kind;
        return taken(inserted);
    }
    RackEditResult operator()(const a::RemoveModule& x) {
        const auto kind = valid_kind(x.kind);
        if (!kind) return {};
        const bool removed = rack.remove_from_chain(*kind);
        // A module that was not in the chain keeps its enabled flag, so the result can truthfully
        // report no change.
        if (removed) rack.module(*kind).enabled = false;
        ui.module_drawer_marks[engine::kind_index(*kind)] = attention_none;
        if (ui.selected_module == *kind) {
            // Read after the removal, so the removed module cannot be chosen again. If the first
            // of three modules was selected and is removed, the former second one becomes
            // selected; an emptied chain leaves no selection.
            const auto left = rack.chain.used();
            ui.selected_module = left.empty() ? std::nullopt : std::optional{left.front()};
        }
        return taken(removed);
    }
    RackEditResult operator()(const a::MoveModule& x) {
        const auto kind = valid_kind(x.kind);
        if (!kind) return {};
        const bool moved = rack.move_in_chain(*kind, static_cast<std::size_t>(x.position));
        // The module is selected even if it did not move.
        ui.selected_module = *kind;
        return taken(moved);
    }
    RackEditResult operator()(const a::SwapModules& x) {
        const auto first = valid_kind(x.first);
        const auto second = valid_kind(x.second);
        if (!first || !second) return {};
        const bool swapped = rack.swap_in_chain(*first, *second);
        ui.selected_module = *first;
        return taken(swapped);
    }
    RackEditResult operator()(const a::SetControl& x) {
        const auto kind = valid_kind(x.kind);
        if (!kind) return {};
        const engine::ModuleKindInfo& info = engine::module_kind_info(*kind);
        // Valid indices end one below the count: with five controls, index 5 is ignored. The check
        // has to come before the access to both values and controls below.
        if (x.index >= info.controls.size()) return {};
        rack.module(*kind).values[x.index] = info.controls[x.index].clamp(x.value);
        return taken();
    }
    RackEditResult operator()(const a::SetMasterLevel& x) {
        rack.master.level_db = x.level_db;
        return taken();
    }
    RackEditResult operator()(const a::SetPeakGuardEnabled& x) {
        rack.master.peak_guard_enabled = x.on;
        return taken();
    }
    RackEditResult operator()(const a::SetPeakGuardMode& x) {
        // Checked before the cast, so that no mode beyond TruePeak gets into the rack.
        if (x.mode > static_cast<std::uint8_t>(fx::PeakGuardMode::TruePeak)) return {};
        rack.master.guard.mode = static_cast<fx::PeakGuardMode>(x.mode);
        return taken();
    }
    RackEditResult operator()(const a::SetPeakGuardControl& x) {
        if (x.control > fx::peak_guard_adaptive_control) return {};
        // The view sends a fader position, and the rack stores the control's own value. The
        // conversion depends on the control, which is why its number is checked first.
        rack.master.guard.set_control(x.control, fx::peak_guard_value_from_position(x.control, x.position));
        return taken();
    }
    RackEditResult operator()(const a::SetTempo& x) {
        rack.master.tempo_bpm = x.bpm;
        return taken();
    }
};

}  // namespace

RackEditResult edit_rack(engine::RackState& rack, UiState& ui, const RackEdit& edit) {
    return std::visit(Edit{rack, ui}, edit);
}

}  // namespace tv::app
