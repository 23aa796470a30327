/*
 * Checks how a rig session starts, tells an edited rack from an untouched one, resets, and reloads
 * the last used rig from a name and a bank. User rigs are real files here: tests write them with
 * save_user_rig_file, then overwrite or delete them behind the session. A session reads the rig
 * folder when it is built and again in refresh_rig_list, so a file must be saved before one of
 * these to be found. Failures to open a rig are posted to the recording sink, which tests read to
 * tell a reported failure from a silent one.
 */
#include "app/state/rig_session.hpp"

#include "app/storage/rig_library.hpp"
#include "engine/rigs/factory_rigs.hpp"
#include "../recording_sink.hpp"
#include "../temp_data_home.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tv::app {
namespace {

using engine::ModuleKind;
using engine::RackState;

class RigSessionTest : public test::TempDataHome {
protected:
    // The master level works as a fingerprint: each saved rig gets a level of its own, so level_db
    // alone tells which file was loaded.
    static RackState rack_with_level(float level_db) {
        RackState rack = RackState::make_default();
        rack.master.level_db = level_db;
        return rack;
    }

    // A failed ASSERT_TRUE returns from this helper only, and the calling test then runs on
    // without its file.
    void save_user_rig_file(std::string_view name, float level_db) {
        auto saved = write_preset_to_library(name, rack_with_level(level_db));
        ASSERT_TRUE(saved.has_value()) << saved.error().fmt();
    }

