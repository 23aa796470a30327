/*
 * Gives the application tests an AppState whose audio, dialogs and clock are under the test's
 * control. SetUp prepares the data root, then the fakes, then the state that receives them through
 * AppDependencies. A test sets the dialogs' answers, calls run_session if it needs a running
 * session, and reads results from app.
 */
#pragma once

#include "app/state/app_state.hpp"
#include "app/state/session_model.hpp"
#include "bounded_wait.hpp"
#include "fake_audio_port.hpp"
#include "stepped_clock.hpp"
#include "temp_data_home.hpp"

#include <memory>
#include <string>
#include <vector>

namespace tv::app::test {

// Each answer starts out empty, which looks like a cancelled dialog; a test sets a path to have
// the dialog return it.
struct ScriptedDialogs : FileDialogs {
    std::optional<std::filesystem::path> cabinet_ir;
    std::optional<std::filesystem::path> export_rig;
    std::optional<std::filesystem::path> import_rig;
    std::optional<std::filesystem::path> plugin_folder;
    std::vector<std::string> export_names;  // the rig names the export dialog was opened for
    std::optional<std::filesystem::path> export_rig_dialog(std::string_view name) override {
        export_names.emplace_back(name);
        return export_rig;
    }
    std::optional<std::filesystem::path> import_rig_dialog() override { return import_rig; }
    std::optional<std::filesystem::path> choose_plugin_folder_dialog() override { return plugin_folder; }
    std::optional<std::filesystem::path> pick_cabinet_ir_file() override { return cabinet_ir; }
};

// An application state over a fake audio port, a stepped clock and a temporary data root.
class AppFixture : public TempDataHome {
protected:
    void SetUp() override {
        // Comes first so that the temporary data root is in place before the state is built.
        TempDataHome::SetUp();
        port = std::make_shared<FakeAudioPort>();
        dialogs = std::make_shared<ScriptedDialogs>();
        app = std::make_unique<AppState>(AppDependencies{port, dialogs, {}, time.clock(), {}}, StoredSettings{});
        app->session.apply_enabled = true;
    }
    void TearDown() override {
        // The state goes before the data root it works on is taken down.
        app.reset();
        TempDataHome::TearDown();
    }

    // Installs a fresh fake session as the running one and returns it.
    FakeSession& run_session(std::uint32_t rate = 48000, std::uint32_t frames = 256) {
        auto session = std::make_unique<FakeSession>();
        session->rate = rate;
        session->frames = frames;
        // Taken before the pointer is moved away. The reference stays good only as long as the
        // installed session lives.
        FakeSession& running = *session;
        install_session(app->session, std::move(session), app->session.requested, app->status);
        return running;
    }

    std::optional<std::string> status_text() { return current_status_message(app->status); }

    SteppedClock time;
    std::shared_ptr<FakeAudioPort> port;
    std::shared_ptr<ScriptedDialogs> dialogs;
    std::unique_ptr<AppState> app;
};

}  // namespace tv::app::test
