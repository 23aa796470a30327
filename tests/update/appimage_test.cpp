/*
 * Checks, with real files in a temporary folder, how a running AppImage is recognised, how an
 * AppImage header is verified and how an installed AppImage is swapped for a staged one.
 * Recognition is tested from outside: a probe program is started with a chosen environment and its
 * output read. The replacement tests snapshot the installed file's identity, pass it with a staged
 * file and a record to replace_appimage, then look at the error text, the installed bytes and
 * leftover .tmp files. The snapshot must come before the event under test, because a change since
 * then is what gets refused.
 */
#include "update/appimage.hpp"

#include "tv_test/temp_dir.hpp"
#include "update/download.hpp"
#include "update_fixture.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

namespace tv::update {
namespace {

namespace fs = std::filesystem;
using test::read_text;
using test::write_text;

// Runs a program with the given environment additions; its standard output.
std::string run(const std::string& program, const std::vector<std::string>& environment,
                const std::vector<std::string>& arguments = {}) {
    int out[2];
    if (::pipe(out) != 0) return "pipe failed";
    const pid_t child = ::fork();
    // The child drops any APPIMAGE and APPDIR inherited from the test's own surroundings, so a
    // case that leaves one out really runs with it unset.
    if (child == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::unsetenv("APPIMAGE");
        ::unsetenv("APPDIR");
        // putenv keeps the pointer instead of copying, which works here because the strings last
        // until execv replaces the process.
        for (const std::string& entry : environment) ::putenv(const_cast<char*>(entry.c_str()));
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const auto& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        // Reached only if execv failed. _exit skips the exit handlers and stdio flushing copied
        // from the test process; the parent then reads an empty text.
        _exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[512];
    // The pipe is drained before waitpid: a child that filled it would block on writing while the
    // parent blocked on its exit.
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
    ::close(out[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return text;
}

// A real executable marked as a type-2 AppImage at byte 8 (the loader ignores those bytes).
std::string fake_appimage(const std::string& from) {
    std::string bytes = read_text(from);
    // Overwriting three bytes, instead of inserting them, keeps the offsets in the ELF header
    // right, so the result still runs. The source must be at least 11 bytes long.
    bytes[8] = 'A';
    bytes[9] = 'I';
    bytes[10] = 2;
    return bytes;
}

Download record_of(const std::string& bytes) {
    Download d;
    d.version = "0.2.0";
    d.file_name = "tessarvolind-0.2.0-linux-x64.AppImage";
    d.size = bytes.size();
    d.sha256 = sha256_hex(bytes);
    return d;
}

class AppImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root() / "app" / "usr" / "bin");
        fs::copy_file(TV_APPIMAGE_PROBE, probe());
        install_ = (root() / "Tessarvolind.AppImage").string();
        // The installed program is made from true, which prints nothing, and the staged one from
        // echo, so running the installed path later tells which of the two is there.
        write_text(install_, fake_appimage("/bin/true"));
        ::chmod(install_.c_str(), 0755);
        staged_bytes_ = fake_appimage("/bin/echo");
        staged_ = (root() / "staged.AppImage").string();
        write_text(staged_, staged_bytes_);
    }

    fs::path root() const { return fs::path(dir_.file("")); }
    std::string probe() const { return (root() / "app" / "usr" / "bin" / "probe").string(); }

    // Reads the identity at the moment of the call: device, inode, size and modification time to
    // the nanosecond. A test that wants an outdated record calls it before changing the file.
    AppImageInstallation installation() const {
        struct stat info {};
        ::stat(install_.c_str(), &info);
        return {install_, static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                info.st_size, info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    }

    std::vector<std::string> leftovers() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root())) {
            // rfind with position 0 can match only at the start of the name, so this is a prefix
            // test. The names stay in folder order, so callers look only at how many there are.
            if (e.path().filename().string().rfind(".tmp", 0) == 0) names.push_back(e.path().filename());
        }
        return names;
    }

    tv::test::TempDir dir_{"tv-appimage"};
    std::string install_;
    std::string staged_;
    std::string staged_bytes_;
};

