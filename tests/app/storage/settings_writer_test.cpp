/*
 * Exercises the background saving of settings, where a worker thread takes snapshots from
 * SettingsWriter and passes each one it writes to a replaceable write step. The tests hold, slow
 * down or break that step to fix the moment at which requests, synchronous saves, stop and
 * destruction meet a running write. Results are judged by reading the file back and by the posts
 * in a recording sink, which receives write failures when the writer is polled. The last test uses
 * a default writer in child processes and kills them at varying moments.
 */
#include "app/storage/settings_writer.hpp"

#include "app/storage/settings_store.hpp"
#include "../bounded_wait.hpp"
#include "../recording_sink.hpp"
#include "../temp_data_home.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace tv::app {
namespace {

using namespace std::chrono_literals;

// Snapshot k: a record that only k determines.
StoredSettings snapshot(int k) {
    // The fields cycle with different periods and the name holds k itself. For k = 9: device 2, 64
    // << 4 = 1024 frames, Rig 9, light, teal. A record mixed from two snapshots would therefore
    // hardly match any single k.
    static const char* accents[] = {"blue", "teal", "amber", "graphite"};
    StoredSettings s;
    s.audio.output = "device " + std::to_string(k % 7);
    s.audio.buffer_frames = 64u << (k % 5);
    s.last_preset = StoredVoice{"Rig " + std::to_string(k), std::string("user")};
    s.appearance.appearance = k % 2 ? "light" : "dark";
    s.appearance.accent = accents[k % 4];
    return s;
}

using test::eventually;

// The real write step behind a gate the test opens, keeping a log of what it wrote.
class GatedWrites {
public:
    // The returned step keeps a pointer to this object, so the object must outlive the writer. The
    // tests declare it before the writer, which makes it the last to be destroyed.
    SettingsWriteStep step() {
        return [this](const StoredSettings& settings) {
            {
                // Entering is counted before the wait, so wait_entered(1) tells a test that the
                // worker has taken a snapshot and is now held at the gate.
                std::unique_lock lock(mutex_);
                ++entered_;
                changed_.notify_all();
                changed_.wait(lock, [&] { return open_; });
            }
            // The save runs without the lock, so the test thread can use the other methods during
            // disk work.
            auto written = save_settings(settings);
            std::lock_guard lock(mutex_);
            log_.push_back(settings);
            // Counted after the file and the log are complete but before the step returns, so the
            // writer may not have the result yet when wait_finished succeeds.
            ++finished_;
            changed_.notify_all();
            return written;
        };
    }
    // The gate stays open once opened, so later writes pass straight through. A test must open it
    // before the writer stops, because stopping waits for the write in progress.
    void open() {
        std::lock_guard lock(mutex_);
        open_ = true;
        changed_.notify_all();
    }
    bool wait_entered(int count) { return wait([&] { return entered_ >= count; }); }
    bool wait_finished(int count) { return wait([&] { return finished_ >= count; }); }
    std::vector<StoredSettings> log() {
        std::lock_guard lock(mutex_);
        return log_;
    }

private:
    template <typename Condition>
    bool wait(Condition condition) {
        std::unique_lock lock(mutex_);
        // The time limit turns a worker that never arrives into a failed check instead of a
        // hanging test.
        return changed_.wait_for(lock, 20s, condition);
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    int entered_ = 0;
    int finished_ = 0;
    std::vector<StoredSettings> log_;
};

class SettingsWriterTest : public test::TempDataHome {
protected:
    // Gives nullopt only when loading fails. A missing file loads as defaults, which still differ
    // from every snapshot, as those carry a preset.
    static std::optional<StoredSettings> stored() {
        auto loaded = load_settings();
        if (!loaded) return std::nullopt;
        return *loaded;
    }
};

TEST_F(SettingsWriterTest, ABurstLeavesTheNewestAndSkipsSnapshotsQueuedBehindIt) {
    GatedWrites writes;
    SettingsWriter writer(writes.step());
    // The worker is not started by the constructor but by the first request.
    EXPECT_FALSE(writer.started());
    EXPECT_EQ(writer.request(snapshot(0)), std::nullopt);
    EXPECT_TRUE(writer.started());
    ASSERT_TRUE(writes.wait_entered(1));  // the worker is busy with snapshot 0
    // Snapshots 1 to 5 arrive while 0 is held at the gate. Each replaces the one waiting before
    // it, so only 5 is left when the worker comes back, and two writes finish in all.
    for (int k = 1; k <= 5; ++k) EXPECT_EQ(request_settings_save(writer, snapshot(k)), std::nullopt);
    writes.open();
    ASSERT_TRUE(writes.wait_finished(2));
    EXPECT_EQ(writes.log(), (std::vector<StoredSettings>{snapshot(0), snapshot(5)}));
    EXPECT_EQ(stored(), snapshot(5));
    writer.stop();
    // Checked again after the stop, to show that no skipped snapshot was written late.
    EXPECT_EQ(writes.log().size(), 2u);
    EXPECT_EQ(entries(root()), std::vector<std::string>{"settings.json"});
}

TEST_F(SettingsWriterTest, TheWorkerRunsUnderItsTruncatedName) {
    GatedWrites writes;
    SettingsWriter writer(writes.step());
    writer.request(snapshot(1));
    // Waiting until the worker is inside the step ensures that the thread exists and is still
    // running when the names are read.
    ASSERT_TRUE(writes.wait_entered(1));
    bool found = false;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        // Linux keeps at most 15 characters of a thread name, which is exactly the length of this
        // text.
        found = found || name == "tessarvolind-se";
    }
    EXPECT_TRUE(found);
    // The worker is still held at the gate, and destroying the writer would wait for it.
    writes.open();
}

TEST_F(SettingsWriterTest, ASynchronousSaveAfterABackgroundRequestWins) {
    GatedWrites writes;
    SettingsWriter writer(writes.step());
    test::RecordingSink status;
    save_settings_in_background(writer, snapshot(1), status);
    ASSERT_TRUE(writes.wait_entered(1));
    // The gate has to be opened from a second thread, because the synchronous save below blocks
    // this one until the held write is done.
    std::thread opener([&] {
        std::this_thread::sleep_for(20ms);
        writes.open();
    });
    save_settings_now(writer, snapshot(2), status);  // waits for the background write first
    opener.join();
    EXPECT_FALSE(writer.started());
    // The order matters: had snapshot 1 landed after 2, the older settings would have overwritten
    // the newer ones.
    EXPECT_EQ(writes.log(), (std::vector<StoredSettings>{snapshot(1), snapshot(2)}));
    EXPECT_EQ(stored(), snapshot(2));
    EXPECT_TRUE(status.posts.empty());

    // The next background save starts a new worker.
    save_settings_in_background(writer, snapshot(3), status);
    EXPECT_TRUE(writer.started());
    writer.stop();
    EXPECT_EQ(stored(), snapshot(3));
}

TEST_F(SettingsWriterTest, DroppingTheWriterWaitsForTheWriteInProgress) {
    std::atomic<bool> entered{false}, finished{false};
    {
        SettingsWriter writer([&](const StoredSettings& settings) {
            entered = true;
            // Keeps the write in progress while the writer goes out of scope.
            std::this_thread::sleep_for(100ms);
            auto written = save_settings(settings);
            finished = true;
            return written;
        });
        writer.request(snapshot(4));
        // Without this wait the writer could be destroyed before the worker had picked up the
        // request, and the test would no longer cover a running write.
        ASSERT_TRUE(eventually([&] { return entered.load(); }));
    }
    // Leaving the block returns only after the step has finished, so the flag can be checked at
    // once with no further waiting.
    EXPECT_TRUE(finished);
    EXPECT_EQ(stored(), snapshot(4));
}

TEST_F(SettingsWriterTest, ADeadWorkerIsReplacedAndTheNewestSettingsStillLand) {
    std::atomic<int> calls{0};
    SettingsWriter writer([&](const StoredSettings& settings) -> tv::Result<void, engine::RackError> {
        // fetch_add returns the old count, so only the first call throws and ends the worker; the
        // replacement saves normally.
        if (calls.fetch_add(1) == 0) throw std::runtime_error("worker dies");
        return save_settings(settings);
    });
    test::RecordingSink status;
    save_settings_in_background(writer, snapshot(1), status);
    // The worker ends on its own thread some time after the request, so its end has to be polled
    // for.
    ASSERT_TRUE(eventually([&] { return writer.worker_gone(); }));

    save_settings_in_background(writer, snapshot(2), status);
    EXPECT_TRUE(status.posts.empty());  // not "sending on a closed channel"
    EXPECT_FALSE(writer.worker_gone());
    // Stopping waits for the second write, so the load below sees its result.
    writer.stop();
    EXPECT_EQ(stored(), snapshot(2));
}

// A failed write comes back once per failure, on a frame after it.
TEST_F(SettingsWriterTest, AReadOnlySettingsFileGivesOneAlertPerFailedWrite) {
    // Runs in a child so that it can drop root's privileges, which ignore file modes.
    ASSERT_EQ(::chmod(base().c_str(), 0777), 0);
    const int status = in_child([&]() -> int {
        // The group is changed first, since a process that has given up root's user id may no
        // longer change its group. The return values from 10 up tell the parent which step failed.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) return 10;
        if (!save_settings(snapshot(0))) return 11;
        const std::string folder = root().string();
        // Creating or renaming an entry needs write permission on the folder, so taking it away
        // makes each later save fail while the existing file stays readable.
        if (::chmod(folder.c_str(), 0555) != 0) return 12;

        int result = 0;
        {
            GatedWrites writes;
            SettingsWriter writer(writes.step());
            test::RecordingSink alerts;
            writes.open();
            for (int k = 1; k <= 2 && result == 0; ++k) {
                poll_settings_writer(writer, alerts);  // nothing yet this frame
                save_settings_in_background(writer, snapshot(k), alerts);
                // Once write k has finished but before the next poll, the sink must still hold
                // only the k - 1 alerts of the earlier rounds.
                if (!writes.wait_finished(k)) result = 20;
                else if (alerts.posts.size() != static_cast<std::size_t>(k - 1)) result = 21;
                // The reply follows the write step's return; later frames find it.
                const bool shown = eventually([&] {
                    poll_settings_writer(writer, alerts);
                    return alerts.posts.size() >= static_cast<std::size_t>(k);
                });
                if (result == 0 && (!shown || alerts.posts.size() != static_cast<std::size_t>(k))) result = 22;
            }
            // One more poll with nothing new to report: a failure that was delivered twice would
            // raise the count above 2.
            poll_settings_writer(writer, alerts);
            if (result == 0 && alerts.posts.size() != 2) result = 23;
            for (const auto& post : alerts.posts) {
                if (result == 0 && post.kind != StatusKind::Alert) result = 24;
                // The alert must name the settings file itself. The system's reason after the
                // colon is left open.
                if (result == 0 && post.text.rfind("could not save `" + folder + "/settings.json`: ", 0) != 0) {
                    result = 25;
                }
            }
            writer.stop();
        }
        ::chmod(folder.c_str(), 0755);
        // Neither failed save may have touched the snapshot stored before the folder was locked.
        if (result == 0 && stored() != snapshot(0)) result = 26;
        return result;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A program killed at any moment leaves a settings file that reads back as one of the
// snapshots it asked to save.
TEST_F(SettingsWriterTest, KilledWhileSavingTheFileIsAlwaysWhole) {
    // Gives even a child killed before its first save a valid record to leave behind, the one
    // named Rig 0.
    ASSERT_TRUE(save_settings(snapshot(0)).has_value());
    // A fixed seed makes the sequence of delays the same each time the test runs.
    std::uint32_t seed = 12345;
    int reached_later_snapshots = 0;
    for (int run = 0; run < 40; ++run) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            SettingsWriter writer;
            // The loop has no end, so the child stops only when the parent kills it.
            for (int k = 1;; ++k) {
                writer.request(snapshot(k));
                if (k % 8 == 0) std::this_thread::sleep_for(200us);  // bursts of eight
            }
        }
        if (run % 4 == 0) {
            // Now and then let the child get a save through first, so that kills also land
            // between later writes, however slow the machine.
            const auto before = load_settings();
            EXPECT_TRUE(eventually([&] {
                const auto now = load_settings();
                return now && before && !(*now == *before);
            })) << "run " << run;
        }
        // A linear congruential step that relies on unsigned wrap-around. Its low bits vary least,
        // which is why the next line shifts eight of them away.
        seed = seed * 1664525u + 1013904223u;
        // The kill comes between 500 and 30499 microseconds later, which spreads it over different
        // stages of a save.
        std::this_thread::sleep_for(std::chrono::microseconds(500 + (seed >> 8) % 30000));
        ::kill(pid, SIGKILL);
        int wait_status = 0;
        ASSERT_EQ(::waitpid(pid, &wait_status, 0), pid);

        auto loaded = load_settings();
        ASSERT_TRUE(loaded.has_value()) << "run " << run << ": " << loaded.error().fmt();
        ASSERT_TRUE(loaded->last_preset.has_value());
        // Skips the four characters of "Rig " to recover k, so Rig 17 gives 17. The whole record
        // is then compared with a freshly built snapshot(17).
        const int k = std::stoi(loaded->last_preset->name.substr(4));
        EXPECT_EQ(*loaded, snapshot(k)) << "run " << run;
        if (k > 0) ++reached_later_snapshots;
    }
    // Guards against an empty success: if no child had ever completed a save, each run would just
    // have read back snapshot 0.
    EXPECT_GT(reached_later_snapshots, 0);
}

}  // namespace
}  // namespace tv::app
