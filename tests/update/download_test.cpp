/*
 * Tests fetching a release file into the staging folder against a test server whose answers are
 * scripted per scenario. A test usually picks a scenario name, scripts the answer, builds a record
 * with the size, digest and url of the wanted file, and calls download_release with that
 * scenario's settings. It then judges by the returned path or error text, the names in the staging
 * folder and the number of requests the server saw. Further tests use the progress callback to
 * look at the process in mid-transfer, for instance at its locks and open descriptors.
 */
#include "update/download.hpp"

#include "tv_test/sanitizer_slowdown.hpp"
#include "update_fixture.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <thread>

namespace tv::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_text;
using test::write_text;

std::string to_hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    // unsigned char keeps bytes of 0x80 and above from giving a negative index; 0xab gives indexes
    // 10 and 11, so "ab".
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

std::string payload(std::size_t size) {
    std::string bytes(size, '\0');
    // Gives 7, 138, 13 and so on, repeating after 256 bytes because 131 is odd. Neighbouring bytes
    // differ, so lost or shifted data changes the digest.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return bytes;
}

class DownloadTest : public test::UpdaterTest {
protected:
    // Describes the file the client should end up with, whatever the server is scripted to send;
    // the bad-body test changes only the script and leaves the record right. The url starts with
    // the scenario's own base.
    Download record_for(const std::string& name, const std::string& bytes) const {
        Download d;
        d.version = "0.2.0";
        d.file_name = "tessarvolind-0.2.0-linux-x64.AppImage";
        d.size = bytes.size();
        d.sha256 = sha256_hex(bytes);
        d.url = base(name) + "/downloads/tessarvolind/" + d.file_name;
        d.platform = "linux-x64";
        d.arch = "x86_64";
        d.kind = "appimage";
        return d;
    }

    fs::path staging() const { return fs::path(cache_dir()) / "zenvik-software" / "tessarvolind" / "updates"; }

    // Names in the staging folder other than the lock file.
    std::vector<std::string> staged_names() const {
        std::vector<std::string> names;
        // With the error code, a staging folder that does not exist yet gives an empty list
        // instead of an exception. Temporary files are listed too, so comparing names also catches
        // those left behind.
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(staging(), ignored)) {
            if (entry.path().filename() != "download.lock") names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(DownloadTest, StagesAVerifiedFileAndReusesIt) {
    const std::string name = scenario();
    const std::string bytes = payload(300000);
    script(name, {{"status", 200}, {"body_hex", to_hex(bytes)}, {"pieces", 65536}});
    const Download record = record_for(name, bytes);
    std::vector<std::uint64_t> reports;
    auto path = download_release("tessarvolind", record, [&](std::uint64_t n) { reports.push_back(n); }, config(name));
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, staging() / record.file_name);
    EXPECT_EQ(read_text(path->string()), bytes);
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), bytes.size());
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(staged_names(), std::vector<std::string>{record.file_name});
    EXPECT_TRUE(staged_file_matches(*path, record));

    reports.clear();
    auto again = download_release("tessarvolind", record, [&](std::uint64_t n) { reports.push_back(n); }, config(name));
    ASSERT_TRUE(again.has_value()) << again.error();
    // No progress and still one request in all: the second call took the staged copy without
    // asking the server.
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(requests(name).size(), 1u);

    // Takes product, version and platform instead of a path, so the name worked out from them has
    // to agree with the staged file's name.
    remove_staged_update("tessarvolind", *parse_semver("0.2.0"), UpdatePlatform::LinuxX64);
    EXPECT_TRUE(staged_names().empty());
}

