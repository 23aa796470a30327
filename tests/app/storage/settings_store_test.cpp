/*
 * Exercises the storage of settings and rigs against real files in a temporary data folder:
 * loading, saving, moving an unusable file aside, and replacing a file as a whole. A save goes
 * through a transient file beside the target, so the tests compare complete directory listings,
 * where a transient left behind shows up as an extra name. Failures are provoked with folders,
 * links, size limits and killed child processes, and then both the reported error and the bytes on
 * disk are compared. The SettingsStore tests work through the settings and rig calls, while the
 * ReplaceWrite tests call write_file_replacing directly.
 */
#include "app/storage/settings_store.hpp"

#include "app/storage/file_io.hpp"
#include "app/storage/rig_library.hpp"
#include "app/storage/settings_json.hpp"
#include "common/exclusive_file.hpp"
#include "engine/rigs/rack_state.hpp"
#include "../temp_data_home.hpp"
#include "tv_test/killed_mid_write.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>

#include <chrono>
#include <functional>
#include <thread>

namespace tv::app {
namespace {

using engine::RackError;

class SettingsStore : public test::TempDataHome {
protected:
    std::filesystem::path settings_file() const { return root() / "settings.json"; }
    std::filesystem::path rejected_file() const { return root() / "settings.rejected.json"; }

    // Two samples with different rates differ in nothing else, so comparing a loaded record with
    // sample(44100) or sample(96000) tells which save landed.
    static StoredSettings sample(std::uint32_t rate) {
        StoredSettings s;
        s.audio.output = "hw:CARD=Interface,DEV=0";
        s.audio.sample_rate = rate;
        s.last_preset = StoredVoice{"Lead Tone", std::string("user")};
        s.appearance.accent = "amber";
        return s;
    }

    // Fails the running test when the error holds another alternative, but still returns a static
    // empty Io, so the caller's own comparisons run instead of dereferencing null. The returned
    // reference otherwise points into the given error, which must outlive it.
    static const RackError::Io& io_of(const RackError& error) {
        const auto* io = std::get_if<RackError::Io>(&error.value);
        EXPECT_NE(io, nullptr) << error.fmt();
        static const RackError::Io none{};
        return io ? *io : none;
    }
};

TEST_F(SettingsStore, MissingFileGivesDefaultsAndCreatesNothing) {
    auto loaded = load_settings();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, StoredSettings{});
    // Lists base() rather than root(), so that a folder created by a mere load would be noticed
    // too.
    EXPECT_TRUE(entries(base()).empty());

    // The start-up path adds an optional alert to the settings. A missing file counts as a normal
    // first launch and must not raise one.
    const auto startup = load_settings_for_startup();
    EXPECT_EQ(startup.settings, StoredSettings{});
    EXPECT_FALSE(startup.alert.has_value());
    EXPECT_TRUE(entries(base()).empty());
}

TEST_F(SettingsStore, SaveThenLoadAndNoTransientLeft) {
    ASSERT_TRUE(save_settings(sample(96000)).has_value());
    ASSERT_TRUE(save_settings(sample(44100)).has_value());
    // The whole listing is compared, so a transient from either save would add a name and fail
    // here.
    EXPECT_EQ(entries(root()), std::vector<std::string>{"settings.json"});
    // Comparing the bytes with the serializer's output shows that nothing of the 96000 save is
    // left in the file.
    EXPECT_EQ(read_file(settings_file()), write_settings_text(sample(44100)));
    auto loaded = load_settings();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, sample(44100));
}

