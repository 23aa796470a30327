#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_state.hpp"
#include "app/storage/rig_list.hpp"

#include <string>

namespace tv::app {

// Loads a rig of the library and makes it current; the library posts its message when
// the load fails and nothing changes.
void load_rig(AppState& app, const RigListEntry& rig);
// Saves the active rack as a user rig; on success it becomes the current, clean rig.
void save_rig_as(AppState& app, const std::string& name);
// True when the program may close now; otherwise the quit question is pending.
bool request_quit(AppState& app);

// After a dialog gave no path: when no dialog could be shown at all, says so.
void report_missing_dialog(AppState& app);

// The rig library, confirmation and quit actions of one batch.
void apply_rig_action(AppState& app, const actions::SaveRig&);
void apply_rig_action(AppState& app, const actions::LoadRig& action);
void apply_rig_action(AppState& app, const actions::SaveRigAs& action);
void apply_rig_action(AppState& app, const actions::RequestDeleteRig& action);
void apply_rig_action(AppState& app, const actions::ImportRig&);
void apply_rig_action(AppState& app, const actions::ExportRig&);
void apply_rig_action(AppState& app, const actions::Confirm&);
void apply_rig_action(AppState& app, const actions::Cancel&);
void apply_rig_action(AppState& app, const actions::QuitDiscarding&);
void apply_rig_action(AppState& app, const actions::Quit&);
void apply_rig_action(AppState& app, const actions::OpenPresetFolder&);
void apply_rig_action(AppState& app, const actions::ExportPlugin&);

}  // namespace tv::app
