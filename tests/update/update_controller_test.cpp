/*
 * Drives the update controller frame by frame against a fake host and a scripted server. A test
 * scripts the feed and the download, calls frame(), and polls the shared state until the
 * background work reaches the expected phase. User actions are queued in host_->next, and the next
 * frame that shows the dialog hands them over. The phase, the open flag and the install context
 * belong to the state shared with that work, so the tests lock its mutex to use them.
 */
#include "update/update_controller.hpp"

#include "update/download.hpp"
#include "update_fixture.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

namespace tv::update {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::read_text;
using test::write_text;

// Stands in for the GUI context: one registered state, counted redraws, a scripted dialog.
struct FakeHost : UpdateHost {
    bool in_root_viewport() override { return root; }
    std::shared_ptr<UpdaterState> find_state() override {
        std::lock_guard lock(mutex);
        return state;
    }
    void register_state(std::shared_ptr<UpdaterState> s) override {
        std::lock_guard lock(mutex);
        state = std::move(s);
    }
    // Counted atomically, because redraws are also asked for while the test thread is only
    // waiting.
    void request_redraw() override { ++redraws; }
    void request_redraw_after(std::chrono::seconds delay) override {
        std::lock_guard lock(mutex);
        delayed = delay;
    }
    // Swapping with an empty outcome hands over the queued events once. If they stayed in next, a
    // StartDownload would be repeated in every later frame that shows the dialog.
    DialogOutcome show_dialog(const DialogSnapshot& snapshot) override {
        ++dialogs;
        last_snapshot = snapshot;
        DialogOutcome outcome;
        std::swap(outcome, next);
        return outcome;
    }

    // Guards state and delayed. The dialog fields go without it: the tests set and read them
    // between frames on their own thread.
    std::mutex mutex;
    bool root = true;
    std::shared_ptr<UpdaterState> state;
    std::atomic<int> redraws{0};
    std::optional<std::chrono::seconds> delayed;
    int dialogs = 0;
    DialogSnapshot last_snapshot;
    DialogOutcome next;
};

// Binary content is not valid UTF-8 and cannot stand in a JSON string, so it is sent as hex, with
// byte 0xAF becoming "af". The loop takes unsigned chars because a negative value would index
// outside the table.
std::string to_hex(const std::string& bytes) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

class ControllerTest : public test::UpdaterTest {
protected:
    void SetUp() override {
        test::UpdaterTest::SetUp();
        host_ = std::make_shared<FakeHost>();
        name_ = scenario();
        // A real executable marked as an AppImage, so the new file can be run after installing.
        payload_ = read_text("/bin/echo");
        // The bytes 'A', 'I' and 2 at offsets 8 to 10 mark an AppImage of type 2. They lie in the
        // identification part of the ELF header, so the program still runs.
        payload_[8] = 'A';
        payload_[9] = 'I';
        payload_[10] = 2;
    }

    // Size and digest are taken from payload_ at the time of the call, so a test that changes the
    // payload must do so before it scripts the offer.
    json offer(const std::string& version = "0.2.0") const {
        const std::string file = "tessarvolind-" + version + "-linux-x64.AppImage";
        return {{"product", "tessarvolind"},
                {"currentVersion", "0.1.14"},
                {"latestVersion", version},
                {"channel", "stable"},
                {"updateAvailable", true},
                {"download",
                 {{"version", version}, {"fileName", file}, {"size", payload_.size()}, {"sha256", sha256_hex(payload_)},
                  {"url", base(download_name()) + "/downloads/tessarvolind/" + file}, {"platform", "linux-x64"},
                  {"arch", "x86_64"}, {"kind", "appimage"}}}};
    }
    json no_update() const {
        return {{"product", "tessarvolind"}, {"currentVersion", "0.1.14"}, {"latestVersion", "0.1.14"},
                {"channel", "stable"},       {"updateAvailable", false},  {"download", nullptr}};
    }
    // A scenario of its own, so that requests(name_) counts feed requests and no downloads.
    std::string download_name() const { return scenario("download"); }

    UpdateConfig cfg() const {
        UpdateConfig c = config(name_);
        // Must match the base used for the url in offer(), or the offer would be refused as
        // inconsistent.
        c.download_base = base(download_name());
        return c;
    }

    void frame() { show_update_dialog(host_, "tessarvolind", "0.1.14", cfg()); }

