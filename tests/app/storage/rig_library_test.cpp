/*
 * Checks the rig library against real files under the data root that the fixture supplies. A
 * typical test writes rigs into the presets folder or saves them through the library, then reads
 * back the folder, the parsed document and the posted status text, so the return value, the disk
 * and the user's message must agree. The master level serves as a marker that shows which save a
 * file holds. The last two tests fork: children share the folder with the parent and report
 * through a pipe or an exit code, because a failed expectation in a child would not reach the
 * parent's test result.
 */
#include "app/storage/rig_library.hpp"

#include "app/storage/bank_lock.hpp"
#include "app/storage/preset_json.hpp"
#include "engine/rigs/rig_name.hpp"
#include "../temp_data_home.hpp"
#include "app/storage/file_io.hpp"
#include "tv_test/alloc_counter.hpp"

#include <gtest/gtest.h>

#include <sys/file.h>
#include <sys/stat.h>

#include <chrono>
#include <thread>

namespace tv::app {
namespace {

using engine::PresetSource;
using engine::RackError;
using engine::RackState;

// Keeps posts in the order they arrive. Tests read the last one for the latest message, and
// compare the count where an operation must post exactly once or stay silent.
struct RecordingSink : StatusSink {
    struct Post {
        StatusKind kind;
        std::string text;
    };
    std::vector<Post> posts;
    void post(StatusKind kind, std::string text) override { posts.push_back({kind, std::move(text)}); }
};

class RigLibrary : public test::TempDataHome {
protected:
    std::filesystem::path presets() const { return root() / "presets"; }

    // Only the master level departs from the default rack, so a value such as -7 found in a file
    // later identifies the save that wrote it.
    static RackState rack_with_level(float level_db) {
        RackState rack = RackState::make_default();
        rack.master.level_db = level_db;
        return rack;
    }

    // A rig file written as the library writes it, under a file name of our choosing.
    void put_rig(std::string_view file_name, std::string_view document_name, float level_db = -3.0f) const {
        // The file stem and the name inside the document are separate arguments because the
        // library reads them separately: a listing shows the stem, while an import prefers the
        // name in the document.
        write_file(presets() / std::string(file_name),
                   write_rig_text(engine::document_from_rack(std::string(document_name), rack_with_level(level_db))));
    }

    // Keeps the listing's order, so comparing the result with a vector checks the sorting as well
    // as the contents.
    static std::vector<std::string> names(const RigListing& listing) {
        std::vector<std::string> out;
        for (const auto& entry : listing) out.push_back(entry.name);
        return out;
    }

