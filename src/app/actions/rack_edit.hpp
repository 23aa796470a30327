#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_state.hpp"
#include "engine/rigs/rack_state.hpp"

#include <string>
#include <type_traits>
#include <variant>

namespace tv::app {

// The shell's actions that edit the rack (its chain, switches and values) and the
// selection that follows them. The desktop and the plug-in editor apply them through
// the one function below and differ only in where the edited rack goes.
using RackEdit = std::variant<actions::SelectModule, actions::SetModuleEnabled, actions::ResetModule,
                              actions::ResetChain, actions::AddModule, actions::RemoveModule, actions::MoveModule,
                              actions::SwapModules, actions::SetControl, actions::SetMasterLevel,
                              actions::SetPeakGuardEnabled, actions::SetPeakGuardMode, actions::SetPeakGuardControl,
                              actions::SetTempo>;

template <typename T, typename Variant>
struct is_alternative_of : std::false_type {};
template <typename T, typename... Ts>
struct is_alternative_of<T, std::variant<Ts...>> : std::bool_constant<(std::is_same_v<T, Ts> || ...)> {};

template <typename T>
concept RackEditAction = is_alternative_of<T, RackEdit>::value;

struct RackEditResult {
    // The action named a kind, control, mode or guard control that exists and was applied;
    // out-of-range ones from the views change nothing.
    bool taken = false;
    // The edit may make an undo step. A kind already in the chain that an add only switches
    // on makes none.
    bool changed = false;
    // What the desktop's status line says about it; empty for most edits.
    std::string notice;
};

// Applies the edit to the rack and to the views' selection and Add FX marks, and to
// nothing else: no status, audio, history or host. Values are clamped as the rack
// stores them, except the master level and tempo, which the caller's sanitize limits.
RackEditResult edit_rack(engine::RackState& rack, UiState& ui, const RackEdit& edit);

}  // namespace tv::app