TEST_F(AppImageTest, TheRunningAppImageIsFoundOnlyWhenEverythingAgrees) {
    const std::string appdir = "APPDIR=" + (root() / "app").string();
    const std::string appimage = "APPIMAGE=" + install_;
    EXPECT_EQ(run(probe(), {appdir, appimage}).substr(0, install_.size() + 1), install_ + " ");

    fs::create_symlink(install_, root() / "link.AppImage");
    fs::copy_file(TV_APPIMAGE_PROBE, root() / "outside");
    struct Case {
        const char* what;
        std::string program;
        std::vector<std::string> environment;
    };
    const std::vector<Case> cases = {
        {"APPIMAGE unset", probe(), {appdir}},
        {"APPDIR unset", probe(), {appimage}},
        {"relative APPIMAGE", probe(), {appdir, "APPIMAGE=Tessarvolind.AppImage"}},
        {"APPIMAGE a link", probe(), {appdir, "APPIMAGE=" + (root() / "link.AppImage").string()}},
        {"executable outside usr/bin", (root() / "outside").string(), {appdir, appimage}},
        {"APPDIR the root folder", probe(), {"APPDIR=/", appimage}},
    };
    for (const Case& c : cases) EXPECT_EQ(run(c.program, c.environment), "none\n") << c.what;
}

TEST_F(AppImageTest, HeaderTest) {
    // Ten bytes, so the file ends just before the type byte at offset 10. The literal is split
    // after \x7F because E is a hex digit and would be read into the escape; the length is given
    // because of the zero byte at offset 7.
    write_text((root() / "short").string(), std::string("\x7F" "ELF" "\2\1\1\0AI", 10));
    write_text((root() / "plain-elf").string(), read_text("/bin/true"));
    fs::create_directories(root() / "folder");
    EXPECT_TRUE(verify_appimage(install_).has_value());
    EXPECT_EQ(verify_appimage((root() / "plain-elf").string()).error(), kNotSupportedAppImageText);
    EXPECT_EQ(verify_appimage((root() / "folder").string()).error(), kNotRegularAppImageText);
    EXPECT_EQ(verify_appimage((root() / "missing").string()).error(), "No such file or directory (os error 2)");
    const auto short_file = verify_appimage((root() / "short").string());
    ASSERT_FALSE(short_file.has_value());
    EXPECT_NE(short_file.error(), kNotSupportedAppImageText);
}

TEST_F(AppImageTest, ReplacesTheInstalledFileWithAVerifiedCopy) {
    ::chmod(install_.c_str(), 04755);
    const auto before = installation();
    auto replaced = replace_appimage(before, staged_, record_of(staged_bytes_));
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_EQ(read_text(install_), staged_bytes_);
    // perms::mask includes the set-user-ID bit put on above, so equality with 0755 shows that the
    // bit is not carried over to the new file.
    EXPECT_EQ(fs::status(install_).permissions() & fs::perms::mask,
              fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                  fs::perms::others_exec);
    EXPECT_EQ(run(install_, {}, {"new", "one"}), "new one\n");  // the new program runs
    EXPECT_TRUE(leftovers().empty());
    // The path now names another file: a second replacement from the old record refuses.
    EXPECT_EQ(replace_appimage(before, staged_, record_of(staged_bytes_)).error(), kInstallationChangedText);
}

// The folder beside the AppImage is shared: only a temporary file that is ours (it starts as an
// AppImage does) and whose writer is gone is removed by the next replacement.
TEST_F(AppImageTest, TheNextReplacementRemovesTheTemporaryFileOfAKilledOne) {
    test::LiveTemporaries live(root());
    write_text((root() / ".tmpOther1").string(), "another program's bytes");
    std::vector<std::string> kept = live.names;
    kept.push_back(".tmpOther1");
    std::sort(kept.begin(), kept.end());
    // Half the staged size is well past the marker at bytes 8 to 10, so the file left behind
    // already looks like an AppImage but is incomplete.
    ASSERT_TRUE(tv::test::killed_mid_write(
        staged_bytes_.size() / 2, [&] { (void)replace_appimage(installation(), staged_, record_of(staged_bytes_)); }));
    ASSERT_EQ(leftovers().size(), kept.size() + 1);

    auto replaced = replace_appimage(installation(), staged_, record_of(staged_bytes_));
    ASSERT_TRUE(replaced.has_value()) << replaced.error();
    EXPECT_EQ(test::temp_names(root()), kept);
}