    // Takes the exact stem as stored on disk, without normalising or matching case. A file that
    // cannot be read records a failure and yields 0.0 instead of dereferencing an empty result; a
    // fatal assertion is not possible here because the function returns a value.
    float stored_level(std::string_view file_stem) const {
        auto document = read_rig_file(presets() / (std::string(file_stem) + ".tvpreset.json"));
        EXPECT_TRUE(document.has_value());
        return document ? document->master.level_db : 0.0f;
    }
};

TEST_F(RigLibrary, ListingFiltersAndOrder) {
    // Five of these ten are listed. The suffix must match in lower case and end the name, which
    // drops the .bak, upper-case, .txt and transient files, and the stem must be valid UTF-8,
    // which drops the one with byte 0xFF. A bare suffix counts as a rig with an empty name. The
    // literal for "Écho" is split because the c after \x89 would otherwise be read as another hex
    // digit.
    for (const char* file : {"b.tvpreset.json", "A.tvpreset.json", "a.tvpreset.json", "Lead.tvpreset.json.bak",
                             "Caps.TVPRESET.JSON", ".tvpreset.json", "notes.txt", "bad\xFF.tvpreset.json",
                             "\xC3\x89" "cho.tvpreset.json", "Zed.tvpreset.writing.12.1"}) {
        write_file(presets() / file, "{}");
    }
    std::filesystem::create_directories(presets() / "folder.tvpreset.json");  // taken whatever its type

    auto listing = list_preset_dir(presets());
    ASSERT_TRUE(listing.has_value());
    EXPECT_EQ(names(*listing), (std::vector<std::string>{"", "A", "a", "b", "folder", "\xC3\x89" "cho"}));
    EXPECT_EQ((*listing)[1].path, presets() / "A.tvpreset.json");

    // The two listing calls treat a missing folder differently: the one that takes a path returns
    // an Io error with the action "list", while the other gives an empty listing, so its callers
    // cannot tell a missing folder from an empty one.
    auto missing = list_preset_dir(base() / "nowhere");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(std::get<RackError::Io>(missing.error().value).action, "list");
    std::filesystem::remove_all(presets());
    EXPECT_TRUE(list_preset_dir_or_empty().empty());
}

TEST(RigNameOrder, LowerCaseFormsFirstThenTheNamesThemselves) {
    std::vector<RigListEntry> entries{{"Banana", rig_bank_user}, {"zed", rig_bank_user}, {"apple ", rig_bank_user},
                                      {"\xC3\x89" "cho", rig_bank_user}, {"Zed", rig_bank_user}, {"apple", rig_bank_user},
                                      {"\xC3\xA9" "cho", rig_bank_user}};
    // The input puts "zed" before "Zed" and "apple " before "apple". A stable sort keeps ties in
    // input order, so a comparison that called these pairs equal would leave them the wrong way
    // round and fail the test.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const RigListEntry& a, const RigListEntry& b) { return rig_name_order(a, b); });
    std::vector<std::string> sorted;
    for (const RigListEntry& e : entries) sorted.push_back(e.name);
    // "É" lower-cases to "é" (full Unicode), so the two accented names tie and their own
    // bytes decide; a prefix sorts first.
    EXPECT_EQ(sorted, (std::vector<std::string>{"apple", "apple ", "Banana", "Zed", "zed", "\xC3\x89" "cho",
                                                "\xC3\xA9" "cho"}));
    // A name must not sort before itself, since the standard sort algorithms require a strict
    // ordering.
    EXPECT_FALSE(rig_name_order("same", "same"));
}

TEST_F(RigLibrary, SaveReadAndCaseInsensitiveNames) {
    RecordingSink status;
    // The first save fixes the spelling. Later saves whose names differ only by case return that
    // spelling, replace the contents of the same file and say so in the status text.
    auto saved = save_user_rig("my rig", rack_with_level(-1.0f), status);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, "my rig");
    ASSERT_EQ(status.posts.size(), 1u);
    EXPECT_EQ(status.posts[0].kind, StatusKind::Notice);
    EXPECT_EQ(status.posts[0].text, "Saved my rig");

    // Differs only in case: the stored file and its name are kept.
    saved = save_user_rig("My Rig", rack_with_level(-7.0f), status);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, "my rig");
    EXPECT_EQ(status.posts.back().text, "Saved over my rig: names that differ only by case are one voice");
    EXPECT_EQ(entries(presets()), std::vector<std::string>{"my rig.tvpreset.json"});
    EXPECT_FLOAT_EQ(stored_level("my rig"), -7.0f);
    // The name inside the document must keep the first spelling too, or the file name and its
    // contents would disagree after the second save.
    auto document = read_rig_file(presets() / "my rig.tvpreset.json");
    ASSERT_TRUE(document.has_value());
    EXPECT_EQ(document->name, "my rig");

    auto match = find_user_rig_for_name("MY RIG");
    ASSERT_TRUE(match.has_value());
    EXPECT_EQ(match->name, "my rig");
    // The lookup ignores case but compares whole names, so a stored "my rig" is no match for "my
    // rig 2".
    EXPECT_FALSE(find_user_rig_for_name("my rig 2").has_value());

    // The lock file lies beside the rig folder and no transient is left behind.
    EXPECT_EQ(entries(root()), (std::vector<std::string>{".bank.lock", "presets"}));
}