TEST_F(DownloadTest, ABadBodyNeverReplacesAVerifiedCopyOrLeavesATemporaryFile) {
    const std::string bytes = payload(5000);
    std::string changed = bytes;
    // Flips the lowest bit of one byte: the length stays 5000 and only the digest can tell.
    changed[1234] ^= 1;
    struct Case {
        const char* what;
        json answer;
        std::string expected;
    };
    // Chunked answers state no length, so the extra byte shows up as too much data (5001 against
    // 5000) and the missing one as a wrong digest. With a stated length of 4999 the answer is
    // refused as unexpected instead. The 206 case carries the right bytes and fails by its status
    // alone.
    const std::vector<Case> cases = {
        {"one byte long", {{"status", 200}, {"body_hex", to_hex(bytes + "x")}, {"length", "chunked"}}, std::string(kTooLargeText)},
        {"one byte short", {{"status", 200}, {"body_hex", to_hex(bytes.substr(1))}, {"length", "chunked"}}, std::string(kDigestMismatchText)},
        {"one byte changed", {{"status", 200}, {"body_hex", to_hex(changed)}}, std::string(kDigestMismatchText)},
        {"stated length one short", {{"status", 200}, {"body_hex", to_hex(bytes.substr(1))}}, std::string(kUnexpectedResponseText)},
        {"status 206", {{"status", 206}, {"body_hex", to_hex(bytes)}}, std::string(kUnexpectedResponseText)},
        {"redirect 301", {{"status", 301}, {"headers", {{"Location", "/x"}}}}, std::string(kUnexpectedResponseText)},
        {"redirect 302", {{"status", 302}, {"headers", {{"Location", "/x"}}}}, std::string(kUnexpectedResponseText)},
        {"redirect 307", {{"status", 307}, {"headers", {{"Location", "/x"}}}}, std::string(kUnexpectedResponseText)},
    };
    // An earlier verified copy of another release stays as it is.
    const std::string old_bytes = payload(77);
    fs::create_directories(staging());
    write_text((staging() / "tessarvolind-0.1.15-linux-x64.AppImage").string(), old_bytes);
    for (const Case& c : cases) {
        const std::string name = scenario(std::to_string(&c - cases.data()));
        script(name, c.answer);
        std::uint64_t last = 0;
        auto result = download_release("tessarvolind", record_for(name, bytes), [&](std::uint64_t n) { last = n; }, config(name));
        ASSERT_FALSE(result.has_value()) << c.what;
        EXPECT_EQ(result.error(), c.expected) << c.what;
        EXPECT_LE(last, bytes.size()) << c.what;
        // One equality covers three things: no partial file, no file under the new name, and the
        // older copy still there.
        EXPECT_EQ(staged_names(), std::vector<std::string>{"tessarvolind-0.1.15-linux-x64.AppImage"}) << c.what;
    }
    EXPECT_EQ(read_text((staging() / "tessarvolind-0.1.15-linux-x64.AppImage").string()), old_bytes);
}

TEST_F(DownloadTest, AStaleCopyOfTheRightSizeIsFetchedAgain) {
    const std::string name = scenario();
    const std::string bytes = payload(4096);
    script(name, {{"status", 200}, {"body_hex", to_hex(bytes)}});
    const Download record = record_for(name, bytes);
    fs::create_directories(staging());
    // Same length, wrong content: a check by size alone would accept this copy, so the request
    // counted at the end shows that the content was compared.
    write_text((staging() / record.file_name).string(), std::string(bytes.size(), 'z'));
    auto path = download_release("tessarvolind", record, nullptr, config(name));
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(read_text(path->string()), bytes);
    EXPECT_EQ(requests(name).size(), 1u);
}

TEST_F(DownloadTest, ALinkIsNeverTakenAsAStagedCopy) {
    const std::string name = scenario();
    const std::string bytes = payload(2048);
    const Download record = record_for(name, bytes);
    fs::create_directories(staging());
    const fs::path real = fs::path(cache_dir()) / "elsewhere.bin";
    write_text(real.string(), bytes);
    fs::create_symlink(real, staging() / record.file_name);
    EXPECT_FALSE(staged_file_matches(staging() / record.file_name, record));
    EXPECT_TRUE(staged_file_matches(real, record));

    script(name, {{"status", 200}, {"body_hex", to_hex(bytes)}});
    auto path = download_release("tessarvolind", record, nullptr, config(name));
    ASSERT_TRUE(path.has_value()) << path.error();
    // The finished file takes the link's place in the folder rather than being written through it.
    EXPECT_FALSE(fs::is_symlink(*path));
    EXPECT_EQ(requests(name).size(), 1u);
    EXPECT_EQ(read_text(real.string()), bytes);  // the link's target is untouched
}

