#include "editor/editor_bank.hpp"

#include "../app/temp_data_home.hpp"
#include "app/storage/rig_library.hpp"
#include "editor_fakes.hpp"
#include "engine/rigs/factory_rigs.hpp"
#include "tv_test/sanitizer_slowdown.hpp"
#include "tv_test/wav_bytes.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace tv::editor {
namespace {

using test::StandInDialogs;

class EditorBankTest : public app::test::TempDataHome {
protected:
    void SetUp() override {
        // The base fixture goes first, so that its data home is in place before a test creates a
        // bank.
        TempDataHome::SetUp();
        dialogs = std::make_shared<StandInDialogs>();
    }

    EditorBank make_bank() {
        // The bank gets a function that hands out dialogs. The captured shared_ptr makes it return
        // the very object the test configures and inspects, and keeps that object alive as long as
        // the function exists.
        return EditorBank([d = dialogs] { return d; });
    }

    // Polls the job until it has answered (bounded, the bound scaled to the machine).
    JobOutcome finish(EditorBank& bank, std::string& status) {
        JobOutcome out{};
        const bool answered = tv::test::wait_for(
            [&] {
                // With no job running this ends at once with an empty outcome. Otherwise polling
                // stops on the call that completes the job, so no later call can overwrite its
                // outcome.
                if (!bank.job_running()) return true;
                out = bank.finish_job(48000, status);
                return !bank.job_running();
            },
            std::chrono::seconds(2));
        // ASSERT macros return void and cannot be used in a function with a result, so the failure
        // is recorded and the caller gets an empty outcome.
        if (!answered) ADD_FAILURE() << "the job never answered";
        return answered ? out : JobOutcome{};
    }