// The caller must go on with the returned name, not the one it passed in: "Riff/Solo" is stored as
// "Riff-Solo", and the status explains the change with the text from preset_name_problem. The path
// helper applies the same rules, so "  a:b " loses its outer spaces and its colon becomes a dash.
TEST_F(RigLibrary, SaveNormalisesTheName) {
    RecordingSink status;
    auto saved = save_user_rig("Riff/Solo", RackState::make_default(), status);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(*saved, "Riff-Solo");
    EXPECT_TRUE(std::filesystem::exists(presets() / "Riff-Solo.tvpreset.json"));
    EXPECT_EQ(status.posts.back().text, "Saved, " + *engine::preset_name_problem("Riff/Solo"));
    EXPECT_EQ(rig_file_path("  a:b ").filename().native(), "a-b.tvpreset.json");
    EXPECT_EQ(rig_file_path(".hidden").filename().native(), "-hidden.tvpreset.json");  // no hidden rig files
}

TEST_F(RigLibrary, SavesLongNonLatinNames) {
    // 76 CJK letters, 57 four-byte letters: too long for a file name when whole.
    std::string han, wide;
    for (int i = 0; i < 76; ++i) han += "音";
    for (int i = 0; i < 57; ++i) wide += "\U00020000";
    // Both names take 228 bytes in UTF-8, 76 letters of 3 bytes and 57 of 4, so a limit that
    // counted letters would treat them differently. The second name starts with a higher lead byte
    // than the first and sorts after it, which is why the last listing entry is the rig just saved
    // in both rounds.
    for (const std::string& name : {han, wide}) {
        RecordingSink status;
        auto saved = save_user_rig(name, RackState::make_default(), status);
        ASSERT_TRUE(saved.has_value()) << engine::rack_error_message(saved.error());
        EXPECT_EQ(*saved, engine::normalize_preset_name(name));
        EXPECT_EQ(status.posts.back().text, "Saved, " + *engine::preset_name_problem(name));
        EXPECT_EQ(stored_level(*saved), RackState::make_default().master.level_db);
        EXPECT_EQ(names(list_preset_dir_or_empty()).back(), *saved);
    }
    EXPECT_EQ(entries(presets()).size(), 2u) << "no transient is left behind";
}

// A rig file larger than any real one is refused unread; the rest of the library
// is untouched.
TEST_F(RigLibrary, OversizedRigFileIsRefusedBeforeParsing) {
    const std::string rig = write_rig_text(engine::document_from_rack("Huge", rack_with_level(-2.0f)));
    // Trailing spaces are legal after a JSON document, so the padded files stay valid and differ
    // from a normal rig in size alone. Huge is one byte over the limit and Roomy exactly at it,
    // which pins the limit as inclusive.
    const auto padded = [&](std::size_t size) { return rig + std::string(size - rig.size(), ' '); };
    write_file(presets() / "Huge.tvpreset.json", padded(max_document_file_bytes + 1));
    write_file(presets() / "Roomy.tvpreset.json", padded(max_document_file_bytes));
    put_rig("Small.tvpreset.json", "Small");

    EXPECT_EQ(names(list_preset_dir_or_empty()), (std::vector<std::string>{"Huge", "Roomy", "Small"}));
    RecordingSink status;
    std::size_t allocated = 0;
    {
        // Counts the bytes allocated while it is in scope, so the total is copied out before the
        // block ends. Staying below 1 MiB (1 << 20 bytes) shows that the file of more than 4 MiB
        // was not loaded into memory before it was refused.
        tv::test::AllocationCounter counter;
        EXPECT_FALSE(load_library_rig("Huge", PresetSource::User, status).has_value());
        allocated = counter.bytes();
    }
    EXPECT_LT(allocated, std::size_t{1} << 20);
    ASSERT_EQ(status.posts.size(), 1u);
    EXPECT_EQ(status.posts[0].text, "Could not open Huge: `" + (presets() / "Huge.tvpreset.json").string() +
                                        "` is larger than 4 MiB, the most a rig or settings file may hold");
    EXPECT_TRUE(load_library_rig("Roomy", PresetSource::User, status).has_value());
    EXPECT_TRUE(load_library_rig("Small", PresetSource::User, status).has_value());
    // Still one post, the refusal of Huge: a successful load says nothing.
    EXPECT_EQ(status.posts.size(), 1u);
    EXPECT_FALSE(import_rig_file(presets() / "Huge.tvpreset.json").has_value());
}