TEST_F(DownloadTest, AStallTimesOutButASlowSteadyBodyDoesNot) {
    const std::string bytes = payload(3000);
    const std::string stalled = scenario("stall");
    script(stalled, {{"status", 200}, {"body_hex", to_hex(bytes)}, {"stall_after", 1000}, {"stall_s", 6}});
    auto result = download_release("tessarvolind", record_for(stalled, bytes), nullptr, config(stalled));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().find("timed out"), std::string::npos) << result.error();
    EXPECT_TRUE(staged_names().empty());

    // 30 pieces 0.1 s apart: longer than the read time-out in all, never a gap as long.
    const std::string slow = scenario("slow");
    // Each piece is 100 bytes; 29 gaps of 0.1 s come to about 2.9 s, while the usual read time-out
    // is 1.5 s.
    script(slow, {{"status", 200}, {"body_hex", to_hex(bytes)}, {"pieces", 100}, {"interval_s", 0.1}});
    auto steady = download_release("tessarvolind", record_for(slow, bytes), nullptr, config(slow));
    ASSERT_TRUE(steady.has_value()) << steady.error();
}

TEST_F(DownloadTest, ACutOffTransferFailsCleanly) {
    const std::string name = scenario();
    const std::string bytes = payload(8000);
    // Breaks off after 3000 of 8000 bytes. The error text is left open; what counts is the failure
    // and that no partial file stays.
    script(name, {{"status", 200}, {"body_hex", to_hex(bytes)}, {"cut_after", 3000}});
    auto result = download_release("tessarvolind", record_for(name, bytes), nullptr, config(name));
    ASSERT_FALSE(result.has_value());
    EXPECT_TRUE(staged_names().empty());
}

TEST_F(DownloadTest, ASecondDownloadIsRefusedWhileOneRuns) {
    const std::string name = scenario();
    const std::string bytes = payload(1000);
    script(name, {{"status", 200}, {"body_hex", to_hex(bytes)}, {"stall_after", 10}, {"stall_s", 2}});
    const Download record = record_for(name, bytes);
    // The first is held up by the server's pause, well within its read time-out: with the
    // usual 1.5 s it would end by the time-out whenever the client looked during the pause.
    UpdateConfig patient = config(name);
    patient.read_timeout = std::chrono::milliseconds(6000);
    // Starts as an error, so the last check fails if the thread has not stored a result.
    Result<fs::path, std::string> first = tv::unexpected(std::string("not run"));
    std::thread running([&] { first = download_release("tessarvolind", record, nullptr, patient); });
    // Wait (bounded) until the first download holds the lock and has asked the server.
    ASSERT_TRUE(tv::test::wait_for([&] { return !requests(name).empty(); }, std::chrono::seconds(5),
                                   std::chrono::milliseconds(20)));
    auto second = download_release("tessarvolind", record, nullptr, config(name));
    // Joined before the assertions that follow: a failing one returns from the test, and
    // destroying a thread that is still joinable ends the program. The join also makes it valid to
    // read first here.
    running.join();
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), kDownloadBusyText);
    ASSERT_TRUE(first.has_value()) << first.error();
}