    // Waits (bounded) until the phase has the given tag.
    bool wait_for_phase(std::size_t tag) {
        // At most 400 rounds of 25 ms, about 10 s. The lock is released before the sleep, so the
        // background work can go on. A phase that passes between two looks can be missed, so the
        // tests wait for phases that last.
        for (int i = 0; i < 400; ++i) {
            if (auto s = host_->find_state()) {
                std::lock_guard lock(s->mutex);
                // The tags as the tests use them: 0 nothing going on, 1 checking, 2 no update, 3
                // available, 5 ready to install, 7 installed, 9 an earlier installation
                // unfinished.
                if (s->phase.index() == tag) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }

    // Returns a copy, which stays valid after the lock is gone. A frame must have registered the
    // state first.
    UpdatePhase phase() {
        auto s = host_->find_state();
        std::lock_guard lock(s->mutex);
        return s->phase;
    }
    bool is_open() {
        auto s = host_->find_state();
        std::lock_guard lock(s->mutex);
        return s->open;
    }
    fs::path prefs_file() const { return fs::path(config_dir()) / "zenvik-software" / "tessarvolind" / "updates.json"; }

    std::shared_ptr<FakeHost> host_;
    std::string name_;
    std::string payload_;
};

TEST_F(ControllerTest, FirstStartChecksAtOnceAndAnOfferOpensTheDialog) {
    script(name_, {{"status", 200}, {"body", offer().dump()}});
    // No settings file exists yet, so the last check counts as 0 and one is due at once.
    frame();
    ASSERT_TRUE(wait_for_phase(3));
    EXPECT_TRUE(is_open());
    EXPECT_GT(host_->redraws.load(), 0);
    EXPECT_EQ(requests(name_).size(), 1u);
    frame();
    // The first frame showed no dialog, since the offer had not arrived; the second one does.
    EXPECT_EQ(host_->dialogs, 1);
    EXPECT_EQ(host_->last_snapshot.phase.index(), 3u);
}

TEST_F(ControllerTest, NoUpdateLeavesItClosedAndTheNextCheckADayLater) {
    script(name_, {{"status", 200}, {"body", no_update().dump()}});
    frame();
    ASSERT_TRUE(wait_for_phase(2));
    EXPECT_FALSE(is_open());
    frame();
    ASSERT_TRUE(host_->delayed.has_value());
    // The wait is a day less the time since the claim, and 10 s are allowed for a slow run.
    EXPECT_GE(host_->delayed->count(), 86390);
    EXPECT_LE(host_->delayed->count(), 86400);
    EXPECT_EQ(requests(name_).size(), 1u);
    // The first argument is the present time and the second the last check. One second short of a
    // day, 86399 s, leaves 1.
    EXPECT_EQ(seconds_until_check(1000, 1000 + 5), 0u);  // a clock set back: due
    EXPECT_EQ(seconds_until_check(1000 + 86400, 1000), 0u);
    EXPECT_EQ(seconds_until_check(1000 + 86399, 1000), 1u);
}

TEST_F(ControllerTest, AutomaticOffStartsNothingButAManualCheckWorks) {
    fs::create_directories(prefs_file().parent_path());
    write_text(prefs_file().string(), R"({"automatic":false,"last_check":0,"pending":null})");
    script(name_, {{"status", 200}, {"body", offer().dump()}});
    frame();
    // A second frame shows that the check is not merely put off by one frame.
    frame();
    EXPECT_EQ(phase().index(), 0u);
    EXPECT_TRUE(requests(name_).empty());
    // The dialog has to be open for the next frame to show it and collect the CheckNow event.
    open_update_dialog(host_->find_state());
    host_->next.events.push_back(event::CheckNow{});
    frame();
    ASSERT_TRUE(wait_for_phase(3));
    EXPECT_EQ(requests(name_).size(), 1u);
    // Found by hand: the dialog was open already; an automatic-only open never happened.
    EXPECT_EQ(update_menu_icon(host_->find_state()), UpdateGlyph::Download);
}

TEST_F(ControllerTest, TwoControllersOnOneConfigurationMakeOneFeedRequest) {
    script(name_, {{"status", 200}, {"body", no_update().dump()}});
    // Both hosts have their own state but share the settings file, so the claim stored there is
    // all that keeps them to one request.
    auto other = std::make_shared<FakeHost>();
    frame();
    show_update_dialog(other, "tessarvolind", "0.1.14", cfg());
    // Either host may win the claim: this one ends in phase 2 if it did and in 0 if it did not. In
    // the second case the first wait runs its full 10 s.
    ASSERT_TRUE(wait_for_phase(2) || wait_for_phase(0));
    for (int i = 0; i < 400; ++i) {
        auto s = other->find_state();
        std::lock_guard lock(s->mutex);
        if (s->phase.index() != 1) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // Leaves time for a wrongly sent second request to reach the log.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(requests(name_).size(), 1u);
}

TEST_F(ControllerTest, AnUnfinishedInstallationIsReportedAndClosingClearsIt) {
    fs::create_directories(prefs_file().parent_path());
    // The pending 0.1.15 is above the running 0.1.14, so that installation did not take effect.
    // Automatic checks are off, which keeps a feed check from changing the phase.
    write_text(prefs_file().string(), R"({"automatic":false,"last_check":0,"pending":"0.1.15"})");
    frame();
    EXPECT_EQ(phase().index(), 9u);
    EXPECT_TRUE(is_open());
    EXPECT_EQ(host_->dialogs, 1);
    // Closing the dialog counts as having seen the report, so the pending entry is removed from
    // the file too.
    host_->next.closed = true;
    frame();
    EXPECT_EQ(phase().index(), 0u);
    EXPECT_FALSE(is_open());
    EXPECT_EQ(read_text(prefs_file().string()), R"({"automatic":false,"last_check":0,"pending":null})");
}

TEST_F(ControllerTest, CheckDownloadInstallOverAnAppImage) {
    const fs::path installed = fs::path(cache_dir()) / "Tessarvolind.AppImage";
    fs::create_directories(installed.parent_path());
    // The old file has different content from payload_, so the comparison at the end proves that
    // it was replaced.
    std::string old_payload = read_text("/bin/true");
    old_payload[8] = 'A';
    old_payload[9] = 'I';
    old_payload[10] = 2;
    write_text(installed.string(), old_payload);
    ::chmod(installed.c_str(), 0755);

    script(name_, {{"status", 200}, {"body", offer().dump()}});
    // Sent in pieces with pauses, so the download is still running when the dialog closes.
    script(download_name(), {{"status", 200}, {"body_hex", to_hex(payload_)}, {"pieces", 4096}, {"interval_s", 0.02}});
    frame();
    ASSERT_TRUE(wait_for_phase(3));
    auto state = host_->find_state();
    {
        struct stat info {};
        ::stat(installed.c_str(), &info);
        std::lock_guard lock(state->mutex);
        // Records which file is installed by device, inode, size and modification time. It must be
        // read after the last write to the file, or these values would no longer fit it.
        state->install_context = AppImageInstallation{installed.string(), info.st_dev, info.st_ino, info.st_size,
                                                      info.st_mtim.tv_sec, info.st_mtim.tv_nsec};
    }
    host_->next.events.push_back(event::StartDownload{std::get<phase::Available>(phase()).release});
    host_->next.closed = true;  // closing mid-download does not stop it
    frame();
    EXPECT_FALSE(is_open());
    ASSERT_TRUE(wait_for_phase(5));
    const auto ready = std::get<phase::Ready>(phase());
    EXPECT_FALSE(ready.ready_error.has_value());
    // The dialog is closed, so the menu icon is what still tells the user about the finished
    // download.
    EXPECT_EQ(update_menu_icon(state), UpdateGlyph::Download);

    // Opened again, because a closed dialog would not hand over the Install event.
    open_update_dialog(state);
    host_->next.events.push_back(event::Install{ready.release, ready.path});
    frame();
    ASSERT_TRUE(wait_for_phase(7));
    EXPECT_EQ(read_text(installed.string()), payload_);
    // The pending version stays until the new version is seen running.
    EXPECT_NE(read_text(prefs_file().string()).find("\"pending\":\"0.2.0\""), std::string::npos);
}

TEST_F(ControllerTest, InstallingOutsideAnAppImageAsksToRunIt) {
    script(name_, {{"status", 200}, {"body", offer().dump()}});
    script(download_name(), {{"status", 200}, {"body_hex", to_hex(payload_)}});
    frame();
    ASSERT_TRUE(wait_for_phase(3));
    host_->next.events.push_back(event::StartDownload{std::get<phase::Available>(phase()).release});
    frame();
    ASSERT_TRUE(wait_for_phase(5));
    const auto ready = std::get<phase::Ready>(phase());
    host_->next.events.push_back(event::Install{ready.release, ready.path});
    frame();
    // No install context was set and the test program is not an AppImage, so installing goes back
    // to the ready phase with a message. The downloaded file is still offered.
    ASSERT_TRUE(wait_for_phase(5) && std::get<phase::Ready>(phase()).ready_error.has_value());
    EXPECT_EQ(*std::get<phase::Ready>(phase()).ready_error, kRunInstalledAppImageText);
    // Nothing was replaced, so no pending version may remain to be reported as unfinished at the
    // next start.
    EXPECT_NE(read_text(prefs_file().string()).find("\"pending\":null"), std::string::npos);
}

TEST_F(ControllerTest, DownloadReportsAreSpacedButTheLastIsAlwaysShown) {
    std::string big(400000, 'x');
    // Overwrites the start of the filler, so the content still begins as a marked executable while
    // the length stays 400000.
    big.replace(0, payload_.size(), payload_);
    payload_ = big;
    script(name_, {{"status", 200}, {"body", offer().dump()}});
    // 400 pieces at 2 ms each take at least about 0.8 s. One redraw for each piece would give some
    // 400, far above the bound below.
    script(download_name(), {{"status", 200}, {"body_hex", to_hex(payload_)}, {"pieces", 1000}, {"interval_s", 0.002}});
    frame();
    ASSERT_TRUE(wait_for_phase(3));
    const int before = host_->redraws.load();
    host_->next.events.push_back(event::StartDownload{std::get<phase::Available>(phase()).release});
    frame();
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(wait_for_phase(5));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const int reports = host_->redraws.load() - before - 1;  // less the outcome's redraw
    EXPECT_GE(reports, 1);
    // One report for each 0.12 s, plus two for the first and the last. A download of 0.9 s may
    // thus give 7 + 2 = 9.
    EXPECT_LE(reports, static_cast<int>(seconds / 0.12) + 2);
}

TEST_F(ControllerTest, OnlyTheRootViewportRunsTheController) {
    host_->root = false;
    frame();
    // No state was even registered, so nothing was started from this viewport.
    EXPECT_EQ(host_->find_state(), nullptr);
}

}  // namespace
}  // namespace tv::update
