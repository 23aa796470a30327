/*
 * Carries out the rig library, confirmation and quit actions on the application state. Loading
 * over unsaved edits, replacing or deleting a rig and quitting with unsaved edits first put a
 * question in ui.pending; Confirm takes the question out and runs the step it held back, while
 * Cancel drops it. Loads and saves touch the current rig only after the library call has
 * succeeded. Permission to close is passed on through quit_confirmed, which a successful save also
 * sets when quit_after_save is waiting for it.
 */
#include "app/actions/rig_actions.hpp"

#include "app/platform/desktop_file_dialogs.hpp"
#include "app/platform/plugin_export.hpp"
#include "app/storage/rig_library.hpp"
#include "app/state/session_model.hpp"
#include "app/storage/settings_json.hpp"

#include <algorithm>

namespace tv::app {

namespace {

namespace a = actions;
using engine::PresetSource;

// Any bank number other than rig_bank_user counts as factory.
PresetSource source_of(std::uint8_t bank) { return bank == rig_bank_user ? PresetSource::User : PresetSource::Factory; }

// Called only after a load or save has succeeded, so last_preset names a rig the library has just
// read or written.
void store_last_rig(AppState& app, std::string name, PresetSource source) {
    app.settings.last_preset = stored_voice_for(std::move(name), source);
    save_settings_now(app.settings_writer, app.settings, app.status);
}

// Keeps inner spaces: in "  Lead 2 \n" the first kept character is at 2 and the last at 7, so 7 -
// 2 + 1 = 6 characters, "Lead 2", remain.
std::string trim_spaces(const std::string& text) {
    constexpr const char* spaces = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(spaces);
    // Empty or all-space text has no first character to keep, and substr would throw on npos.
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(spaces) - first + 1);
}

// Decides whether the quit question can save in place: being a user rig is not enough, its name
// must also be in the list as last refreshed.
bool current_is_listed_user_rig(const RigSession& rig) {
    return rig.kind == RigKind::User && std::any_of(rig.rig_list.begin(), rig.rig_list.end(), [&](const RigListEntry& e) {
               return e.bank == rig_bank_user && e.name == rig.rig_name;
           });
}

void confirm_delete(AppState& app, const std::string& name) {
    const bool deleted = delete_user_rig(name, app.status);
    // Comes before the early return, so the list is read again even after a failed delete.
    app.rig.refresh_rig_list();
    if (!deleted) return;
    // Otherwise the settings would go on naming a rig that is gone.
    if (app.settings.last_preset && voice_matches(*app.settings.last_preset, name, PresetSource::User)) {
        app.settings.last_preset.reset();
        save_settings_now(app.settings_writer, app.settings, app.status);
    }
    // The rack stays in the session but no longer has a stored rig behind it, so it must count as
    // unsaved.
    if (app.rig.kind == RigKind::User && app.rig.rig_name == name) app.rig.mark_unsaved();
}

// Without a listed rig to save into, quitting is put off: the save panel opens, and
// quit_after_save makes the next successful save_rig_as confirm the quit.
void confirm_quit(AppState& app, bool can_save) {
    if (!can_save) {
        app.ui.save_panel_open = true;
        app.ui.focus_rig_name = true;
        app.quit_after_save = true;
        app.status.post(StatusKind::Alert, "Name this voice in your bank, then quit");
        return;
    }
    save_rig_as(app, app.rig.rig_name);
    // save_rig_as returns nothing, so its success is read from the edits: after a failed save they
    // are still unsaved and the program stays open.
    if (!app.rig.has_unsaved_edits()) app.quit_confirmed = true;
}

}  // namespace

void report_missing_dialog(AppState& app) {
    if (app.dialogs && !app.dialogs->available()) app.status.post(StatusKind::Alert, std::string(no_file_dialog_text));
}

void load_rig(AppState& app, const RigListEntry& rig) {
    const PresetSource source = source_of(rig.bank);
    auto loaded = load_library_rig(rig.name, source, app.status);
    if (!loaded) return;
    // Must come before publish_rack, which is given only the application state and so needs the
    // new rack in place.
    app.rig.reset_to(loaded->rack, loaded->name, rig.bank == rig_bank_user ? RigKind::User : RigKind::Factory);
    // The selection referred to a module of the previous chain.
    app.ui.selected_module = std::nullopt;
    store_last_rig(app, loaded->name, source);
    publish_rack(app);
    app.status.post(StatusKind::Notice, "Loaded " + loaded->name);
}

void save_rig_as(AppState& app, const std::string& name) {
    // The same copy is written to the library and kept as clean_copy, so later edits are compared
    // with exactly what was saved.
    const engine::RackState copy = app.rig.active;
    auto saved = save_user_rig(name, copy, app.status);
    if (!saved) return;
    const std::string used = *saved;
    app.rig.clean_copy = copy;
    // `name` may be a reference to rig_name itself, as when SaveRig calls, so it must not be read
    // for the old name after this.
    app.rig.rig_name = used;
    app.rig.kind = RigKind::User;
    app.rig.refresh_rig_list();
    // The save that a quit was waiting for has succeeded. The flag is cleared so that a later
    // ordinary save does not close the program.
    if (app.quit_after_save) {
        app.quit_after_save = false;
        app.quit_confirmed = true;
    }
    app.ui.save_panel_open = false;
    app.ui.rig_name_text.clear();
    app.ui.rig_filter_text.clear();
    store_last_rig(app, used, PresetSource::User);
}