TEST_F(AppImageTest, FailuresLeaveTheInstalledFileAsItWas) {
    const std::string original = read_text(install_);
    write_text((root() / "plain-elf").string(), read_text("/bin/true"));
    write_text((root() / "short").string(), "\x7F" "EL");
    struct Case {
        const char* what;
        std::function<AppImageInstallation()> prepare;
        std::string staged;
        Download record;
        std::string expected;  // empty: any system text
    };
    // The plain ELF and the folder do not fit their record either, so their expected texts also
    // fix that a wrong kind of file is reported ahead of a mismatch with the record.
    const std::vector<Case> cases = {
        {"staged copy does not match its record", [&] { return installation(); }, staged_,
         record_of(staged_bytes_ + "x"), std::string(kStagedAppImageFailedText)},
        {"staged plain ELF", [&] { return installation(); }, (root() / "plain-elf").string(), record_of(staged_bytes_),
         std::string(kNotSupportedAppImageText)},
        {"staged short file", [&] { return installation(); }, (root() / "short").string(), record_of(staged_bytes_), ""},
        {"staged folder", [&] { return installation(); }, root().string(), record_of(staged_bytes_),
         std::string(kNotRegularAppImageText)},
        {"installed file touched after start",
         [&] {
             auto taken = installation();
             // The access time is left alone and the modification time moves 10 seconds past the
             // snapshot. Content, size and inode stay the same, so the refusal rests on the time.
             struct timespec times[2] = {{0, UTIME_OMIT}, {taken.modified_seconds + 10, 0}};
             ::utimensat(AT_FDCWD, install_.c_str(), times, 0);
             return taken;
         },
         staged_, record_of(staged_bytes_), std::string(kInstallationChangedText)},
    };
    for (const Case& c : cases) {
        const AppImageInstallation taken = c.prepare();
        auto result = replace_appimage(taken, c.staged, c.record);
        ASSERT_FALSE(result.has_value()) << c.what;
        if (!c.expected.empty()) {
            EXPECT_EQ(result.error(), c.expected) << c.what;
        }
        EXPECT_EQ(read_text(install_), original) << c.what;
        EXPECT_TRUE(leftovers().empty()) << c.what;
    }
}

TEST_F(AppImageTest, TwoReplacersAtOnceNeverBothWin) {
    const auto taken = installation();
    // A bigger staged file so the two replacements overlap.
    std::string big = staged_bytes_ + std::string(8 << 20, '\0');
    // 8 << 20 adds 8,388,608 zero bytes after the ELF data. The records below are made from big,
    // since staged_bytes_ no longer describes the file.
    write_text(staged_, big);
    std::string results[2];
    // The threads only read what they share and write separate results slots, so no lock is
    // needed; the joins make both slots readable afterwards.
    std::thread a([&] { auto r = replace_appimage(taken, staged_, record_of(big)); results[0] = r ? "ok" : r.error(); });
    std::thread b([&] { auto r = replace_appimage(taken, staged_, record_of(big)); results[1] = r ? "ok" : r.error(); });
    a.join();
    b.join();
    const int wins = (results[0] == "ok") + (results[1] == "ok");
    EXPECT_EQ(wins, 1) << results[0] << " / " << results[1];
    for (const std::string& r : results) {
        if (r != "ok") {
            // The loser gets the busy text if the two overlap, or the changed text if it first
            // looks after the winner has put the new file in place.
            EXPECT_TRUE(r == kReplacingBusyText || r == kInstallationChangedText) << r;
        }
    }
    EXPECT_EQ(read_text(install_), big);
    EXPECT_TRUE(leftovers().empty());
}

}  // namespace
}  // namespace tv::update
