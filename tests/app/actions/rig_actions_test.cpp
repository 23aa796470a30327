/*
 * Drives saving, loading, deleting, importing, exporting and quitting through apply_actions, then
 * checks the rig state, the preset folder, the stored settings and the status line. An action that
 * would lose work runs in two steps: it first only fills ui.pending, and a later Confirm, Cancel
 * or QuitDiscarding settles it. Tests therefore look at the state both before and after the
 * answer. Most call edit() first, because a rig without unsaved edits is replaced or left without
 * a question. Failures are provoked with real files, folders and permissions rather than mocks.
 */
#include "app/actions/rig_actions.hpp"

#include "app/actions/action_dispatcher.hpp"
#include "app/platform/folder_opener.hpp"
#include "app/storage/rig_library.hpp"
#include "app/state/session_model.hpp"
#include "app/storage/settings_store.hpp"

#include "../app_fixture.hpp"
#include "common/tracked_threads.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace tv::app {
namespace {

namespace a = actions;
using engine::ModuleKind;
using engine::RackState;

class RigActions : public test::AppFixture {
protected:
    // Actions in one batch are applied in order, so a later one can answer a question raised by an
    // earlier one, as in SaveRigAs followed by Confirm.
    void apply(std::vector<Action> batch) { apply_actions(*app, batch); }
    // Steps down from the current level instead of setting a fixed one, so that an edit after a
    // save differs from the saved rig again: from 0 dB it asks for -3, then -6.
    void edit() { apply({a::SetMasterLevel{app->rig.active.master.level_db - 3.0f}}); }