// A FIFO or a folder named like a rig is refused at once: opening a FIFO for reading
// would otherwise wait for a writer that never comes.
TEST_F(RigLibrary, ARigNameThatIsNoRegularFileIsRefusedWithoutWaiting) {
    std::filesystem::create_directories(presets());
    ASSERT_EQ(::mkfifo((presets() / "Pipe.tvpreset.json").c_str(), 0600), 0);
    std::filesystem::create_directory(presets() / "Folder.tvpreset.json");
    for (const char* name : {"Pipe", "Folder"}) {
        SCOPED_TRACE(name);
        RecordingSink status;
        EXPECT_FALSE(load_library_rig(name, PresetSource::User, status).has_value());
        ASSERT_EQ(status.posts.size(), 1u);
        // A reverse search that starts at position 0 can match only there, so this tests for a
        // prefix. The reason after the colon is left open because it may differ between a FIFO and
        // a folder.
        EXPECT_EQ(status.posts[0].text.rfind(std::string("Could not open ") + name + ": ", 0), 0u) << status.posts[0].text;
    }
}

TEST_F(RigLibrary, SaveFailureIsReported) {
    // A regular file stands where the data root should be, so creating folders beneath it fails
    // with ENOTDIR, which is error 20 on Linux. The error therefore carries the action "create",
    // not one from writing the rig itself.
    write_file(base() / "blocker", "x");
    ::setenv("TESSARVOLIND_DATA_HOME", (base() / "blocker").c_str(), 1);
    RecordingSink status;
    auto saved = save_user_rig("Lead", RackState::make_default(), status);
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(std::get<RackError::Io>(saved.error().value).action, "create");
    ASSERT_EQ(status.posts.size(), 1u);
    EXPECT_EQ(status.posts[0].kind, StatusKind::Warning);
    EXPECT_EQ(status.posts[0].text, "Could not save Lead: Not a directory (os error 20)");
}

TEST_F(RigLibrary, LoadUserFactoryAndMissing) {
    put_rig("Crunch.tvpreset.json", "Crunch", -4.5f);
    write_file(presets() / "Broken.tvpreset.json", "{ not json");
    RecordingSink status;

    auto loaded = load_library_rig("Crunch", PresetSource::User, status);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->name, "Crunch");
    EXPECT_FLOAT_EQ(loaded->rack.master.level_db, -4.5f);
    EXPECT_TRUE(status.posts.empty());

    // Unlike saving, loading does not fold case: "crunch" is reported as gone although "Crunch" is
    // there. Callers have to pass the name as the listing gives it.
    EXPECT_FALSE(load_library_rig("crunch", PresetSource::User, status).has_value()) << "user lookups are exact";
    EXPECT_EQ(status.posts.back().text, "The file for crunch is no longer in the folder");
    EXPECT_EQ(status.posts.back().kind, StatusKind::Warning);

    // An unparsable file is listed but fails when it is loaded.
    EXPECT_EQ(names(list_preset_dir_or_empty()), (std::vector<std::string>{"Broken", "Crunch"}));
    EXPECT_FALSE(load_library_rig("Broken", PresetSource::User, status).has_value());
    EXPECT_EQ(status.posts.back().text.rfind("Could not open Broken: ", 0), 0u) << status.posts.back().text;

    const auto factory_name = std::string(engine::factory_rig_names()[0]);
    loaded = load_library_rig(factory_name, PresetSource::Factory, status);
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(loaded->rack, *engine::factory_preset_by_name(factory_name));
    // The source picks one bank and there is no fallback: Crunch exists among the user's rigs, yet
    // asking the factory bank for it fails.
    EXPECT_FALSE(load_library_rig("Crunch", PresetSource::Factory, status).has_value());
    EXPECT_EQ(status.posts.back().text, "No factory voice named Crunch");
}

TEST_F(RigLibrary, Delete) {
    put_rig("Lead.tvpreset.json", "Lead");
    RecordingSink status;
    // Deleting needs the exact spelling, so a near match cannot remove a different rig. The miss
    // is posted as an Alert, and the file must survive it for the next delete to succeed.
    EXPECT_FALSE(delete_user_rig("lead", status));
    EXPECT_EQ(status.posts.back().kind, StatusKind::Alert);
    EXPECT_EQ(status.posts.back().text, "No voice of yours named lead");

    EXPECT_TRUE(delete_user_rig("Lead", status));
    EXPECT_EQ(status.posts.back().kind, StatusKind::Notice);
    EXPECT_EQ(status.posts.back().text, "Deleted Lead");
    EXPECT_TRUE(entries(presets()).empty());

    auto failed = delete_rig_file(presets() / "Lead.tvpreset.json");
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(std::get<RackError::Io>(failed.error().value).action, "delete");
}