    std::shared_ptr<StandInDialogs> dialogs;
    app::UiState ui;
    std::string status;
    engine::RackState rack = engine::RackState::make_default();
};

TEST_F(EditorBankTest, LoadsFactoryAndUserRigsAndReportsAMissingOne) {
    EditorBank bank = make_bank();
    EXPECT_EQ(bank.origin(), RigOrigin::None);
    const std::string factory(engine::factory_rig_names()[0]);
    ASSERT_TRUE(bank.load_rig({factory, app::rig_bank_factory}, status));
    EXPECT_EQ(status, "Loaded " + factory);
    EXPECT_EQ(bank.origin(), RigOrigin::Factory);

    // An unknown factory name fails silently, so the marker text must survive. A user rig whose
    // file has vanished does get a message, as the next case shows.
    status = "unchanged";
    EXPECT_FALSE(bank.load_rig({"No Such Factory Rig", app::rig_bank_factory}, status));
    EXPECT_EQ(status, "unchanged");

    ASSERT_TRUE(app::write_preset_to_library("Gone", rack));
    // The bank has to list the rig first; removing the file afterwards makes the list outdated,
    // which is the case under test.
    bank.refresh();
    std::filesystem::remove(app::rig_file_path("Gone"));
    EXPECT_FALSE(bank.load_rig({"Gone", app::rig_bank_user}, status));
    EXPECT_EQ(status, "Gone was not found in the preset folder");
    for (const auto& entry : bank.rigs()) EXPECT_NE(entry.name, "Gone") << "the list was refreshed";
}

TEST_F(EditorBankTest, SaveAsTrimsAsksBeforeReplacingAnyCaseAndSaves) {
    EditorBank bank = make_bank();
    bank.save_as("   ", rack, ui, status);
    EXPECT_EQ(status, "Give this rig a name before saving");

    // Opened and filled in beforehand, so that the checks below can see a successful save close
    // the panel and clear the text.
    ui.save_panel_open = true;
    ui.rig_name_text = " Clean ";
    bank.save_as(" Clean ", rack, ui, status);
    EXPECT_EQ(status, "Saved Clean");
    EXPECT_EQ(bank.current_name(), "Clean");
    EXPECT_EQ(bank.origin(), RigOrigin::User);
    EXPECT_FALSE(ui.save_panel_open);
    EXPECT_TRUE(ui.rig_name_text.empty());

    // The library keeps names case-insensitively: "clean" would replace "Clean".
    status.clear();
    bank.save_as("clean", rack, ui, status);
    EXPECT_TRUE(status.empty());
    ASSERT_TRUE(ui.pending.has_value());
    ASSERT_TRUE(std::holds_alternative<app::pending::ReplaceRig>(*ui.pending));
    EXPECT_FALSE(bank.confirm(rack, ui, status));
    EXPECT_FALSE(ui.pending.has_value());
    // The status was emptied before the second save, so this text comes from confirm. It shows the
    // spelling already in the library, Clean, and not the typed clean.
    EXPECT_EQ(status, "Saved Clean");
}

TEST_F(EditorBankTest, DeletingTheCurrentRigForgetsIt) {
    EditorBank bank = make_bank();
    bank.save_as("Mine", rack, ui, status);
    // Sets the question directly, as if the user had already asked for the deletion; confirm
    // carries it out.
    ui.pending = app::pending::DeleteRig{"Mine"};
    EXPECT_FALSE(bank.confirm(rack, ui, status));
    EXPECT_EQ(status, "Deleted Mine");
    EXPECT_FALSE(bank.current_name());
    EXPECT_EQ(bank.origin(), RigOrigin::None);
    EXPECT_FALSE(std::filesystem::exists(app::rig_file_path("Mine")));
}

TEST_F(EditorBankTest, ExportWithoutARigIsACustomRig) {
    EditorBank bank = make_bank();
    // Set before the job starts, because the dialog thread reads it.
    dialogs->answer = base() / "out.tvpreset.json";
    bank.start_export(rack);
    ASSERT_TRUE(bank.job_running());
    finish(bank, status);
    // With no current rig the fallback name is used twice: as the dialog's suggestion and in the
    // status. The file itself is named by the dialog's answer.
    EXPECT_EQ(dialogs->export_name, "Custom Rig");
    EXPECT_EQ(status, "Exported Custom Rig");
    EXPECT_TRUE(std::filesystem::exists(base() / "out.tvpreset.json"));
}

TEST_F(EditorBankTest, ImportReturnsTheRackAndACancelChangesNothing) {
    EditorBank bank = make_bank();
    const auto file = base() / "Lead.tvpreset.json";
    ASSERT_TRUE(app::export_rig_file(file, "Lead", rack));
    dialogs->answer = file;
    bank.start_import();
    bank.start_import();  // ignored while one runs
    const JobOutcome outcome = finish(bank, status);
    EXPECT_TRUE(std::holds_alternative<ImportedRack>(outcome));
    EXPECT_EQ(status, "Imported Lead");
    // Two starts but one dialog: the second call neither opened another nor queued one for later.
    EXPECT_EQ(dialogs->shown.load(), 1);

    // An empty answer is how a cancelled dialog looks to the bank. Changing it here is fine
    // because finish has seen the previous job end.
    dialogs->answer.reset();
    status = "kept";
    bank.start_import();
    EXPECT_TRUE(std::holds_alternative<std::monostate>(finish(bank, status)));
    EXPECT_EQ(status, "kept");
}

TEST_F(EditorBankTest, ImpulseResponseNamesTheFileAndFailuresSayWhy) {
    EditorBank bank = make_bank();
    using namespace tv::test::wav;
    // A minimal but valid file: a 16-bit format chunk followed by five decaying samples.
    const Bytes wav = riff({{"fmt ", fmt16({})}, {"data", i16_samples({12000, 6000, 3000, 1000, 0})}});
    const auto file = base() / "Room A.wav";
    write_file(file, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()));
    dialogs->answer = file;
    bank.start_ir_load();
    EXPECT_TRUE(std::holds_alternative<engine::LoadedImpulse>(finish(bank, status)));
    EXPECT_EQ(status, "Loaded Cabinet IR: Room A.wav");
    // The status shows the full file name, while the stored name drops the extension.
    EXPECT_EQ(bank.ir_name(), "Room A");

    write_file(base() / "broken.wav", "not a wav");
    dialogs->answer = base() / "broken.wav";
    bank.start_ir_load();
    finish(bank, status);
    EXPECT_TRUE(status.starts_with("IR load failed: ")) << status;
}

TEST_F(EditorBankTest, ClosingCancelsTheOpenDialogAndJoinsItsThread) {
    dialogs->block = true;
    {
        EditorBank bank = make_bank();
        bank.start_import();
        // Without this wait the bank could close before the dialog opened, and the test would not
        // cover cancelling an open one.
        ASSERT_TRUE(tv::test::wait_for([&] { return dialogs->shown.load() != 0; }, std::chrono::seconds(2)));
        ASSERT_EQ(dialogs->shown.load(), 1);
    }  // joins: a detached thread would still be waiting in the dialog here
    std::lock_guard lock(dialogs->m);
    EXPECT_TRUE(dialogs->cancelled);
}

}  // namespace
}  // namespace tv::editor