    test::RecordingSink status;
};

TEST_F(RigSessionTest, NewSessionHoldsTheDefaultRigAndTheRigList) {
    // Saved in the order Zulu, alpha so that the list checks prove a sort that ignores case: by
    // bytes, Z (0x5A) would come before a (0x61).
    save_user_rig_file("Zulu", -4.0f);
    save_user_rig_file("alpha", -5.0f);
    RigSession session(presets_dir_text());
    const RackState defaults = RackState::make_default();
    EXPECT_EQ(session.active, defaults);
    EXPECT_EQ(session.other_slot, defaults);
    EXPECT_EQ(session.clean_copy, defaults);
    EXPECT_EQ(session.history.undo_entries(), std::vector<RackState>{defaults});
    EXPECT_EQ(session.rig_name, "Crystal Studio Clean");
    EXPECT_EQ(session.kind, RigKind::Factory);
    EXPECT_FALSE(session.slot_b_active);
    EXPECT_EQ(session.rig_folder_text, presets_dir_text());

    // Stops the test on a wrong size, because the fixed indexes below would read past the end of a
    // shorter list.
    ASSERT_EQ(session.rig_list.size(), engine::factory_rig_count + 2);
    EXPECT_EQ(session.rig_list.front(), (RigListEntry{"Crystal Studio Clean", rig_bank_factory}));
    const auto factory_names = engine::factory_rig_names();
    for (std::size_t i = 0; i < engine::factory_rig_count; ++i) {
        EXPECT_EQ(session.rig_list[i], (RigListEntry{std::string(factory_names[i]), rig_bank_factory}));
    }
    // User rigs follow the factory rigs, so index 36 is the first of them only while
    // factory_rig_count is 36. Another factory rig shifts these indexes and the sizes 38 and 39
    // below.
    EXPECT_EQ(session.rig_list[36], (RigListEntry{"alpha", rig_bank_user}));
    EXPECT_EQ(session.rig_list[37], (RigListEntry{"Zulu", rig_bank_user}));

    // A file saved after construction leaves the list at 38 entries until refresh_rig_list reads
    // the folder again. Mid then lands at index 37, between alpha and Zulu.
    save_user_rig_file("Mid", -6.0f);
    EXPECT_EQ(session.rig_list.size(), 38u);
    session.refresh_rig_list();
    ASSERT_EQ(session.rig_list.size(), 39u);
    EXPECT_EQ(session.rig_list[37], (RigListEntry{"Mid", rig_bank_user}));

    // A plain file now takes the place of the folder, so there is nothing to list. The refresh
    // must drop the old user entries and keep the factory rigs.
    std::filesystem::remove_all(root() / "presets");
    std::filesystem::create_directories(root());
    write_file(root() / "presets", "not a folder");
    session.refresh_rig_list();
    EXPECT_EQ(session.rig_list.size(), engine::factory_rig_count);
}

TEST_F(RigSessionTest, UnsavedEditsAreMeasuredAgainstTheCleanCopy) {
    RigSession session(presets_dir_text());
    EXPECT_FALSE(session.has_unsaved_edits());
    const float original = session.active.module(ModuleKind::Amp).values[1];
    session.active.module(ModuleKind::Amp).values[1] = original + 1.0f;
    EXPECT_TRUE(session.has_unsaved_edits());
    // Putting the exact value back clears the unsaved state, because it comes from comparing racks
    // and not from a flag raised by the first edit.
    session.active.module(ModuleKind::Amp).values[1] = original;
    EXPECT_FALSE(session.has_unsaved_edits());

    session.other_slot.master.level_db = -9.0f;  // the other A/B slot is not compared
    EXPECT_FALSE(session.has_unsaved_edits());

    session.active.master.guard.mode = fx::PeakGuardMode::TruePeak;
    EXPECT_TRUE(session.has_unsaved_edits());
    session.active = session.clean_copy;
    session.active.master.tempo_bpm = std::numeric_limits<float>::quiet_NaN();
    session.clean_copy.master.tempo_bpm = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(session.has_unsaved_edits());  // a NaN on either side is a difference
    session.active = session.clean_copy = RackState::make_default();
    // Negative zero equals the default level of zero as a number although its bits differ, so a
    // bytewise comparison of racks would fail here.
    session.active.master.level_db = -0.0f;
    EXPECT_FALSE(session.has_unsaved_edits());

    session.active.chain.len = 30;
    session.clean_copy.chain.len = 25;
    // Filling both arrays alike leaves the length as the only thing that could differ.
    session.active.chain.kinds.fill(ModuleKind::Gate);
    session.clean_copy.chain.kinds.fill(ModuleKind::Gate);
    EXPECT_FALSE(session.has_unsaved_edits());  // both lengths read as 21

    // The racks are made equal first, so the unsaved state below comes from mark_unsaved and not
    // from a leftover edit.
    session.active = session.clean_copy;
    session.mark_unsaved();
    EXPECT_EQ(session.rig_name, "Unsaved rig");
    EXPECT_EQ(session.kind, RigKind::Unsaved);
    EXPECT_TRUE(session.has_unsaved_edits());
}

TEST_F(RigSessionTest, ResetReplacesEveryRackAndStartsAFreshHistory) {
    RigSession session(presets_dir_text());
    // Slot B, an edited level and a second history entry give the reset something to replace. On a
    // fresh session several of the checks below would pass without it.
    session.slot_b_active = true;
    session.active.master.level_db = -2.0f;
    session.history.push(session.active, EditKey::master());
    const RackState loaded = rack_with_level(-7.0f);
    session.reset_to(loaded, "Loaded", RigKind::User);
    EXPECT_EQ(session.active, loaded);
    EXPECT_EQ(session.other_slot, loaded);
    EXPECT_EQ(session.clean_copy, loaded);
    EXPECT_FALSE(session.slot_b_active);
    // The loaded rack is the only entry, so undo cannot lead back into the rig that was open
    // before.
    EXPECT_EQ(session.history.undo_entries(), std::vector<RackState>{loaded});
    EXPECT_EQ(session.history.undo(), std::nullopt);
    EXPECT_EQ(session.rig_name, "Loaded");
    EXPECT_EQ(session.kind, RigKind::User);
    EXPECT_FALSE(session.has_unsaved_edits());
}

TEST_F(RigSessionTest, RestoreLastRigByNameAndBank) {
    save_user_rig_file("Crystal Studio Clean", -8.0f);  // a user rig named like the first factory rig
    save_user_rig_file("My Lead", -9.0f);
    const RackState factory_clean = *engine::factory_preset_by_name("Crystal Studio Clean");
    const std::string second_factory(engine::factory_rig_names()[1]);

    // The fields name, kind and level_db are compared only where restored is true.
    struct Case {
        const char* what;
        StoredVoice last;
        bool restored;
        std::string name;
        RigKind kind;
        float level_db;
    };
    // Without a bank the user rig wins, and the factory rig is taken only when no user rig has the
    // name. A known bank is binding: "user" with a name that only a factory rig has fails instead
    // of falling back.
    const Case cases[] = {
        {"no bank prefers the user rig", {"Crystal Studio Clean", std::nullopt}, true, "Crystal Studio Clean",
         RigKind::User, -8.0f},
        {"factory bank", {"Crystal Studio Clean", "factory"}, true, "Crystal Studio Clean", RigKind::Factory,
         factory_clean.master.level_db},
        {"user bank", {"My Lead", "user"}, true, "My Lead", RigKind::User, -9.0f},
        {"unknown bank counts as none", {"My Lead", "cloud"}, true, "My Lead", RigKind::User, -9.0f},
        {"no bank, factory only", {second_factory, std::nullopt}, true, second_factory, RigKind::Factory,
         engine::factory_preset_by_name(second_factory)->master.level_db},
        {"names match byte for byte", {"my lead", "user"}, false, "", RigKind::Factory, 0.0f},
        {"user bank for a factory name", {second_factory, "user"}, false, "", RigKind::Factory, 0.0f},
        {"unknown name", {"Nothing Like It", std::nullopt}, false, "", RigKind::Factory, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a new session, so a rig loaded by one case cannot pass for the result of
        // the next.
        RigSession session(presets_dir_text());
        EXPECT_EQ(session.restore_last_rig(c.last, status), c.restored);
        if (c.restored) {
            EXPECT_EQ(session.rig_name, c.name);
            EXPECT_EQ(session.kind, c.kind);
            EXPECT_EQ(session.active.master.level_db, c.level_db);
            EXPECT_FALSE(session.has_unsaved_edits());
        } else {
            EXPECT_EQ(session.rig_name, "Crystal Studio Clean");
            EXPECT_EQ(session.active, RackState::make_default());
        }
    }
    // A name that is not in the list fails silently; only a listed rig that cannot be opened is
    // worth a message.
    EXPECT_TRUE(status.posts.empty());
}

TEST_F(RigSessionTest, ADeletedUserRigIsNotRestoredFromTheFactoryBank) {
    save_user_rig_file("Crystal Studio Clean", -8.0f);
    RigSession session(presets_dir_text());
    std::filesystem::remove(rig_file_path("Crystal Studio Clean"));
    // After the refresh no user rig has this name, but a factory rig still does. Loading that one
    // would give a different sound under the chosen name.
    session.refresh_rig_list();
    EXPECT_FALSE(session.restore_last_rig({"Crystal Studio Clean", "user"}, status));
    EXPECT_EQ(session.active, RackState::make_default());
    EXPECT_EQ(session.kind, RigKind::Factory);
}

TEST_F(RigSessionTest, AnUnreadableRigIsReportedByTheLibraryAndNothingChanges) {
    save_user_rig_file("Broken", -8.0f);
    RigSession session(presets_dir_text());
    // Overwritten after the session has listed it, so Broken is still found by name and the
    // failure comes from opening the file.
    write_file(rig_file_path("Broken"), "{ not json");
    EXPECT_FALSE(session.restore_last_rig({"Broken", "user"}, status));
    EXPECT_EQ(session.rig_name, "Crystal Studio Clean");
    EXPECT_EQ(session.active, RackState::make_default());
    ASSERT_EQ(status.posts.size(), 1u);
    EXPECT_EQ(status.posts[0].kind, StatusKind::Warning);
    // Searching backwards from position 0 can match only at the start, so this tests the prefix
    // and leaves the parser's own wording free.
    EXPECT_EQ(status.posts[0].text.rfind("Could not open Broken: ", 0), 0u) << status.posts[0].text;
}

}  // namespace
}  // namespace tv::app
