/*
 * Keeps track of the current rig and carries out loading, saving, deleting, importing and
 * exporting, reporting results through the caller's status text. File dialogs run as one job at a
 * time: a start method launches a thread, the thread sends a single message through a channel, and
 * finish_job polls for it and does the file work on the caller's thread. A replacement or deletion
 * waits in ui.pending until confirm takes it. current_name_ and origin_ change together, and a
 * failed operation leaves both as they were.
 */
#include "editor/editor_bank.hpp"

#include "app/storage/rig_library.hpp"
#include "engine/rigs/factory_rigs.hpp"
#include "engine/rigs/preset_document.hpp"

#include <system_error>
#include <utility>

namespace tv::editor {

namespace {

constexpr std::string_view custom_rig_name = "Custom Rig";

// Strips whitespace at both ends and keeps it inside: " My Rig " gives "My Rig". Text of nothing
// but whitespace gives an empty string, which save_as refuses and finish_job shows as the fallback
// name.
std::string trimmed(std::string_view text) {
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!text.empty() && space(text.front())) text.remove_prefix(1);
    while (!text.empty() && space(text.back())) text.remove_suffix(1);
    return std::string(text);
}

// Lists the preset folder anew instead of trusting rigs_, so a file removed since the last refresh
// is noticed. The match is exact, including case, and the first one wins.
std::optional<app::RigFileEntry> user_rig_named(std::string_view name) {
    for (app::RigFileEntry& entry : app::list_preset_dir_or_empty()) {
        if (entry.name == name) return std::move(entry);
    }
    return std::nullopt;
}

}  // namespace

EditorBank::EditorBank(FileDialogFactory dialogs) : dialog_factory_(std::move(dialogs)) {
    refresh();
    folder_text_ = app::presets_dir_text();
}

EditorBank::~EditorBank() { close_job(); }

void EditorBank::refresh() { rigs_ = app::build_rig_list(); }

void EditorBank::forget_current() {
    current_name_.reset();
    origin_ = RigOrigin::None;
}

// A user program named "Clean" makes "Clean" the current user rig, so a later save_current writes
// over that rig without asking.
void EditorBank::take_host_load(const std::optional<plugin::HostProgram>& program) {
    if (!program) return forget_current();
    current_name_ = program->name;
    origin_ = program->factory ? RigOrigin::Factory : RigOrigin::User;
}

// The name and origin are set only once a rack is in hand, so a failed load keeps the previous rig
// current. The rack is returned for the caller to apply. An unknown factory name returns nothing
// and leaves status untouched.
std::optional<engine::RackState> EditorBank::load_rig(const RigRef& rig, std::string& status) {
    if (rig.bank == app::rig_bank_user) {
        const auto entry = user_rig_named(rig.name);
        if (!entry) {
            // The rig was picked from a list that no longer matches the folder, so the list is
            // rebuilt.
            refresh();
            status = rig.name + " was not found in the preset folder";
            return std::nullopt;
        }
        auto document = app::read_rig_file(entry->path);
        if (!document) {
            status = "Could not load " + rig.name + ": " + engine::rack_error_message(document.error());
            return std::nullopt;
        }
        auto rack = engine::rack_from_document(*document);
        if (!rack) {
            status = "Could not load " + rig.name + ": " + engine::rack_error_message(rack.error());
            return std::nullopt;
        }
        current_name_ = rig.name;
        origin_ = RigOrigin::User;
        status = "Loaded " + rig.name;
        return *rack;
    }
    auto rack = engine::factory_preset_by_name(rig.name);
    if (!rack) return std::nullopt;
    current_name_ = rig.name;
    origin_ = RigOrigin::Factory;
    status = "Loaded " + rig.name;
    return rack;
}

