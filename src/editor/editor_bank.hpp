#pragma once

#include "app/state/app_state.hpp"
#include "app/platform/file_dialogs.hpp"
#include "app/storage/rig_list.hpp"
#include "common/channel.hpp"
#include "engine/modules/cabinet_impulse.hpp"
#include "engine/rigs/rack_state.hpp"
#include "plugin/controls_shared.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

namespace tv::editor {

// A rig the player picked: its name and bank (factory or user).
using RigRef = app::RigListEntry;

// Where the current rig came from.
enum class RigOrigin : std::uint8_t { Factory = 0, User = 1, None = 2 };

// What a file job's thread sends back, once.
namespace job_message {
struct Export {
    std::filesystem::path path;
    std::string rig_name;
    engine::RackState rack;
};
struct Import {
    std::filesystem::path path;
};
struct ImpulseResponse {
    std::filesystem::path path;
};
struct Cancelled {};
}  // namespace job_message
using JobMessage =
    std::variant<job_message::Export, job_message::Import, job_message::ImpulseResponse, job_message::Cancelled>;

// What a finished job gives the painter: an imported rig's rack, a loaded impulse
// response, or nothing.
struct ImportedRack {
    engine::RackState rack;
};
using JobOutcome = std::variant<std::monostate, ImportedRack, engine::LoadedImpulse>;

// Makes the file dialogs one job shows; each job gets its own, so closing the editor can
// cancel exactly the dialog that is open.
using FileDialogFactory = std::function<std::shared_ptr<app::FileDialogs>()>;

// The editor's side of the rig library: which rig is current, the list the views show,
// and the file dialogs, each on a thread of its own so the editor keeps drawing. Outcomes
// become status texts; racks go back to the caller, never into the plug-in from here.
// Used on the editor thread only.
class EditorBank {
public:
    explicit EditorBank(FileDialogFactory dialogs);
    // Cancels an open dialog and waits for its thread.
    ~EditorBank();
    EditorBank(const EditorBank&) = delete;
    EditorBank& operator=(const EditorBank&) = delete;

    std::optional<engine::RackState> load_rig(const RigRef& rig, std::string& status);
    void save(std::string_view name, const engine::RackState& rack, app::UiState& ui, std::string& status);
    void save_current(const engine::RackState& rack, app::UiState& ui, std::string& status);
    void save_as(std::string_view typed_name, const engine::RackState& rack, app::UiState& ui, std::string& status);
    // Runs the pending confirmation (taking it); a rig to switch to comes back.
    std::optional<engine::RackState> confirm(const engine::RackState& rack, app::UiState& ui, std::string& status);

    // Each starts only while no job runs.
    void start_import();
    void start_export(const engine::RackState& rack);
    void start_ir_load();
    bool job_running() const { return job_.has_value(); }
    // The running job has answered (or ended) and waits for finish_job.
    bool job_answered() const { return job_ && job_->answer.ready(); }
    JobOutcome finish_job(std::uint32_t sample_rate, std::string& status);
    // Cancels the open dialog and joins its thread; the job's answer is dropped.
    void close_job();

    void refresh();
    // Forgets the current rig (a rack reset).
    void forget_current();
    // The host loaded a whole rack: one of its programs (a rig of the list), or a state of
    // its own, which is no rig.
    void take_host_load(const std::optional<plugin::HostProgram>& program);

    const std::vector<app::RigListEntry>& rigs() const { return rigs_; }
    const std::string& folder_text() const { return folder_text_; }
    const std::optional<std::string>& current_name() const { return current_name_; }
    const std::optional<std::string>& ir_name() const { return ir_name_; }
    RigOrigin origin() const { return origin_; }

private:
    struct Job {
        Receiver<JobMessage> answer;
        std::shared_ptr<app::FileDialogs> dialogs;
        std::thread thread;
    };
    // Runs the dialog on a new thread; `ask` returns the message to send.
    void start_job(std::function<JobMessage(app::FileDialogs&)> ask);
    void join_job();

    FileDialogFactory dialog_factory_;
    std::optional<Job> job_;
    std::vector<app::RigListEntry> rigs_;
    std::string folder_text_;
    std::optional<std::string> current_name_;
    std::optional<std::string> ir_name_;
    RigOrigin origin_ = RigOrigin::None;
};

}  // namespace tv::editor