// The trimmed name in the document wins. When it is empty, the file name is used without
// .tvpreset.json or .json; another extension stays, so "Odd.preset" keeps its full name. The
// result is then normalised as for a save, which turns "Riff/Solo" into "Riff-Solo".
TEST_F(RigLibrary, ImportNaming) {
    struct Case {
        std::string file_name;
        std::string document_name;
        std::string saved_as;
    };
    const Case cases[] = {
        {"Heavy.json", "", "Heavy"},
        {"Clean.json", "  Clean  ", "Clean"},
        {"Thick.tvpreset.json", "", "Thick"},
        {"Odd.preset", "", "Odd.preset"},
        {"Named.json", "Stage Lead", "Stage Lead"},
        {"Slash.json", "Riff/Solo", "Riff-Solo"},
    };
    const auto outside = base() / "downloads";
    for (const auto& c : cases) {
        write_file(outside / c.file_name,
                   write_rig_text(engine::document_from_rack(c.document_name, rack_with_level(-2.0f))));
        auto imported = import_rig_file(outside / c.file_name);
        ASSERT_TRUE(imported.has_value()) << c.file_name << ": " << imported.error().fmt();
        EXPECT_EQ(imported->name, c.saved_as) << c.file_name;
        EXPECT_FLOAT_EQ(imported->rack.master.level_db, -2.0f);
        EXPECT_TRUE(std::filesystem::exists(presets() / (c.saved_as + ".tvpreset.json"))) << c.saved_as;
    }
    // Importing over an existing rig of another case keeps the stored name.
    write_file(outside / "x.json", write_rig_text(engine::document_from_rack("HEAVY", rack_with_level(-9.0f))));
    auto imported = import_rig_file(outside / "x.json");
    ASSERT_TRUE(imported.has_value());
    EXPECT_EQ(imported->name, "Heavy");
    EXPECT_FLOAT_EQ(stored_level("Heavy"), -9.0f);

    // Well-formed JSON that is not a rig also counts as InvalidJson, whereas a file that cannot be
    // opened gives an Io error with the action "read".
    write_file(outside / "bad.json", "[]");
    auto bad = import_rig_file(outside / "bad.json");
    ASSERT_FALSE(bad.has_value());
    EXPECT_TRUE(std::holds_alternative<RackError::InvalidJson>(bad.error().value));
    auto missing = import_rig_file(outside / "none.json");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(std::get<RackError::Io>(missing.error().value).action, "read");
}

TEST_F(RigLibrary, ExportNaming) {
    const auto destination = base() / "exports" / "mine.tvpreset.json";
    struct Case {
        std::string name;
        std::string stored;
    };
    // An exported name is trimmed, and a blank one becomes "Custom Rig", but "a/b" keeps its
    // slash: the destination path comes from the caller, so the name never has to serve as a file
    // name. Each round also overwrites the file of the round before.
    const Case cases[] = {{"", "Custom Rig"}, {"   ", "Custom Rig"}, {" Blues Box ", "Blues Box"}, {"a/b", "a/b"}};
    for (const auto& c : cases) {
        auto written = export_rig_file(destination, c.name, rack_with_level(-5.0f));
        ASSERT_TRUE(written.has_value()) << written.error().fmt();
        EXPECT_EQ(*written, destination);
        auto document = read_rig_file(destination);
        ASSERT_TRUE(document.has_value());
        EXPECT_EQ(document->name, c.stored);
        EXPECT_FLOAT_EQ(document->master.level_db, -5.0f);
    }
    EXPECT_TRUE(std::filesystem::is_directory(presets()));
    EXPECT_TRUE(entries(presets()).empty()) << "exporting writes nothing into the library";
    // Saving leaves this file behind, so its absence shows that an export does not take the bank
    // lock.
    EXPECT_FALSE(std::filesystem::exists(root() / ".bank.lock"));
}