// Writes without asking; save_as does the check for an existing rig before it gets here. On
// failure the panel and the typed name stay, so the player can try again.
void EditorBank::save(std::string_view name, const engine::RackState& rack, app::UiState& ui, std::string& status) {
    auto saved = app::write_preset_to_library(name, rack);
    if (!saved) {
        status = "Could not save " + std::string(name) + ": " + engine::rack_error_message(saved.error());
        return;
    }
    // The name the library reports back becomes current, not the one passed in.
    current_name_ = *saved;
    origin_ = RigOrigin::User;
    refresh();
    ui.save_panel_open = false;
    ui.rig_name_text.clear();
    ui.rig_filter_text.clear();
    status = "Saved " + *saved;
}

void EditorBank::save_current(const engine::RackState& rack, app::UiState& ui, std::string& status) {
    if (origin_ != RigOrigin::User || !current_name_) return;
    // A copy, because save assigns current_name_ while its name parameter is a view.
    const std::string name = *current_name_;
    save(name, rack, ui, status);
}

void EditorBank::save_as(std::string_view typed_name, const engine::RackState& rack, app::UiState& ui,
                         std::string& status) {
    const std::string name = trimmed(typed_name);
    if (name.empty()) {
        status = "Give this rig a name before saving";
        return;
    }
    // The library stores names case-insensitively: "clean" would replace "Clean", so
    // that asks first too.
    if (app::find_user_rig_for_name(name)) {
        // Only the name is kept while the question is open. confirm later saves the rack its
        // caller passes at that moment.
        ui.pending = app::pending::ReplaceRig{name};
        return;
    }
    save(name, rack, ui, status);
}

std::optional<engine::RackState> EditorBank::confirm(const engine::RackState& rack, app::UiState& ui,
                                                     std::string& status) {
    // Taking the question out first means a second confirm finds nothing and cannot repeat the
    // action.
    app::PendingDialog pending = std::exchange(ui.pending, std::nullopt);
    if (!pending) return std::nullopt;
    if (const auto* replace = std::get_if<app::pending::ReplaceRig>(&*pending)) {
        save(replace->name, rack, ui, status);
        return std::nullopt;
    }
    if (const auto* remove = std::get_if<app::pending::DeleteRig>(&*pending)) {
        const auto entry = user_rig_named(remove->name);
        if (!entry) return std::nullopt;
        if (auto deleted = app::delete_rig_file(entry->path); !deleted) {
            status = "Could not delete " + remove->name + ": " + engine::rack_error_message(deleted.error());
            return std::nullopt;
        }
        refresh();
        // Deleting another rig leaves the current one alone. A factory rig of the same name also
        // stays current, hence the origin check.
        if (origin_ == RigOrigin::User && current_name_ == remove->name) forget_current();
        status = "Deleted " + remove->name;
        return std::nullopt;
    }
    if (const auto* load = std::get_if<app::pending::LoadRig>(&*pending)) return load_rig(load->rig, status);
    return std::nullopt;
}

// Does nothing while a job exists or when no dialogs can be made. The job and its thread share the
// dialogs object, which lets close_job cancel it from outside while ask is still blocked in it.
void EditorBank::start_job(std::function<JobMessage(app::FileDialogs&)> ask) {
    if (job_ || !dialog_factory_) return;
    std::shared_ptr<app::FileDialogs> dialogs = dialog_factory_();
    if (!dialogs) return;
    // Room for one message is enough, since the thread sends exactly one.
    auto [sender, receiver] = Channel<JobMessage>::bounded(1);
    Job job{std::move(receiver), dialogs, {}};
    try {
        job.thread = std::thread([sender = std::move(sender), dialogs, ask = std::move(ask)]() mutable {
            // Starting from Cancelled means a dialog that throws still produces an answer.
            JobMessage message = job_message::Cancelled{};
            try {
                message = ask(*dialogs);
            } catch (...) {
                // A failed dialog is a dismissed one.
            }
            (void)sender.try_send(std::move(message));
        });
    } catch (const std::system_error&) {
        // No thread was started, so job_ stays empty and a later start can try again.
        return;
    }
    job_ = std::move(job);
}