// Every kind of load failure is moved aside at start-up and the defaults are used.
// A settings or rig save killed mid-write leaves its transient; the next save of the settings,
// or of any rig, removes it, and only it: a transient whose writer still runs (its pid alive, or
// its lock held as by a writer this process cannot see) and other files stay.
TEST_F(SettingsStore, TheNextSaveRemovesTransientsOfKilledWriters) {
    const std::filesystem::path presets = root() / "presets";
    std::filesystem::create_directories(presets);
    // This child only sleeps, which gives a pid that stays alive for the whole test. It is killed
    // and reaped at the end.
    const pid_t alive = ::fork();
    if (alive == 0) {
        ::pause();
        ::_exit(0);
    }
    // This child exits at once and is then reaped. The wait matters: an unreaped child still
    // occupies its pid, and a check for a running writer would find it alive.
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    // Builds names of the form prefix.pid.serial, the same shape that a real save gives its
    // transient.
    auto name = [](const char* prefix, pid_t pid, int serial) {
        return std::string(prefix) + "." + std::to_string(pid) + "." + std::to_string(serial);
    };
    // Each entry breaks one condition for removal: a different prefix, a live pid, a held lock, or
    // a pid part that is not a number. The order matters, as the entry at index 2 is locked
    // further down.
    const std::vector<std::string> kept_in_root = {
        name("notes.writing", gone, 1),     // another file's
        name("settings.writing", alive, 1),  // its writer runs
        name("settings.writing", gone, 2),   // its lock is held
        "settings.writing.x.1",
    };
    // The last name lacks the .tvpreset part, so it does not belong to a rig. The entry at index 1
    // is the one locked below.
    const std::vector<std::string> kept_in_presets = {
        name("Lead.tvpreset.writing", alive, 3),
        name("Lead.tvpreset.writing", gone, 4),  // its lock is held
        name("Lead.writing", gone, 5),
    };
    for (const auto& n : kept_in_root) write_file(root() / n, "{");
    for (const auto& n : kept_in_presets) write_file(presets / n, "{");
    // An flock lock belongs to the open file description, not to the process. A lock taken through
    // these descriptors therefore also conflicts with a fresh open in this same process, which is
    // how the saves below meet it.
    const int held_settings = ::open((root() / kept_in_root[2]).c_str(), O_RDONLY | O_CLOEXEC);
    const int held_rig = ::open((presets / kept_in_presets[1]).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(held_settings, LOCK_EX), 0);
    ASSERT_EQ(::flock(held_rig, LOCK_EX), 0);

    const engine::RackState rack = engine::RackState::make_default();
    // Both writes must really die part-way, since each has to leave one transient of a dead writer
    // for the later saves to find.
    ASSERT_TRUE(tv::test::killed_mid_write(16, [&] { (void)save_settings(sample(48000)); }));
    ASSERT_TRUE(tv::test::killed_mid_write(16, [&] { (void)write_preset_to_library("Crunch", rack); }));
    // 4 planted files plus 3 make 7: the presets folder, the bank lock and the transient of the
    // killed settings save. There is no settings.json yet, because that save never got as far as
    // its rename.
    EXPECT_EQ(entries(root()).size(), kept_in_root.size() + 3);  // with the presets folder and the bank lock
    // 3 planted files plus the transient of the killed Crunch save make 4.
    EXPECT_EQ(entries(presets).size(), kept_in_presets.size() + 1);

    // In the root folder this save trades the dead transient for settings.json and leaves the four
    // planted names alone.
    ASSERT_TRUE(save_settings(sample(48000)).has_value());
    std::vector<std::string> root_now = kept_in_root;
    root_now.push_back(".bank.lock");
    root_now.push_back("presets");
    root_now.push_back("settings.json");
    std::sort(root_now.begin(), root_now.end());
    EXPECT_EQ(entries(root()), root_now);

    // Saving Clean removes the transient left by Crunch, so the cleaning is not limited to the rig
    // being saved. No Crunch file appears either, as its write never finished.
    ASSERT_TRUE(write_preset_to_library("Clean", rack).has_value());
    std::vector<std::string> presets_now = kept_in_presets;
    presets_now.push_back("Clean.tvpreset.json");
    std::sort(presets_now.begin(), presets_now.end());
    EXPECT_EQ(entries(presets), presets_now);

    ::close(held_settings);
    ::close(held_rig);
    ::kill(alive, SIGKILL);
    ::waitpid(alive, nullptr, 0);
}

