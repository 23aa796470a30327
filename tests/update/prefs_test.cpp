/*
 * Checks the update settings kept in updates.json below a temporary XDG_CONFIG_HOME. Most tests
 * plant a file with store(), call one of the load, claim, set or clear functions, and then compare
 * both the returned settings and the text on disk. The rest deal with a missing file, a path
 * without a directory, a writer killed halfway and two processes that claim a check together.
 */
#include "update/prefs.hpp"

#include "tv_test/temp_dir.hpp"
#include "update_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

namespace tv::update {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

class PrefsTest : public ::testing::Test {
protected:
    // The code under test finds the directory through the environment, so the variable must be set
    // before any call. path_ is worked out separately here, which lets the first test compare the
    // two.
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home_.file("config").c_str(), 1);
        path_ = fs::path(home_.file("config")) / "zenvik-software" / "tessarvolind" / "updates.json";
    }
    // Without an explicit path the location follows from the product name and the environment.
    PrefsLocation where() const { return PrefsLocation{"tessarvolind", std::nullopt}; }
    // Writes the text as it is, without the code under test, so that broken content can be planted
    // too.
    void store(const std::string& text) {
        fs::create_directories(path_.parent_path());
        write_text(path_.string(), text);
    }
    tv::test::TempDir home_{"tv-prefs"};
    fs::path path_;
};

TEST_F(PrefsTest, NoFileGivesDefaultsAndCreatesNothing) {
    auto loaded = load_update_prefs("tessarvolind", "0.1.14");
    ASSERT_TRUE(loaded.has_value()) << loaded.error();
    EXPECT_EQ(loaded->prefs, Prefs{});
    EXPECT_FALSE(loaded->installed.has_value());
    // Loading is a pure read when there is no file; not even the directory may appear.
    EXPECT_FALSE(fs::exists(path_.parent_path()));
    EXPECT_EQ(*update_prefs_path("tessarvolind"), path_);
}