void EditorBank::start_import() {
    start_job([](app::FileDialogs& dialogs) -> JobMessage {
        if (auto path = dialogs.import_rig_dialog()) return job_message::Import{std::move(*path)};
        return job_message::Cancelled{};
    });
}

void EditorBank::start_export(const engine::RackState& rack) {
    // The name and rack are copied into the job, so the file gets the rig as it was when the
    // export started, whatever is edited while the dialog is open.
    std::string name = current_name_.value_or(std::string(custom_rig_name));
    start_job([name = std::move(name), rack](app::FileDialogs& dialogs) -> JobMessage {
        if (auto path = dialogs.export_rig_dialog(name)) return job_message::Export{std::move(*path), name, rack};
        return job_message::Cancelled{};
    });
}

void EditorBank::start_ir_load() {
    start_job([](app::FileDialogs& dialogs) -> JobMessage {
        if (auto path = dialogs.pick_cabinet_ir_file()) return job_message::ImpulseResponse{std::move(*path)};
        return job_message::Cancelled{};
    });
}

// Cancelling comes before joining: the thread may be blocked in the dialog, and a join first would
// wait for the player to answer it.
void EditorBank::close_job() {
    if (!job_) return;
    job_->dialogs->cancel();
    job_->answer.close();
    join_job();
}

void EditorBank::join_job() {
    // The thread has sent its answer or is about to end: the join is short.
    if (job_->thread.joinable()) job_->thread.join();
    // Resetting comes after the join, because destroying a std::thread that is still joinable ends
    // the process.
    job_.reset();
}

// Polls without blocking and returns an empty outcome while the dialog is still open. File errors
// go to status and also give an empty outcome.
JobOutcome EditorBank::finish_job(std::uint32_t sample_rate, std::string& status) {
    if (!job_) return {};
    std::optional<JobMessage> message = job_->answer.try_recv();
    if (!message) {
        // A closed channel without a message means no answer will come, so the job is cleared to
        // let another start.
        if (!job_->answer.closed()) return {};
        join_job();
        return {};
    }
    // The message is already out of the channel, so the job can go now; every return below leaves
    // room for a new one.
    join_job();
    if (auto* import = std::get_if<job_message::Import>(&*message)) {
        auto imported = app::import_rig_file(import->path);
        if (!imported) {
            status = "Import failed: " + engine::rack_error_message(imported.error());
            return {};
        }
        // The current name comes from the imported rig, not from the path the player picked.
        current_name_ = imported->name;
        origin_ = RigOrigin::User;
        refresh();
        status = "Imported " + imported->name;
        return ImportedRack{imported->rack};
    }
    if (auto* impulse = std::get_if<job_message::ImpulseResponse>(&*message)) {
        // The impulse is loaded for the sample rate the caller gives. ir_name_ changes only on
        // success, so a failed load keeps the earlier name.
        auto loaded = engine::load_cabinet_ir(impulse->path.string(), sample_rate);
        if (!loaded) {
            status = "IR load failed: " + loaded.error();
            return {};
        }
        ir_name_ = engine::cabinet_ir_name(impulse->path.filename().string());
        status = "Loaded Cabinet IR: " + *ir_name_ + ".wav";
        return std::move(*loaded);
    }
    if (auto* exported = std::get_if<job_message::Export>(&*message)) {
        auto written = app::export_rig_file(exported->path, exported->rig_name, exported->rack);
        if (!written) {
            status = "Export failed: " + engine::rack_error_message(written.error());
            return {};
        }
        // A name that trims to nothing is shown as "Custom Rig". Exporting changes neither the
        // current rig nor the list.
        const std::string shown = trimmed(exported->rig_name);
        status = "Exported " + (shown.empty() ? std::string(custom_rig_name) : shown);
        return {};
    }
    return {};
}

}  // namespace tv::editor