TEST_F(DownloadTest, AChildStartedWhileTheLockIsHeldDoesNotHoldIt) {
    // A progress callback that starts a child mid-download, as an opener would.
    const std::string name = scenario();
    const std::string bytes = payload(2000);
    // Two pieces 0.2 s apart, so the first progress report comes while the transfer is still going
    // and the lock is held.
    script(name, {{"status", 200}, {"body_hex", to_hex(bytes)}, {"pieces", 1000}, {"interval_s", 0.2}});
    pid_t child = -1;
    auto started = download_release("tessarvolind", record_for(name, bytes),
                                    [&](std::uint64_t) {
                                        if (child != -1) return;
                                        child = fork();
                                        if (child == 0) {
                                            execl("/bin/sleep", "sleep", "3", static_cast<char*>(nullptr));
                                            // Without _exit a failed execl would let the child run
                                            // on as a second copy of the test.
                                            _exit(127);
                                        }
                                    },
                                    config(name));
    ASSERT_TRUE(started.has_value()) << started.error();
    // Also guards the kill below: if the callback had not run, child would still be -1, and kill
    // with -1 signals every process it is allowed to.
    ASSERT_GT(child, 0);
    // The child still runs; the lock must be free now that the download ended.
    const int fd = ::open((staging() / "download.lock").c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
}

// The feed and then the download it offers, each straight or through the test proxy as the
// environment says; a proxy's own "200 Connection established" head must not reach the checks.
TEST_F(DownloadTest, FeedAndDownloadWorkThroughAProxy) {
    // Kept for the whole test, since tunnels are counted as the growth of the proxy log between
    // two readings.
    const auto held = hold_proxy_log();
    const std::string proxy = "http://127.0.0.1:" + std::to_string(proxy_port());
    const std::string connect_line = "CONNECT 127.0.0.1:" + std::to_string(https_port());
    auto connects = [&] {
        const std::string log = proxy_log();
        std::size_t n = 0;
        for (std::size_t at = log.find(connect_line); at != std::string::npos; at = log.find(connect_line, at + 1)) ++n;
        return n;
    };
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::string>> env;
        std::size_t tunnels;
    };
    // Two tunnels are one for the feed and one for the file. In the last case NO_PROXY names the
    // server's host and wins over HTTPS_PROXY, so there are none.
    const std::vector<Case> cases = {
        {"no proxy", {}, 0},
        {"HTTPS_PROXY", {{"HTTPS_PROXY", proxy}}, 2},
        {"https_proxy", {{"https_proxy", proxy}}, 2},
        {"ALL_PROXY", {{"ALL_PROXY", proxy}}, 2},
        {"proxy with NO_PROXY for the host", {{"HTTPS_PROXY", proxy}, {"NO_PROXY", "127.0.0.1"}}, 0},
    };
    const std::string bytes = payload(70000);
    for (const Case& c : cases) {
        const std::string id = std::to_string(&c - cases.data());
        const std::string feed_name = scenario("feed" + id);
        const std::string file_name = scenario("file" + id);
        const Download offered = record_for(file_name, bytes);
        const json record = {{"version", offered.version}, {"fileName", offered.file_name}, {"size", offered.size},
                             {"sha256", offered.sha256},   {"url", offered.url},            {"platform", offered.platform},
                             {"arch", offered.arch},       {"kind", offered.kind}};
        const json reply = {{"product", "tessarvolind"}, {"currentVersion", "0.1.14"}, {"latestVersion", "0.2.0"},
                            {"channel", "stable"},       {"updateAvailable", true},   {"download", record}};
        script(feed_name, {{"status", 200}, {"body", reply.dump()}});
        script(file_name, {{"status", 200}, {"body_hex", to_hex(bytes)}, {"pieces", 16384}});
        UpdateConfig settings = config(feed_name);
        // The offered url lies in the file's scenario while the other settings come from the
        // feed's, so the download base is set to match the url.
        settings.download_base = base(file_name);

        for (const auto& [key, value] : c.env) ::setenv(key, value.c_str(), 1);
        const std::size_t before = connects();
        auto feed = fetch_latest_release("tessarvolind", "0.1.14", UpdatePlatform::LinuxX64, settings);
        std::optional<Result<fs::path, std::string>> staged;
        // The feed can fail, or succeed with no release on offer. In both cases staged stays empty
        // and the assertions below name the case.
        if (feed && *feed) staged = download_release("tessarvolind", **feed, nullptr, settings);
        const std::size_t tunnels = connects() - before;
        // Cleared before the first assertion, since a failing ASSERT returns at once and would
        // leave the proxy set for later tests.
        for (const auto& entry : c.env) ::unsetenv(entry.first);

        ASSERT_TRUE(feed.has_value()) << c.what << ": " << feed.error();
        ASSERT_TRUE(feed->has_value()) << c.what;
        ASSERT_TRUE(staged.has_value()) << c.what;
        ASSERT_TRUE(staged->has_value()) << c.what << ": " << staged->error();
        EXPECT_EQ(read_text(staged->value().string()), bytes) << c.what;
        EXPECT_EQ(tunnels, c.tunnels) << c.what;
        // The cases offer the same file name and bytes. A copy left here would be reused by the
        // next case without a request, and its tunnel count would drop from 2 to 1.
        fs::remove(staged->value());
    }
}