TEST_F(PrefsTest, ClaimsFollowTheDailySchedule) {
    const std::uint64_t now = 1'800'000'000;
    struct Case {
        const char* what;
        bool automatic;
        std::uint64_t last_check;
        bool automatic_request;
        bool due;
    };
    // The period is 86400 s and its end counts as due: 86399 s ago is too early, 86400 s ago is
    // not. A last check in the future is also due, or a clock set back would hold off checks until
    // it caught up. A request by hand ignores both the schedule and the automatic switch.
    const Case cases[] = {
        {"never checked", true, 0, true, true},
        {"86399 s ago", true, now - 86399, true, false},
        {"86400 s ago", true, now - 86400, true, true},
        {"in the future", true, now + 500, true, true},
        {"automatic off", false, 0, true, false},
        {"asked by hand, automatic off", false, now - 10, false, true},
        {"asked by hand, just checked", true, now, false, true},
    };
    for (const Case& c : cases) {
        store(serialize_update_prefs(Prefs{c.automatic, c.last_check, std::nullopt}));
        auto claimed = claim_update_check_at(where(), c.automatic_request, now);
        ASSERT_TRUE(claimed.has_value()) << c.what << ": " << claimed.error();
        EXPECT_EQ(claimed->due, c.due) << c.what;
        // A due claim records the present time at once, before any check has run, and that is what
        // stops a second claimant. A claim that is not due leaves the old time in place.
        EXPECT_EQ(claimed->prefs.last_check, c.due ? now : c.last_check) << c.what;
        EXPECT_EQ(read_text(path_.string()), serialize_update_prefs(claimed->prefs)) << c.what;
    }
    // The file ends up readable and writable by its owner alone, mode 0600. The lock file beside
    // it stays after use.
    EXPECT_EQ(fs::status(path_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_TRUE(fs::exists(path_.parent_path() / "updates.lock"));
}

TEST_F(PrefsTest, WritesTheCompactForm) {
    ASSERT_TRUE(set_automatic_checks(where(), false).has_value());
    EXPECT_EQ(read_text(path_.string()), R"({"automatic":false,"last_check":0,"pending":null})");
    // The pending text is stored without being checked as a version, so quotes in it have to be
    // escaped.
    ASSERT_TRUE(set_pending_update(where(), "0.1.15 \"x\"").has_value());
    EXPECT_EQ(read_text(path_.string()), R"({"automatic":false,"last_check":0,"pending":"0.1.15 \"x\""})");
}

TEST_F(PrefsTest, PendingInstallationIsClearedOnlyOnceItRuns) {
    struct Case {
        const char* pending;
        const char* running;
        bool installed;
    };
    // A pending version counts as installed when the running one is equal or higher, so 0.2.0
    // settles 0.1.15. If either side is not a version they cannot be compared, and the entry
    // stays.
    const Case cases[] = {{"0.1.15", "0.1.14", false}, {"0.1.15", "0.1.15", true}, {"0.1.15", "0.2.0", true},
                          {"not-a-version", "0.2.0", false}, {"0.1.15", "garbage", false}};
    for (const Case& c : cases) {
        store(serialize_update_prefs(Prefs{true, 5, std::string(c.pending)}));
        const std::string before = read_text(path_.string());
        auto loaded = load_update_prefs("tessarvolind", c.running);
        ASSERT_TRUE(loaded.has_value()) << loaded.error();
        EXPECT_EQ(loaded->installed.has_value(), c.installed) << c.pending << " under " << c.running;
        if (c.installed) {
            EXPECT_EQ(to_string(*loaded->installed), c.pending);
            EXPECT_FALSE(loaded->prefs.pending.has_value());
            // The entry must be gone from the file as well, or the next start would report the
            // installation again.
            EXPECT_FALSE(read_update_prefs(path_)->pending.has_value());
        } else {
            EXPECT_EQ(loaded->prefs.pending, std::optional<std::string>(c.pending));
            EXPECT_EQ(read_text(path_.string()), before);
        }
    }
    store(serialize_update_prefs(Prefs{true, 5, std::string("0.1.16")}));
    // Clearing names the version it means. A late call for 0.1.15 therefore leaves a newer pending
    // 0.1.16 alone.
    EXPECT_EQ(clear_pending_update(where(), "0.1.15")->pending, std::optional<std::string>("0.1.16"));
    EXPECT_FALSE(clear_pending_update(where(), "0.1.16")->pending.has_value());
}

TEST_F(PrefsTest, ReadsOtherShapesAndRefusesBrokenOnes) {
    const char* accepted[] = {R"({"pending":"0.1.15","last_check":7,"automatic":false})",
                              R"({"automatic":false,"last_check":7,"pending":"0.1.15","extra":[1]})",
                              R"([false,7,"0.1.15"])"};
    for (const char* text : accepted) {
        store(text);
        auto prefs = read_update_prefs(path_);
        ASSERT_TRUE(prefs.has_value()) << text << ": " << prefs.error();
        EXPECT_EQ(*prefs, (Prefs{false, 7, std::string("0.1.15")})) << text;
    }
    // A missing pending key reads as none, whereas automatic and last_check are required.
    store(R"({"automatic":true,"last_check":3})");
    EXPECT_EQ(*read_update_prefs(path_), (Prefs{true, 3, std::nullopt}));

    // The empty text at the end is an error, unlike a missing file, which gives defaults.
    const char* refused[] = {R"({"automatic":true})", R"({"automatic":true,"last_check":-1})",
                             R"({"automatic":"yes","last_check":1})", R"({"automatic":true,"last_check":1,"pending":5})",
                             R"({"automatic":true,"automatic":false,"last_check":1})", "[true,1]", "{", ""};
    for (const char* text : refused) {
        store(text);
        EXPECT_FALSE(read_update_prefs(path_).has_value()) << text;
        // A broken file is neither repaired nor moved aside.
        EXPECT_FALSE(set_automatic_checks(where(), true).has_value()) << text;
        EXPECT_EQ(read_text(path_.string()), text);
    }
    store(R"({"automatic":true})");
    EXPECT_NE(read_update_prefs(path_).error().find("last_check"), std::string::npos);
}

TEST_F(PrefsTest, AnExplicitPathWithoutAParentIsRefused) {
    // A bare file name has an empty parent path, so it names no directory to work in.
    auto result = set_automatic_checks(PrefsLocation{"tessarvolind", fs::path("updates.json")}, true);
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Invalid update settings directory");
}

TEST_F(PrefsTest, TheNextWriteRemovesTheTemporaryFileOfAKilledWriter) {
    test::LiveTemporaries live(path_.parent_path());
    ASSERT_TRUE(tv::test::killed_mid_write(4, [&] { (void)set_automatic_checks(where(), false); }));
    // One more temporary than those in live.names is left by the killed writer. The settings file
    // does not exist yet, so unfinished data never stood under the final name.
    ASSERT_EQ(test::temp_names(path_.parent_path()).size(), live.names.size() + 1);
    EXPECT_FALSE(fs::exists(path_));

    auto written = set_automatic_checks(where(), false);
    ASSERT_TRUE(written.has_value()) << written.error();
    // The cleanup takes the dead writer's file and must spare those listed in live.names.
    EXPECT_EQ(test::temp_names(path_.parent_path()), live.names);
}

TEST_F(PrefsTest, TwoProcessesClaimingAtOnceGetOneDueCheck) {
    // Two full days back, so a check is due however long the test takes to start.
    const std::uint64_t day_ago = static_cast<std::uint64_t>(::time(nullptr)) - 2 * 86400;
    store(serialize_update_prefs(Prefs{true, day_ago, std::nullopt}));
    // One pipe for each child keeps the two answers apart.
    int pipes[2][2];
    pid_t children[2];
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(::pipe(pipes[i]), 0);
        children[i] = ::fork();
        ASSERT_GE(children[i], 0);
        if (children[i] == 0) {
            auto claimed = claim_update_check(PrefsLocation{"tessarvolind", std::nullopt}, true);
            const char answer = !claimed ? 'e' : claimed->due ? 'y' : 'n';
            (void)!::write(pipes[i][1], &answer, 1);
            // Leaves without running destructors or the rest of the test program, which belong to
            // the parent; the temporary directory is still in use there.
            _exit(0);
        }
        ::close(pipes[i][1]);
    }
    int due = 0;
    for (int i = 0; i < 2; ++i) {
        char answer = '?';
        // Waits for the child's answer. The parent has closed its own write end, so a child that
        // dies early gives a read of 0 and not an endless wait.
        ASSERT_EQ(::read(pipes[i][0], &answer, 1), 1);
        ::close(pipes[i][0]);
        ::waitpid(children[i], nullptr, 0);
        ASSERT_NE(answer, 'e');
        due += answer == 'y';
    }
    // Whichever child claims second finds the time just stored by the first and is told that no
    // check is due.
    EXPECT_EQ(due, 1);
}

}  // namespace
}  // namespace tv::update