TEST_F(SettingsStore, UnusableFileIsMovedAsideWithItsAlert) {
    const std::string valid = write_settings_text(StoredSettings{});
    std::string version2 = valid;
    // 18 is the length of the text "schemaVersion": 1 with its quotes. The text must occur in the
    // serializer's output, because replace throws when find returns npos.
    version2.replace(version2.find("\"schemaVersion\": 1"), 18, "\"schemaVersion\": 2");
    std::string extra_key = valid;
    // A replaced length of 0 makes this an insertion, which puts the unknown key into the same
    // object as sampleRate and leaves the JSON well formed.
    extra_key.replace(extra_key.find("\"sampleRate\""), 0, "\"volume\": 3,\n    ");
    struct Case {
        std::string content;
        std::string alert_prefix;
    };
    // The cases fail for different reasons: no content, an unsupported version, an unknown key and
    // bytes that are not text. The byte 0xFF cannot occur in valid UTF-8, and its alert differs
    // from the one for bad JSON.
    const Case cases[] = {
        {"",
         "Settings unreadable: the file is not valid settings JSON: EOF while parsing a value at line 1 column 0"},
        {version2, "Settings unreadable: settings schema version 2 is not supported (expected 1)"},
        {extra_key, "Settings unreadable: the file is not valid settings JSON: unknown field `volume`"},
        {"{\"schemaVersion\": \"\xFF\"}", "Settings unreadable: stream did not contain valid UTF-8"},
    };
    // The cases share one folder, so from the second on each must also overwrite the rejected file
    // left by the case before it.
    for (const auto& c : cases) {
        write_file(settings_file(), c.content);
        const auto startup = load_settings_for_startup();
        EXPECT_EQ(startup.settings, StoredSettings{});
        ASSERT_TRUE(startup.alert.has_value());
        // rfind with position 0 can match only at the start, so this is a prefix test. Text
        // between the prefix and the ending, such as a position given by the parser, is left open.
        EXPECT_EQ(startup.alert->rfind(c.alert_prefix, 0), 0u) << *startup.alert;
        EXPECT_TRUE(startup.alert->ends_with("; the old file is kept as settings.rejected.json")) << *startup.alert;
        EXPECT_FALSE(std::filesystem::exists(settings_file()));
        // Only the newest rejected file remains.
        EXPECT_EQ(read_file(rejected_file()), c.content);
        EXPECT_EQ(entries(root()), std::vector<std::string>{"settings.rejected.json"});
    }
}

TEST_F(SettingsStore, OversizedFileIsRefusedBeforeParsing) {
    const std::string valid = write_settings_text(StoredSettings{});
    // Trailing spaces keep the JSON valid, so only the size can cause the refusal. The padding
    // brings the total to exactly max_document_file_bytes + 1.
    write_file(settings_file(), valid + std::string(max_document_file_bytes + 1 - valid.size(), ' '));
    const auto startup = load_settings_for_startup();
    EXPECT_EQ(startup.settings, StoredSettings{});
    EXPECT_EQ(startup.alert, "Settings unreadable: `" + settings_file().string() +
                                 "` is larger than 4 MiB, the most a rig or settings file may hold; "
                                 "the old file is kept as settings.rejected.json");
    EXPECT_TRUE(std::filesystem::exists(rejected_file()));

    // At the limit it is still read.
    write_file(settings_file(), valid + std::string(max_document_file_bytes - valid.size(), ' '));
    // One byte less than before, so the total equals the limit. This pins the bound as inclusive
    // and shows that the padding itself is acceptable to the parser.
    EXPECT_TRUE(load_settings().has_value());
}

TEST_F(SettingsStore, EmptyFileAlertReadsInFull) {
    write_file(settings_file(), "");
    // The table of cases checks the two ends of an alert separately; here the full text is
    // compared, including how the reason and the outcome are joined.
    EXPECT_EQ(load_settings_for_startup().alert,
              "Settings unreadable: the file is not valid settings JSON: EOF while parsing a value at line 1 column 0; "
              "the old file is kept as settings.rejected.json");
}

// A folder in place of the file: reading and saving fail cleanly and name the file.
TEST_F(SettingsStore, FolderNamedSettingsJson) {
    // The inner folder lets the last check show that the failed save left the contents alone.
    std::filesystem::create_directories(settings_file() / "inner");

    auto loaded = load_settings();
    ASSERT_FALSE(loaded.has_value());
    // Linux lets a folder be opened for reading and refuses the read itself with error 21, which
    // has to reach the message together with the path.
    EXPECT_EQ(loaded.error().fmt(),
              "could not read `" + settings_file().string() + "`: Is a directory (os error 21)");

    auto saved = save_settings(sample(48000));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(io_of(saved.error()).action, "save");
    // The error names the settings file, not the transient that was being renamed, as that name
    // would mean nothing to the user.
    EXPECT_EQ(io_of(saved.error()).path, settings_file().string());
    EXPECT_EQ(entries(root()), std::vector<std::string>{"settings.json"}) << "the transient file is removed";
    EXPECT_TRUE(std::filesystem::is_directory(settings_file() / "inner"));
}