// Called directly with a record no feed check has seen, the download still writes only a
// plain file of the staging folder.
TEST_F(DownloadTest, RefusesAFileNameThatIsNotAPlainName) {
    const std::string bytes = payload(100);
    // .tmpAbCdEf and download.lock hold no separator, but they clash with the names used for
    // temporary files and for the lock.
    for (const char* bad : {"../escaped.AppImage", "sub/dir.AppImage", "/tmp/absolute.AppImage", "..", ".", "",
                            ".tmpAbCdEf", "download.lock", "line\nbreak.AppImage"}) {
        // The bad names hold slashes, a line break or nothing at all, so the scenario is named by
        // a hash of them.
        const std::string name = scenario(std::to_string(std::hash<std::string>{}(bad)));
        script(name, {{"status", 200}, {"body_hex", to_hex(bytes)}});
        Download record = record_for(name, bytes);
        record.file_name = bad;
        auto result = download_release("tessarvolind", record, nullptr, config(name));
        ASSERT_FALSE(result.has_value()) << "'" << bad << "'";
        EXPECT_EQ(result.error(), kUnsafeFileNameText) << "'" << bad << "'";
        EXPECT_TRUE(requests(name).empty()) << "'" << bad << "'";
        EXPECT_TRUE(staged_names().empty()) << "'" << bad << "'";
    }
    // The first bad name, joined to the staging folder, would land here, one level up.
    EXPECT_FALSE(fs::exists(staging().parent_path() / "escaped.AppImage"));
}

// Every descriptor open during a transfer, the connection's socket too, is close-on-exec, so a
// child started meanwhile (an opener, a dialog) never inherits the connection.
TEST_F(DownloadTest, NoDescriptorOpenDuringADownloadIsInheritable) {
    auto inheritable = [] {
        std::vector<std::string> found;
        for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
            const int fd = std::stoi(entry.path().filename().string());
            const int flags = ::fcntl(fd, F_GETFD);
            if (flags >= 0 && (flags & FD_CLOEXEC) == 0) {
                std::error_code ignored;
                // Number and target are kept together, so a number reused for another file still
                // counts as new in the comparison below.
                found.push_back(std::to_string(fd) + " -> " + fs::read_symlink(entry.path(), ignored).string());
            }
        }
        std::sort(found.begin(), found.end());
        return found;
    };
    const std::vector<std::string> before = inheritable();
    const std::string name = scenario();
    const std::string bytes = payload(4000);
    script(name, {{"status", 200}, {"body_hex", to_hex(bytes)}, {"pieces", 1000}, {"interval_s", 0.05}});
    std::vector<std::string> during;
    bool looked = false;
    auto staged = download_release("tessarvolind", record_for(name, bytes),
                                   [&](std::uint64_t) {
                                       if (looked) return;
                                       looked = true;
                                       during = inheritable();
                                   },
                                   config(name));
    ASSERT_TRUE(staged.has_value()) << staged.error();
    // If the callback had not run, the list would be empty and the last check would pass without
    // having looked at anything.
    ASSERT_TRUE(looked);
    std::vector<std::string> added;
    std::set_difference(during.begin(), during.end(), before.begin(), before.end(), std::back_inserter(added));
    EXPECT_TRUE(added.empty()) << ::testing::PrintToString(added);
}

TEST_F(DownloadTest, TheNextDownloadRemovesTheTemporaryFileOfAKilledOne) {
    const std::string name = scenario();
    const std::string bytes = payload(200000);
    script(name, {{"status", 200}, {"body_hex", to_hex(bytes)}, {"pieces", 16384}});
    const Download record = record_for(name, bytes);
    test::LiveTemporaries live(staging());
    // 50000 is a quarter of the 200000 bytes, so the killed run leaves a partial file.
    ASSERT_TRUE(tv::test::killed_mid_write(50000, [&] { (void)download_release("tessarvolind", record, nullptr, config(name)); }));
    ASSERT_EQ(test::temp_names(staging()).size(), live.names.size() + 1);  // the killed download's

    auto staged = download_release("tessarvolind", record, nullptr, config(name));
    ASSERT_TRUE(staged.has_value()) << staged.error();
    // Only the live names remain: the dead writer's file is gone, and files whose writers still
    // run are spared.
    EXPECT_EQ(test::temp_names(staging()), live.names);
}

TEST_F(DownloadTest, CacheFolderFollowsXdgOnlyWhenAbsolute) {
    ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
    ::setenv("HOME", "/home/someone", 1);
    // A relative XDG_CACHE_HOME is ignored and .cache under HOME used instead, as the XDG base
    // directory rules ask.
    auto dir = update_cache_dir("tessarvolind");
    ASSERT_TRUE(dir.has_value());
    EXPECT_EQ(*dir, fs::path("/home/someone/.cache/zenvik-software/tessarvolind/updates"));
    ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
    EXPECT_EQ(*update_cache_dir("tessarvolind"), fs::path("/x/cache/zenvik-software/tessarvolind/updates"));
}

}  // namespace
}  // namespace tv::update