    // The rig folder's file names, sorted.
    std::vector<std::string> rig_files() const {
        std::vector<std::string> names;
        // The folder may not exist before the first save, and directory_iterator would throw on
        // it.
        if (!std::filesystem::exists(presets_dir())) return names;
        for (const auto& entry : std::filesystem::directory_iterator(presets_dir())) names.push_back(entry.path().filename());
        // Directory order is unspecified; sorting makes the list comparable with an expected one.
        std::sort(names.begin(), names.end());
        return names;
    }
    // Reads the settings back from disk, so it shows what was really stored and not what the
    // application holds in memory. Settings that fail to load and settings without a last rig both
    // give nullopt.
    static std::optional<StoredVoice> stored_last_rig() {
        auto loaded = load_settings();
        if (!loaded) return std::nullopt;
        return loaded->last_preset;
    }
    StatusKind status_kind() const { return app->status.kind(); }
};

TEST_F(RigActions, SaveAsTrimsTheNameAndABlankNameSavesNothing) {
    edit();
    apply({a::SaveRigAs{"   "}});
    EXPECT_EQ(status_text(), "Give this voice a name before saving it");
    EXPECT_EQ(status_kind(), StatusKind::Alert);
    EXPECT_TRUE(rig_files().empty());

    // Set by hand so that the checks below can see a successful save close the panel and clear
    // both texts.
    app->ui.save_panel_open = true;
    app->ui.rig_name_text = "  Lead  ";
    app->ui.rig_filter_text = "le";
    apply({a::SaveRigAs{"  Lead  "}});
    // The spaces around the name reach neither the file name nor the rig name.
    EXPECT_EQ(rig_files(), std::vector<std::string>{"Lead.tvpreset.json"});
    EXPECT_EQ(app->rig.rig_name, "Lead");
    EXPECT_EQ(app->rig.kind, RigKind::User);
    EXPECT_FALSE(app->rig.has_unsaved_edits());
    EXPECT_FALSE(app->ui.save_panel_open);
    EXPECT_TRUE(app->ui.rig_name_text.empty());
    EXPECT_TRUE(app->ui.rig_filter_text.empty());
    EXPECT_NE(std::find(app->rig.rig_list.begin(), app->rig.rig_list.end(), RigListEntry{"Lead", rig_bank_user}),
              app->rig.rig_list.end());
    // The settings store the bank as the text "user", next to the trimmed name.
    EXPECT_EQ(stored_last_rig(), (StoredVoice{"Lead", "user"}));
}

// On a data root that cannot be written a rig still loads, and the status line goes on
// saying that the settings (the last rig among them) were not saved.
TEST_F(RigActions, ALoadOnAReadOnlyDataRootStillSaysTheSettingsWereNotSaved) {
    // Runs in a child so that it can drop root's privileges, which ignore file modes.
    std::filesystem::create_directories(root());
    // After dropping its privileges the child is another user and must still be able to pass
    // through the base folder.
    ASSERT_EQ(::chmod(base().c_str(), 0755), 0);
    const RigListEntry rig = app->rig.rig_list.at(3);
    const std::string folder = root().string();
    // The lambda's return value becomes the child's exit status. Each check has its own number
    // from 10 up, because a failed expectation inside the child would not reach the parent's test
    // result.
    const int status = in_child([&]() -> int {
        // The group has to go first: once the user ID is given up, the process may no longer
        // change its group.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
        if (::access(folder.c_str(), W_OK) == 0) return 11;  // still writable: nothing to show
        apply({a::LoadRig{rig}});
        if (app->rig.rig_name != rig.name) return 12;
        const std::optional<std::string> text = status_text();
        if (!text) return 13;
        // Position 0 is required, so the settings failure leads the line and the "Loaded" text
        // follows it.
        if (text->find("could not save `" + folder + "/settings.json`") != 0) return 14;
        if (text->find("Loaded " + rig.name) == std::string::npos) return 15;
        if (status_kind() != StatusKind::Alert) return 16;
        // Moves the stepped clock only; nothing waits for a minute.
        time.advance(std::chrono::seconds(60));
        sync_session(*app);  // a later frame: the failure has not faded with the notice
        if (status_text() != text) return 17;
        return 0;
    });
    // The exit status means something only if the child ended normally, not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A rig saved while the settings cannot be: both the rig's "Saved" and the settings'
// failure stay readable.
TEST_F(RigActions, ASaveWhoseSettingsFailKeepsBothTexts) {
    std::filesystem::create_directories(root() / "settings.json");  // a folder where the file goes
    edit();
    apply({a::SaveRigAs{"Lead"}});
    EXPECT_EQ(rig_files(), std::vector<std::string>{"Lead.tvpreset.json"});
    const std::optional<std::string> text = status_text();
    ASSERT_TRUE(text);
    // rfind with position 0 matches only at the start, so this is a prefix test. The system's
    // reason after the colon is left open.
    EXPECT_EQ(text->rfind("could not save `" + (root() / "settings.json").string() + "`: ", 0), 0u) << *text;
    EXPECT_NE(text->find(" \u2014 Saved Lead"), std::string::npos) << *text;
    EXPECT_EQ(status_kind(), StatusKind::Alert);
}

TEST_F(RigActions, ANameStoredInOtherCaseAsksBeforeReplacing) {
    edit();
    apply({a::SaveRigAs{"Lead"}});
    const std::string before = read_file(presets_dir() / "Lead.tvpreset.json");
    // Makes the rig differ from the saved file, so that a replacement shows up as changed file
    // contents.
    edit();

    apply({a::SaveRigAs{"LEAD"}});
    ASSERT_TRUE(app->ui.pending);
    // The question names the rig as it is stored, "Lead", and not as it was typed, "LEAD".
    EXPECT_EQ(std::get<pending::ReplaceRig>(*app->ui.pending).name, "Lead");
    apply({a::Cancel{}});
    EXPECT_FALSE(app->ui.pending);
    EXPECT_EQ(rig_files(), std::vector<std::string>{"Lead.tvpreset.json"});
    EXPECT_EQ(read_file(presets_dir() / "Lead.tvpreset.json"), before);

    // The save raises the question and Confirm answers it within the same batch.
    apply({a::SaveRigAs{"lead"}, a::Confirm{}});
    EXPECT_FALSE(app->ui.pending);
    EXPECT_EQ(rig_files(), std::vector<std::string>{"Lead.tvpreset.json"});
    EXPECT_NE(read_file(presets_dir() / "Lead.tvpreset.json"), before);
    // Replacing keeps the stored spelling although "lead" was typed, so no second file appears
    // where case matters.
    EXPECT_EQ(app->rig.rig_name, "Lead");
}

TEST_F(RigActions, LoadingWithUnsavedEditsOnlyAsksAndConfirmLoadsWithOneUndoEntry) {
    auto& session = run_session();
    edit();
    const RackState edited = app->rig.active;
    // Racks posted up to here do not count; the checks below need those of the load alone.
    session.log->posted_racks.clear();
    const RigListEntry rig = app->rig.rig_list.at(3);

    apply({a::LoadRig{rig}});
    ASSERT_TRUE(app->ui.pending);
    EXPECT_EQ(std::get<pending::LoadRig>(*app->ui.pending).rig, rig);
    EXPECT_EQ(std::get<pending::LoadRig>(*app->ui.pending).label, rig.name);
    // Asking must leave everything alone: the edited rack stays, nothing goes to the session and
    // no last rig is stored.
    EXPECT_EQ(app->rig.active, edited);
    EXPECT_TRUE(session.log->posted_racks.empty());
    EXPECT_EQ(stored_last_rig(), std::nullopt);

    // Gives the load a selection to clear.
    app->ui.selected_module = ModuleKind::Drive;
    apply({a::Confirm{}});
    EXPECT_FALSE(app->ui.pending);
    EXPECT_EQ(app->rig.rig_name, rig.name);
    EXPECT_EQ(app->rig.kind, RigKind::Factory);
    // A single undo entry remains after the load, although edit() had changed the rig before it.
    EXPECT_EQ(app->rig.history.undo_entries().size(), 1u);
    EXPECT_FALSE(app->rig.has_unsaved_edits());
    EXPECT_EQ(app->ui.selected_module, std::nullopt);
    EXPECT_EQ(session.log->posted_racks.size(), 1u);
    EXPECT_EQ(status_text(), "Loaded " + rig.name);
    EXPECT_EQ(stored_last_rig(), (StoredVoice{rig.name, "factory"}));

    // Without edits a load happens at once; a vanished user rig changes nothing.
    apply({a::LoadRig{RigListEntry{"Gone", rig_bank_user}}});
    // The load above left no unsaved edits, so there is no question, and the missing rig leaves
    // the current one in place.
    EXPECT_FALSE(app->ui.pending);
    EXPECT_EQ(app->rig.rig_name, rig.name);
    EXPECT_NE(status_text(), "Loaded Gone");
}

TEST_F(RigActions, QuitOnAnEditedFactoryRigOpensTheSavePanelAndTheNextGoodSaveCloses) {
    apply({a::Quit{}});
    EXPECT_TRUE(app->quit_confirmed) << "nothing to lose closes at once";
    // Quitting only raises this flag; it is lowered by hand so the next quit can be observed.
    app->quit_confirmed = false;

    edit();
    apply({a::Quit{}});
    EXPECT_FALSE(app->quit_confirmed);
    ASSERT_TRUE(app->ui.pending);
    // The factory rig cannot be saved in place, so confirming leads to the save panel instead of a
    // save.
    EXPECT_FALSE(std::get<pending::QuitUnsaved>(*app->ui.pending).can_save);

    apply({a::Confirm{}});
    EXPECT_FALSE(app->ui.pending);
    EXPECT_TRUE(app->ui.save_panel_open);
    EXPECT_TRUE(app->ui.focus_rig_name);
    // Remembers that a quit is waiting for a save. The blank name below saves nothing and leaves
    // it waiting; "Keeper" saves, raises quit_confirmed and clears this flag.
    EXPECT_TRUE(app->quit_after_save);
    EXPECT_EQ(status_text(), "Name this voice in your bank, then quit");
    EXPECT_FALSE(app->quit_confirmed);

    apply({a::SaveRigAs{" "}});
    EXPECT_FALSE(app->quit_confirmed);
    apply({a::SaveRigAs{"Keeper"}});
    EXPECT_TRUE(app->quit_confirmed);
    EXPECT_FALSE(app->quit_after_save);
}

TEST_F(RigActions, QuitOnAnEditedUserRigSavesItOnConfirmOrClosesOnDiscard) {
    edit();
    apply({a::SaveRigAs{"Mine"}});
    edit();
    // Returns false when it has to ask first; the answer then arrives through quit_confirmed.
    EXPECT_FALSE(request_quit(*app));
    ASSERT_TRUE(app->ui.pending);
    EXPECT_TRUE(std::get<pending::QuitUnsaved>(*app->ui.pending).can_save);
    const RackState edited = app->rig.active;

    apply({a::Confirm{}});
    EXPECT_TRUE(app->quit_confirmed);
    EXPECT_EQ(read_rig_file(presets_dir() / "Mine.tvpreset.json").has_value(), true);
    // The clean copy has caught up with the edited rack, so the confirm saved the edits before
    // closing.
    EXPECT_EQ(app->rig.clean_copy, edited);

    app->quit_confirmed = false;
    edit();
    apply({a::Quit{}, a::QuitDiscarding{}});
    EXPECT_FALSE(app->ui.pending);
    EXPECT_TRUE(app->quit_confirmed);
}

TEST_F(RigActions, DeletingTheCurrentRigMakesItUnsavedAndSaveRigDoesNothing) {
    edit();
    apply({a::SaveRigAs{"Lead"}});
    ASSERT_EQ(stored_last_rig(), (StoredVoice{"Lead", "user"}));

    apply({a::RequestDeleteRig{"Lead"}});
    ASSERT_TRUE(app->ui.pending);
    // The request only asks; the file goes when Confirm arrives.
    EXPECT_TRUE(std::filesystem::exists(presets_dir() / "Lead.tvpreset.json"));
    apply({a::Confirm{}});
    EXPECT_FALSE(std::filesystem::exists(presets_dir() / "Lead.tvpreset.json"));
    EXPECT_EQ(status_text(), "Deleted Lead");
    EXPECT_EQ(app->rig.rig_name, "Unsaved rig");
    EXPECT_EQ(app->rig.kind, RigKind::Unsaved);
    // With its file gone the rack has no saved counterpart, so it counts as edited even though
    // nobody touched it.
    EXPECT_TRUE(app->rig.has_unsaved_edits());
    EXPECT_EQ(stored_last_rig(), std::nullopt);
    EXPECT_EQ(std::find(app->rig.rig_list.begin(), app->rig.rig_list.end(), RigListEntry{"Lead", rig_bank_user}),
              app->rig.rig_list.end());

    // An unsaved rig has no name to save under, so this must not bring the deleted file back.
    apply({a::SaveRig{}});
    EXPECT_TRUE(rig_files().empty());
    apply({a::Confirm{}});  // nothing pending: nothing happens
    EXPECT_TRUE(rig_files().empty());
}

TEST_F(RigActions, ImportWithUnsavedEditsAsksBeforeSwitching) {
    edit();
    const RackState edited = app->rig.active;
    const auto file = base() / "Clean Import.tvpreset.json";
    ASSERT_TRUE(export_rig_file(file, "Clean Import", RackState::make_default()).has_value());
    dialogs->import_rig = file;

    apply({a::ImportRig{}});
    EXPECT_EQ(app->rig.active, edited);
    ASSERT_TRUE(app->ui.pending);
    EXPECT_EQ(std::get<pending::LoadRig>(*app->ui.pending).rig, (RigListEntry{"Clean Import", rig_bank_user}));
    // The import has already copied the file into the preset folder; only the switch to it waits
    // for the answer.
    EXPECT_TRUE(std::filesystem::exists(presets_dir() / "Clean Import.tvpreset.json"));
    apply({a::Confirm{}});
    EXPECT_EQ(app->rig.rig_name, "Clean Import");
    EXPECT_EQ(app->rig.kind, RigKind::User);

    // Without edits it switches at once; a broken file is an alert.
    write_file(base() / "broken.tvpreset.json", "{");
    // The file holds a lone opening brace, which is not complete JSON.
    dialogs->import_rig = base() / "broken.tvpreset.json";
    apply({a::ImportRig{}});
    EXPECT_EQ(status_kind(), StatusKind::Alert);
    EXPECT_EQ(status_text()->rfind("Import failed: ", 0), 0u);
    // The failed import leaves the current rig in place.
    EXPECT_EQ(app->rig.rig_name, "Clean Import");
}

TEST_F(RigActions, ExportProposesTheRigNameAndCancelPostsNothing) {
    apply({a::ExportRig{}, a::ExportPlugin{}});
    // No answer is scripted, so both dialogs come back empty as if cancelled. Only the rig export
    // records a name, hence one entry for two actions.
    EXPECT_EQ(dialogs->export_names, std::vector<std::string>{"Crystal Studio Clean"});
    EXPECT_EQ(status_text(), std::nullopt);

    dialogs->export_rig = base() / "out.tvpreset.json";
    apply({a::ExportRig{}});
    EXPECT_EQ(status_text(), "Exported Crystal Studio Clean");
    EXPECT_TRUE(read_rig_file(base() / "out.tvpreset.json").has_value());

    // A plain file stands where the path needs a folder, so the export fails even for root, whom
    // file permissions would not stop.
    write_file(base() / "plain-file", "x");
    dialogs->export_rig = base() / "plain-file" / "out.tvpreset.json";
    apply({a::ExportRig{}});
    EXPECT_EQ(status_kind(), StatusKind::Alert);
    EXPECT_EQ(status_text()->rfind("Export failed: ", 0), 0u);
}

TEST_F(RigActions, AFailingOpenerIsPostedOnALaterFrame) {
    const char* path = std::getenv("PATH");
    const std::string saved_path = path ? path : "";
    const auto bin = base() / "bin";
    std::filesystem::create_directories(bin);
    // Exit code 3 comes back in the expected message. The script names its shell by full path, so
    // it runs although PATH holds nothing but this folder.
    write_file(bin / "xdg-open", "#!/bin/sh\nexit 3\n");
    ::chmod((bin / "xdg-open").c_str(), 0755);
    ::setenv("PATH", bin.c_str(), 1);
    // Takes out errors left by earlier openers, so that the wait below cannot pick up a stale one.
    while (take_opener_error()) {
    }

    apply({a::OpenPresetFolder{}});
    const std::string expected = "Could not open " + presets_dir().string() + ": xdg-open exited with 3";
    // The opener ends in its own time, and its error reaches the status line through sync_session,
    // so every try has to run a frame's sync first.
    EXPECT_TRUE(test::eventually([&] {
        sync_session(*app);
        return status_text() == expected;
    }));
    EXPECT_EQ(status_kind(), StatusKind::Alert);
    // The opener's watcher has ended; joined here, it does not outlive the test.
    EXPECT_TRUE(join_tracked_threads(tv::test::sanitizer_scaled(std::chrono::milliseconds(10000))));
    ::setenv("PATH", saved_path.c_str(), 1);
}

}  // namespace
}  // namespace tv::app