// When the file cannot be moved aside it stays until the next save replaces it.
TEST_F(SettingsStore, MoveAsideFailureStartsFromDefaults) {
    write_file(settings_file(), "");
    write_file(rejected_file() / "keep", "x");  // a non-empty folder cannot be replaced
    const auto startup = load_settings_for_startup();
    EXPECT_EQ(startup.settings, StoredSettings{});
    // The ending differs from the usual one: nothing was kept under the rejected name, so the
    // alert must not claim it.
    EXPECT_EQ(startup.alert,
              "Settings unreadable: the file is not valid settings JSON: EOF while parsing a value at line 1 column 0; "
              "this launch starts from defaults");
    EXPECT_EQ(read_file(settings_file()), "");

    // A save does not depend on the old content being readable, so it recovers from the state that
    // the failed move left.
    ASSERT_TRUE(save_settings(sample(48000)).has_value());
    auto loaded = load_settings();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, sample(48000));
}

TEST_F(SettingsStore, RejectWithoutFileFailsWithMove) {
    auto moved = reject_settings_file();
    ASSERT_FALSE(moved.has_value());
    // The failed move reports its source, the settings file, rather than the rejected name it
    // would have moved to.
    EXPECT_EQ(io_of(moved.error()).action, "move");
    EXPECT_EQ(io_of(moved.error()).path, settings_file().string());
}

TEST_F(SettingsStore, DataRootThatCannotBeCreated) {
    // A regular file stands where the data home should be, so creating folders below it fails.
    // Unlike a permission bit, this also stops a process running as root.
    write_file(base() / "blocker", "not a folder");
    ::setenv("TESSARVOLIND_DATA_HOME", (base() / "blocker").c_str(), 1);
    auto saved = save_settings(sample(48000));
    ASSERT_FALSE(saved.has_value());
    EXPECT_EQ(io_of(saved.error()).action, "create");
    // The save stops at creating the folder, so the error carries the folder's path and not that
    // of settings.json.
    EXPECT_EQ(io_of(saved.error()).path, (base() / "blocker/Zenvik Software/Tessarvolind").string());
}

// Links and files planted at the next transient names of the settings and of a rig save (and
// a link in place of the file itself) never redirect the save: the outside file stays as it
// was, every planted entry stays, and the saved file is a regular file with the new text.
TEST_F(SettingsStore, PlantedLinksAndFilesNeverRedirectASave) {
    const std::filesystem::path outside = base() / "outside.txt";
    write_file(outside, "outside");
    // One kind of save with the path it must produce. With target_planted set, the target itself
    // is also swapped for a link before the save.
    struct Writer {
        const char* what;
        std::filesystem::path target;
        std::function<bool()> save;
        bool target_planted;
    };
    const engine::RackState rack = engine::RackState::make_default();
    // The order counts: the second row replaces the settings.json written by the first, and its
    // rate of 96000 is what the final load expects.
    const Writer writers[] = {
        {"settings", settings_file(), [] { return save_settings(sample(44100)).has_value(); }, false},
        {"settings over a link", settings_file(), [] { return save_settings(sample(96000)).has_value(); }, true},
        {"rig", rig_file_path("Clean Lead"),
         [&] { return write_preset_to_library("Clean Lead", rack).has_value(); }, false},
    };
    for (const Writer& w : writers) {
        SCOPED_TRACE(w.what);
        // The planted entries need the folder before any save has had the chance to create it.
        std::filesystem::create_directories(w.target.parent_path());
        // Rebuilds the name that a save in this process would pick. The pid is this live process's
        // own, so the cleaning of dead writers' transients does not take the planted entries away.
        const auto transient = [&](std::uint64_t serial) {
            std::filesystem::path path = transient_path_prefix(w.target);
            path += "." + std::to_string(::getpid()) + "." + std::to_string(serial);
            return path;
        };
        // The serial is read afresh for each writer. With next at 7, a link sits at serial 7 and a
        // file at 8, so the save has to pass over both names.
        const std::uint64_t next = tv::next_transient_serial();
        std::filesystem::create_symlink(outside, transient(next));
        write_file(transient(next + 1), "planted");
        // Writing through this link would change the outside file; replacing by rename swaps out
        // the link itself.
        if (w.target_planted) {
            std::filesystem::remove(w.target);
            std::filesystem::create_symlink(outside, w.target);
        }

        EXPECT_TRUE(w.save());
        EXPECT_EQ(read_file(outside), "outside");
        // symlink_status looks at the entry itself. Following the link would report the regular
        // file outside and hide a replaced link.
        EXPECT_TRUE(std::filesystem::is_symlink(std::filesystem::symlink_status(transient(next))));
        EXPECT_EQ(read_file(transient(next + 1)), "planted");
        // Read without following links again, so a target that is still a link fails even though
        // it points to a regular file.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(w.target)));
        EXPECT_NE(read_file(w.target).find("schemaVersion"), std::string::npos);
        std::filesystem::remove(transient(next));
        std::filesystem::remove(transient(next + 1));
    }
    auto loaded = load_settings();
    ASSERT_TRUE(loaded.has_value());
    EXPECT_EQ(*loaded, sample(96000));
}