bool request_quit(AppState& app) {
    if (app.quit_confirmed) return true;
    if (!app.rig.has_unsaved_edits()) return true;
    // A repeated close request keeps the question already shown; a pending question of another
    // kind is replaced below.
    if (app.ui.pending && std::holds_alternative<pending::QuitUnsaved>(*app.ui.pending)) return false;
    app.ui.pending = pending::QuitUnsaved{current_is_listed_user_rig(app.rig)};
    return false;
}

void apply_rig_action(AppState& app, const a::SaveRig&) {
    // For a factory rig this does nothing; such a rig can be stored only under a name through
    // SaveRigAs.
    if (app.rig.kind == RigKind::User) save_rig_as(app, app.rig.rig_name);
}

void apply_rig_action(AppState& app, const a::LoadRig& action) {
    if (app.rig.has_unsaved_edits()) {
        // The question carries the whole list entry, so Confirm can load it without looking at the
        // list again.
        app.ui.pending = pending::LoadRig{action.rig, action.rig.name};
        return;
    }
    load_rig(app, action.rig);
}

void apply_rig_action(AppState& app, const a::SaveRigAs& action) {
    const std::string name = trim_spaces(action.name);
    if (name.empty()) {
        app.status.post(StatusKind::Alert, "Give this voice a name before saving it");
        return;
    }
    if (auto existing = find_user_rig_for_name(name)) {
        // Confirming saves under the stored rig's own name, not the one typed.
        app.ui.pending = pending::ReplaceRig{existing->name};
        return;
    }
    save_rig_as(app, name);
}

void apply_rig_action(AppState& app, const a::RequestDeleteRig& action) { app.ui.pending = pending::DeleteRig{action.name}; }

void apply_rig_action(AppState& app, const a::ImportRig&) {
    if (!app.dialogs) return;
    const auto path = app.dialogs->import_rig_dialog();
    if (!path) return report_missing_dialog(app);
    auto imported = import_rig_file(*path);
    if (!imported) {
        app.status.post(StatusKind::Alert, "Import failed: " + engine::rack_error_message(imported.error()));
        return;
    }
    // The rig is in the library now; with unsaved edits, switching to it waits for the
    // player's answer like any other load.
    if (app.rig.has_unsaved_edits()) {
        app.rig.refresh_rig_list();
        const RigListEntry entry{imported->name, rig_bank_user};
        app.ui.pending = pending::LoadRig{entry, entry.name};
        return;
    }
    app.rig.reset_to(imported->rack, imported->name, RigKind::User);
    app.rig.refresh_rig_list();
    publish_rack(app);
    app.status.post(StatusKind::Notice, "Imported " + imported->name);
}

void apply_rig_action(AppState& app, const a::ExportRig&) {
    // Name and rack are copied before the dialog opens, so the file gets the rig as it was when
    // the export was asked for.
    const std::string name = app.rig.rig_name;
    const engine::RackState rack = app.rig.active;
    if (!app.dialogs) return;
    const auto path = app.dialogs->export_rig_dialog(name);
    if (!path) return report_missing_dialog(app);
    auto exported = export_rig_file(*path, name, rack);
    if (exported) app.status.post(StatusKind::Notice, "Exported " + name);
    else app.status.post(StatusKind::Alert, "Export failed: " + engine::rack_error_message(exported.error()));
}

void apply_rig_action(AppState& app, const a::Confirm&) {
    if (!app.ui.pending) return;
    // Moved out before the question is cleared, because the steps below take references to its
    // name or rig and those must outlive the reset.
    auto dialog = std::move(*app.ui.pending);
    app.ui.pending.reset();
    std::visit(
        [&](auto& d) {
            using D = std::decay_t<decltype(d)>;
            // The last branch takes whatever is not named here, so a new kind of question needs a
            // branch of its own unless it too should load its `rig`.
            if constexpr (std::is_same_v<D, pending::ReplaceRig>) save_rig_as(app, d.name);
            else if constexpr (std::is_same_v<D, pending::DeleteRig>) confirm_delete(app, d.name);
            else if constexpr (std::is_same_v<D, pending::QuitUnsaved>) confirm_quit(app, d.can_save);
            else load_rig(app, d.rig);
        },
        dialog);
}

void apply_rig_action(AppState& app, const a::Cancel&) { app.ui.pending.reset(); }

void apply_rig_action(AppState& app, const a::QuitDiscarding&) {
    app.ui.pending.reset();
    app.quit_confirmed = true;
}

void apply_rig_action(AppState& app, const a::Quit&) {
    // A session without unsaved edits is confirmed at once; otherwise request_quit has left the
    // question pending.
    if (request_quit(app)) app.quit_confirmed = true;
}

void apply_rig_action(AppState& app, const a::OpenPresetFolder&) {
    auto revealed = reveal_rig_folder();
    if (!revealed) app.status.post(StatusKind::Alert, engine::rack_error_message(revealed.error()));
}

void apply_rig_action(AppState& app, const a::ExportPlugin&) {
    if (!app.dialogs) return;
    const auto folder = app.dialogs->choose_plugin_folder_dialog();
    if (!folder) return report_missing_dialog(app);
    auto installed = install_packaged_vst3(plugin_product_id, plugin_bundle_name, *folder, app.executable_folder);
    if (!installed) {
        // This error is already text, unlike the rig functions' errors, which go through
        // rack_error_message.
        app.status.post(StatusKind::Alert, installed.error());
        return;
    }
    app.status.post(StatusKind::Notice, "Exported " + installed->string() +
                                            " — add its parent folder in your DAW's VST3 scan paths and rescan");
}

}  // namespace tv::app