// A save waits while another process holds the bank lock.
TEST_F(RigLibrary, SaveWaitsForTheBankLock) {
    std::filesystem::create_directories(root());
    int to_parent[2], to_child[2];
    ASSERT_EQ(::pipe(to_parent), 0);
    ASSERT_EQ(::pipe(to_child), 0);
    // The child takes the lock and reports over one pipe, then waits on the other. Forking before
    // the saver thread starts means that the child copies a process without that thread.
    const pid_t holder = ::fork();
    if (holder == 0) {
        auto lock = BankLock::acquire();
        char byte = lock.has_value() ? 'L' : 'E';
        (void)!::write(to_parent[1], &byte, 1);
        (void)!::read(to_child[0], &byte, 1);  // hold until the parent says so
        ::_exit(0);
    }
    char byte = 0;
    // Blocks until the child has reported, so the saver cannot start before the lock is held. The
    // byte is L when the lock was taken and E when it was not.
    ASSERT_EQ(::read(to_parent[0], &byte, 1), 1);
    ASSERT_EQ(byte, 'L');

    std::thread saver([] {
        RecordingSink status;
        (void)save_user_rig("Waiting Rig", RackState::make_default(), status);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(presets() / "Waiting Rig.tvpreset.json")) << "saved while locked";

    byte = 'R';
    // The child must be released before the join: the saver waits for the lock, and the child
    // waits for this byte, so joining first would hang.
    ASSERT_EQ(::write(to_child[1], &byte, 1), 1);
    ::waitpid(holder, nullptr, 0);
    saver.join();
    EXPECT_TRUE(std::filesystem::exists(presets() / "Waiting Rig.tvpreset.json"));
    for (const int fd : {to_parent[0], to_parent[1], to_child[0], to_child[1]}) ::close(fd);
}

// Two processes saving at the same moment: every distinct rig survives, and names that
// differ only in case always end in one file.
TEST_F(RigLibrary, ConcurrentSavesFromTwoProcesses) {
    constexpr int rounds = 40;
    // The return value becomes the child's exit code and tells which write failed: 1 for the rig
    // only this process saves, 2 for the one both save under different case.
    auto saver = [&](bool upper) {
        for (int i = 0; i < rounds; ++i) {
            const std::string own = std::string(upper ? "Upper " : "lower ") + std::to_string(i);
            const std::string shared = std::string(upper ? "SHARED " : "shared ") + std::to_string(i);
            if (!write_preset_to_library(own, RackState::make_default()).has_value()) return 1;
            if (!write_preset_to_library(shared, RackState::make_default()).has_value()) return 2;
        }
        return 0;
    };
    const pid_t a = ::fork();
    // Leaves without running destructors or the rest of the test, so the child cannot tear down
    // state that the parent still uses.
    if (a == 0) ::_exit(saver(true));
    const pid_t b = ::fork();
    if (b == 0) ::_exit(saver(false));
    for (const pid_t pid : {a, b}) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    const RigListing listing = list_preset_dir_or_empty();
    // With 40 rounds that is 40 "Upper", 40 "lower" and 40 shared rigs, 120 in all. Which spelling
    // of a shared name survives depends on who saved first, so the loop below accepts either but
    // wants exactly one.
    EXPECT_EQ(listing.size(), static_cast<std::size_t>(3 * rounds));
    for (int i = 0; i < rounds; ++i) {
        const auto n = std::to_string(i);
        int shared_files = 0, own_files = 0;
        for (const auto& entry : listing) {
            if (entry.name == "SHARED " + n || entry.name == "shared " + n) ++shared_files;
            if (entry.name == "Upper " + n || entry.name == "lower " + n) ++own_files;
        }
        EXPECT_EQ(shared_files, 1) << n;
        EXPECT_EQ(own_files, 2) << n;
    }
    // Every file must parse, which would fail if one process had left a half-written rig under a
    // final name.
    for (const auto& entry : listing) EXPECT_TRUE(read_rig_file(entry.path).has_value()) << entry.name;
}

}  // namespace
}  // namespace tv::app