// Only the last extension gives way to .writing: a rig keeps its .tvpreset part, and a name
// without an extension just gains the suffix.
TEST(TransientName, ExtensionReplaced) {
    EXPECT_EQ(transient_path_prefix("/d/settings.json").native(), "/d/settings.writing");
    EXPECT_EQ(transient_path_prefix("/d/Clean Lead.tvpreset.json").native(), "/d/Clean Lead.tvpreset.writing");
    EXPECT_EQ(transient_path_prefix("/d/noext").native(), "/d/noext.writing");
}

class ReplaceWrite : public test::TempDataHome {
protected:
    // The out folder does not exist at first, so the first write to this path has to create it.
    std::filesystem::path target() const { return base() / "out" / "data.json"; }
};

TEST_F(ReplaceWrite, CreatesParentsAndReplacesWhole) {
    ASSERT_TRUE(write_file_replacing(target(), "first version, rather long").has_value());
    // The second text is shorter on purpose: overwriting in place without truncation would leave
    // the tail of the first.
    ASSERT_TRUE(write_file_replacing(target(), "second").has_value());
    EXPECT_EQ(read_file(target()), "second");
    EXPECT_EQ(entries(target().parent_path()), std::vector<std::string>{"data.json"});
}

// The write itself fails part-way (file size limit): the old file stays untouched.
TEST_F(ReplaceWrite, FailedWriteKeepsOldFile) {
    ASSERT_TRUE(write_file_replacing(target(), "old content").has_value());
    // Runs in a child because the lowered limit and the ignored signal would otherwise stay with
    // the test process. With SIGXFSZ ignored, a write past the limit returns an error instead of
    // ending the process.
    const int status = in_child([&] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit lets 4096 bytes through while the content is 1 << 20 = 1048576 bytes, so the
        // failure comes after part of the data has been written.
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        auto written = write_file_replacing(target(), std::string(1 << 20, 'n'));
        // The exit code carries the result to the parent: 0 for the expected error, 10 if the
        // write succeeded, 11 if the error has the wrong content.
        if (written.has_value()) return 10;
        const auto& io = std::get<RackError::Io>(written.error().value);
        return io.action == "save" && io.path == target().string() && io.message == "File too large (os error 27)" ? 0 : 11;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(target()), "old content");
    // The partly written transient must be gone as well, not just kept away from the target.
    EXPECT_EQ(entries(target().parent_path()), std::vector<std::string>{"data.json"});
}

// The rename fails (a folder holds the target's name): no transient remains.
TEST_F(ReplaceWrite, FailedRenameRemovesTransient) {
    // A file cannot be renamed over a folder, so the bytes are written in full and only the last
    // step fails.
    std::filesystem::create_directories(target() / "x");
    auto written = write_file_replacing(target(), "bytes");
    ASSERT_FALSE(written.has_value());
    const auto& io = std::get<RackError::Io>(written.error().value);
    EXPECT_EQ(io.action, "save");
    EXPECT_EQ(io.path, target().string());
    EXPECT_EQ(io.message, "Is a directory (os error 21)");
    EXPECT_EQ(entries(target().parent_path()), std::vector<std::string>{"data.json"});
}

// A writer killed in the middle of writing leaves the old file whole.
TEST_F(ReplaceWrite, KilledWriterLeavesOldFile) {
    const std::string old_content = "old content that must survive";
    ASSERT_TRUE(write_file_replacing(target(), old_content).has_value());
    // 64 << 20 is 67108864 bytes, large enough that the parent has a chance to see the file while
    // it is still growing.
    constexpr std::size_t big = std::size_t{64} << 20;
    bool caught_mid_write = false;
    // The child may finish before it is caught, so the race is run up to five times.
    for (int attempt = 0; attempt < 5 && !caught_mid_write; ++attempt) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string bytes(big, 'n');
            ::_exit(write_file_replacing(target(), bytes).has_value() ? 0 : 1);
        }
        // Wait until the child's transient file holds part of the bytes, then kill it.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline && !caught_mid_write) {
            for (const auto& name : entries(target().parent_path())) {
                // data.writing is the transient prefix that belongs to data.json.
                if (!name.starts_with("data.writing")) continue;
                std::error_code error;
                // The error_code overload is needed because the transient may be renamed away
                // between the listing and this call, which would otherwise throw.
                const auto size = std::filesystem::file_size(target().parent_path() / name, error);
                // A size strictly between 0 and the full length means that some bytes have arrived
                // and others are still due.
                if (!error && size > 0 && size < big) {
                    ::kill(pid, SIGKILL);
                    caught_mid_write = true;
                }
            }
            if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        const std::string now = read_file(target());
        if (caught_mid_write) {
            EXPECT_TRUE(WIFSIGNALED(status));
            EXPECT_EQ(now, old_content);
        } else {
            // The child won the race: then the whole new file is in place.
            EXPECT_EQ(now.size(), big);
            // Puts the old content back so that the next attempt starts from the same state.
            ASSERT_TRUE(write_file_replacing(target(), old_content).has_value());
        }
    }
    EXPECT_TRUE(caught_mid_write) << "the writer was never caught in the middle of its write";
}

// Many processes replacing the same file at once: every read sees one whole version.
TEST_F(ReplaceWrite, ConcurrentWritersNeverExposeAPartialFile) {
    // version(2, 37) is 200000 times the letter c followed by 37, so the writer and the round can
    // both be read from the content.
    auto version = [](int writer, int round) {
        return std::string(200000, static_cast<char>('a' + writer)) + std::to_string(round);
    };
    // Puts a whole version in place before any writer starts, so the very first read has a file to
    // find.
    ASSERT_TRUE(write_file_replacing(target(), version(0, 0)).has_value());
    std::vector<pid_t> writers;
    for (int w = 0; w < 4; ++w) {
        const pid_t pid = ::fork();
        if (pid == 0) {
            // The child leaves through _exit on both paths, so it never runs on into the parent's
            // part of the test.
            for (int round = 0; round < 100; ++round) {
                if (!write_file_replacing(target(), version(w, round)).has_value()) ::_exit(1);
            }
            ::_exit(0);
        }
        writers.push_back(pid);
    }
    int bad_reads = 0;
    for (int i = 0; i < 300; ++i) {
        const std::string now = read_file(target());
        // In a whole version the first character that differs from the first letter is the round
        // number at index 200000. A mix of two writers would differ earlier, and a cut file would
        // be too short. The size test comes first, so now[0] is not read from an empty string.
        if (now.size() < 200001 || now.find_first_not_of(now[0]) != 200000) ++bad_reads;
    }
    for (const pid_t pid : writers) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(bad_reads, 0);
    const std::string last = read_file(target());
    // Each writer ends with round 99, so whichever rename came last, the file must end in 99.
    EXPECT_TRUE(last.ends_with("99")) << last.substr(200000);
    EXPECT_EQ(entries(target().parent_path()), std::vector<std::string>{"data.json"});
}

}  // namespace
}  // namespace tv::app
