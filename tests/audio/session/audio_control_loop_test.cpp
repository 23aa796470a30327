/*
 * Runs audio_control_loop on a thread of its own and checks what it does with its two inputs: a
 * verdict published in a CallbackThreadSlot and a stop message sent on a channel. The outcome is
 * read from the shared OutputStreamState and from a promoter that records its calls. Most tests
 * publish the verdict by hand; VerdictRun lets the callbacks of a fake device reach it instead. A
 * test starts the loop, publishes, waits for the effect, stops and joins, and reads the recorded
 * calls last. The final test leaves the loop out and calls the RealtimeKit promoter directly.
 */
#include "audio/session/audio_control_loop.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>
#include <thread>

#include "../clock_probe.hpp"
#include "tv_test/audio_daemons.hpp"
#include "tv_test/fake_stream_host.hpp"
#include "tv_test/temp_dir.hpp"

namespace tv::audio {
namespace {

using namespace std::chrono_literals;
using test::ClockProbe;

// Takes the place of a real promoter, so no thread's scheduling changes. The loop thread calls it
// while the test thread may be looking, which is why both methods take the mutex.
class RecordingPromoter final : public RealtimePromoter {
public:
    struct Call {
        std::int64_t tid;
        std::uint32_t buffer_frames;
        std::uint32_t sample_rate;
    };
    // Tests set these before the loop starts, since they write them without the mutex. An empty
    // optional means the call succeeds.
    std::optional<std::string> promote_error;
    std::optional<std::string> demote_error;

    Result<PromotionHandle, std::string> promote(const ThreadIdentity& thread, std::uint32_t buffer_frames,
                                                 std::uint32_t sample_rate) override {
        std::lock_guard lock(mutex);
        // Recorded before the error is returned, so a test can wait for an attempt that is going
        // to fail.
        promotions.push_back({thread.tid, buffer_frames, sample_rate});
        if (promote_error) return unexpected(*promote_error);
        // The handle carries the thread's identity, from which demote() takes the tid it records.
        // A promotion and its demotion can so be matched.
        return PromotionHandle{thread};
    }
    Result<void, std::string> demote(const PromotionHandle& handle) override {
        std::lock_guard lock(mutex);
        demotions.push_back(handle.thread.tid);
        if (demote_error) return unexpected(*demote_error);
        return {};
    }

    // Needed for the two vectors as long as the loop runs. After stop_and_join() the tests read
    // them without it, because the join orders the loop's writes before those reads.
    std::mutex mutex;
    std::vector<Call> promotions;
    std::vector<std::int64_t> demotions;
};

// Runs the control loop on its own thread for one test.
struct LoopRun {
    std::shared_ptr<OutputStreamState> state = std::make_shared<OutputStreamState>(kStreamStarting);
    // start() copies this pointer into the request, so a different slot has to be put here before
    // start(), as VerdictRun does.
    std::shared_ptr<CallbackThreadSlot> slot = std::make_shared<CallbackThreadSlot>();
    Channel<StopMessage> stop = Channel<StopMessage>::unbounded();
    // Lets a test see that the loop has ended without joining, which would block on a loop that
    // still waits.
    std::atomic<bool> returned{false};
    std::thread thread;

    // The thread keeps a reference to the promoter and a pointer to this object, so both must stay
    // in place until the join. The tests declare the promoter ahead of the run for that reason.
    void start(RealtimePromoter& promoter, bool promote, std::uint32_t rate = 48000, std::uint32_t frames = 256) {
        RealtimeRequest request{slot, frames, rate, promote};
        thread = std::thread([this, request, &promoter]() mutable {
            audio_control_loop(stop.receiver, request, state, promoter);
            returned = true;
        });
    }
    // Also right for a loop that has already returned by itself: the result of the send is
    // ignored, and a finished thread still has to be joined.
    void stop_and_join() {
        (void)stop.sender.send(StopMessage{});
        thread.join();
    }
    // The test thread's own identity, published as if it were the callback thread's. It only has
    // to be a real tid that can be recognised in the recorded calls.
    ThreadIdentity me() const { return *current_thread_identity(); }
};

TEST(AudioControlLoop, StopBeforeTheVerdictPromotesNothing) {
    RecordingPromoter promoter;
    LoopRun run;
    run.start(promoter, true);
    // Gives the loop time to settle into waiting for a verdict, so that the stop normally meets it
    // there and not on its way in.
    std::this_thread::sleep_for(30ms);
    run.stop_and_join();
    EXPECT_TRUE(promoter.promotions.empty());
    EXPECT_TRUE(promoter.demotions.empty());
    EXPECT_EQ(run.state->status(), kStreamStarting);
}

// Promotion is asked for here, yet none may follow: this verdict ends the loop before it has
// anything to promote.
TEST(AudioControlLoop, NoPlaybackClockStopsTheLoopWithStatusThree) {
    RecordingPromoter promoter;
    LoopRun run;
    run.start(promoter, true);
    ASSERT_TRUE(run.slot->try_publish(CallbackThreadSlot::NoPlaybackClock, {}));
    EXPECT_TRUE(ClockProbe::wait_until([&] { return run.returned.load(); })) << "returns without a stop message";
    run.stop_and_join();
    EXPECT_EQ(run.state->status(), kStreamNoPlaybackClock);
    EXPECT_EQ(stream_error_text(*run.state), "audio output device is consuming samples without a playback clock");
    EXPECT_TRUE(promoter.promotions.empty());
}

// The rate handed to the promoter has a floor of 8000: 0 and 4000 become 8000, 8000 stays, and
// 96000 passes through unchanged. The last case asks for no promotion, so its expected rate of 0
// is never compared.
TEST(AudioControlLoop, GoodVerdictPromotesHardwareOnlyWithTheRateRaisedTo8000) {
    struct Case {
        bool promote;
        std::uint32_t rate;
        std::uint32_t expected_rate;
    };
    for (const Case c : {Case{true, 0, 8000}, Case{true, 4000, 8000}, Case{true, 8000, 8000},
                         Case{true, 96000, 96000}, Case{false, 48000, 0}}) {
        RecordingPromoter promoter;
        LoopRun run;
        run.start(promoter, c.promote, c.rate, 128);
        const ThreadIdentity me = run.me();
        ASSERT_TRUE(run.slot->try_publish(CallbackThreadSlot::IdentityPresent, me));
        ASSERT_TRUE(ClockProbe::wait_until([&] { return run.state->status() == kStreamRunning; }));
        // The running status does not prove that promote() has been called as well, so the call is
        // waited for separately, under the lock the loop thread records it with.
        if (c.promote) {
            ASSERT_TRUE(ClockProbe::wait_until([&] {
                std::lock_guard lock(promoter.mutex);
                return !promoter.promotions.empty();
            }));
        }
        EXPECT_FALSE(run.returned.load()) << "the loop waits for its stop message";
        run.stop_and_join();
        if (!c.promote) {
            EXPECT_TRUE(promoter.promotions.empty());
            continue;
        }
        // Exactly one promotion, made with the published tid and the frames from the request; the
        // demotion below must name the same tid.
        ASSERT_EQ(promoter.promotions.size(), 1u);
        EXPECT_EQ(promoter.promotions[0].tid, me.tid);
        EXPECT_EQ(promoter.promotions[0].buffer_frames, 128u);
        EXPECT_EQ(promoter.promotions[0].sample_rate, c.expected_rate) << "rate " << c.rate;
        EXPECT_EQ(promoter.demotions, std::vector<std::int64_t>{me.tid}) << "demoted at stop";
    }
}

// The good verdict may move the status from starting to running but must not cover an error that
// got there first.
TEST(AudioControlLoop, AnErrorCodeWrittenWhileTheVerdictIsPendingStays) {
    RecordingPromoter promoter;
    LoopRun run;
    run.start(promoter, false);
    run.state->set_status(kStreamDeviceGone);
    ASSERT_TRUE(run.slot->try_publish(CallbackThreadSlot::IdentityPresent, run.me()));
    // A correct loop changes nothing that could be waited for, so a fixed pause gives it time to
    // act on the verdict before the stop.
    std::this_thread::sleep_for(50ms);
    run.stop_and_join();
    EXPECT_EQ(run.state->status(), kStreamDeviceGone);
    EXPECT_EQ(stream_error_text(*run.state), "audio output device is no longer available");
}

// Without an identity there is no thread to promote. The stream still counts as running, and the
// skipped promotion is not recorded as an error.
TEST(AudioControlLoop, UnavailableIdentityRunsWithoutPromotion) {
    RecordingPromoter promoter;
    LoopRun run;
    run.start(promoter, true);
    ASSERT_TRUE(run.slot->try_publish(CallbackThreadSlot::IdentityUnavailable, {}));
    ASSERT_TRUE(ClockProbe::wait_until([&] { return run.state->status() == kStreamRunning; }));
    run.stop_and_join();
    EXPECT_TRUE(promoter.promotions.empty());
    EXPECT_EQ(run.state->last_audio_error(), std::nullopt);
}

TEST(AudioControlLoop, PromotionAndDemotionFailuresArePrintedAndRecorded) {
    struct Case {
        std::optional<std::string> promote_error, demote_error;
        std::string expected;
    };
    // The first case fails at the verdict, the second only at the stop, after a promotion that
    // worked. Each therefore leaves one message.
    for (const auto& c : {Case{"no service", std::nullopt, "realtime audio scheduling unavailable: no service"},
                          Case{std::nullopt, "EPERM", "could not release realtime audio scheduling: EPERM"}}) {
        RecordingPromoter promoter;
        promoter.promote_error = c.promote_error;
        promoter.demote_error = c.demote_error;
        LoopRun run;
        // Capturing begins before the loop starts, so that nothing the loop prints can slip past
        // it.
        test::CapturedStderr err;
        run.start(promoter, true);
        ASSERT_TRUE(run.slot->try_publish(CallbackThreadSlot::IdentityPresent, run.me()));
        ASSERT_TRUE(ClockProbe::wait_until([&] {
            std::lock_guard lock(promoter.mutex);
            return !promoter.promotions.empty();
        }));
        // The promoter records the call before it returns the error, so the loop may not have
        // handled the failure yet. The pause gives a loop that wrongly gave up time to return.
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(run.returned.load()) << "audio goes on after a failed promotion";
        run.stop_and_join();
        // Compared as a whole, which also rules out a second line or a repeated message.
        EXPECT_EQ(err.text(), "audio-core: " + c.expected + "\n");
        EXPECT_EQ(run.state->last_audio_error(), c.expected);
        // A failed promotion gives no handle, so there is nothing to demote; a successful one is
        // demoted once even though that call fails.
        EXPECT_EQ(promoter.demotions.size(), c.promote_error ? 0u : 1u);
    }
}

// Codes 0 and 4 are no errors and give no text. Codes without a text of their own, tried with 5, 7
// and 255, share the unknown one.
TEST(StreamErrorText, CodesGiveTheirTexts) {
    const std::pair<std::uint8_t, std::optional<std::string>> cases[] = {
        {0, std::nullopt},
        {1, "audio output device is no longer available"},
        {2, "audio output backend reported a stream error"},
        {3, "audio output device is consuming samples without a playback clock"},
        {4, std::nullopt},
        {5, "audio output stream reported an unknown error"},
        {7, "audio output stream reported an unknown error"},
        {255, "audio output stream reported an unknown error"},
    };
    for (const auto& [code, text] : cases) {
        OutputStreamState state(code);
        EXPECT_EQ(stream_error_text(state), text) << int(code);
    }
    // The error text is kept apart from the status code: it starts out absent, and a later record
    // replaces the earlier one.
    OutputStreamState state(kStreamRunning);
    EXPECT_EQ(state.last_audio_error(), std::nullopt);
    state.record_audio_error("first");
    state.record_audio_error("second");
    EXPECT_EQ(state.last_audio_error(), "second");
}

// A device's verdict end to end: the stream's callbacks run the check, the
// control loop reads what they publish.
struct VerdictRun {
    test::FakeStreamHost host;
    std::shared_ptr<test::FakeDeviceSpec> spec = host.add("fake");
    ClockProbe probe;
    LoopRun loop;

    void start(test::FakeDeviceSpec::Pace pace, RealtimePromoter& promoter, bool promote) {
        spec->pace = pace;
        auto [clock, request] = new_playback_clock(true, {"fake", 48000, 256});
        // The slot has to be taken from the clock before the clock is moved into the probe, and
        // stored before loop.start() copies it. Otherwise the loop would wait on a slot the
        // callbacks never publish to.
        loop.slot = clock->slot;
        loop.start(promoter, promote);
        test::FakeDevice device(spec);
        ASSERT_TRUE(probe.start(device, std::move(clock), 2, 48000, 256));
    }
};

TEST(AudioControlLoop, ClockedDeviceRunsAndSwallowingDeviceIsStopped) {
    RecordingPromoter promoter;
    {
        VerdictRun run;
        run.start(test::FakeDeviceSpec::Pace::Clocked, promoter, false);
        // Relies on the check needing some callbacks before it decides, so that right after the
        // start the status is still untouched.
        EXPECT_EQ(run.loop.state->status(), kStreamStarting);
        EXPECT_TRUE(ClockProbe::wait_until([&] { return run.loop.state->status() == kStreamRunning; }));
        run.loop.stop_and_join();
    }
    {
        VerdictRun run;
        run.start(test::FakeDeviceSpec::Pace::Swallow, promoter, false);
        // No stop has been sent at this point: the loop must end because of what the callbacks
        // published.
        EXPECT_TRUE(ClockProbe::wait_until([&] { return run.loop.returned.load(); }));
        EXPECT_EQ(run.loop.state->status(), kStreamNoPlaybackClock);
        run.loop.stop_and_join();
    }
}

TEST(AudioControlLoop, WithoutASystemBusAudioGoesOnAndTheReasonIsShown) {
    // No socket exists at this path, so connecting fails. The variable is set before the loop
    // starts because the promoter runs on the loop's thread.
    test::ScopedEnv no_bus("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tessarvolind-test-bus");
    test::CapturedStderr err;
    VerdictRun run;
    run.start(test::FakeDeviceSpec::Pace::Clocked, realtimekit_promoter(), true);
    ASSERT_TRUE(ClockProbe::wait_until([&] { return run.loop.state->last_audio_error().has_value(); }));
    // Counted from after the failure was recorded. More than five further callbacks show that the
    // stream outlived it.
    const std::uint64_t before = run.probe.callbacks.load();
    EXPECT_TRUE(ClockProbe::wait_until([&] { return run.probe.callbacks.load() > before + 5; }));
    run.loop.stop_and_join();
    const std::string text = *run.loop.state->last_audio_error();
    // rfind with position 0 matches only at the start. The rest of the text is the connection
    // error's own wording, which the test leaves open.
    EXPECT_EQ(text.rfind("realtime audio scheduling unavailable: could not connect to the system bus: ", 0), 0u)
        << text;
    EXPECT_EQ(err.text(), "audio-core: " + text + "\n");
    EXPECT_EQ(run.loop.state->status(), kStreamRunning);
}

TEST(RealtimeKitPromoter, ABusThatNeverAnswersFailsWithinItsBudget) {
    // A socket that accepts connections and says nothing: the 25 s default
    // reply wait of libdbus would hold up a session stop.
    test::TempDir dir("tv-silent-bus");
    const std::string path = dir.file("bus");
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The address is zeroed and at most size minus one bytes are copied, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The test never calls accept(): the kernel completes connections up to the backlog, so the
    // client gets through and then waits for an answer that does not come.
    ASSERT_EQ(::listen(listener, 4), 0);
    test::ScopedEnv bus("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str());

    const auto before = std::chrono::steady_clock::now();
    auto handle = realtimekit_promoter().promote(*current_thread_identity(), 256, 48000);
    // Taken while the listener is still open. Closing it earlier would hang up on the client and
    // end the wait for the wrong reason.
    const auto took = std::chrono::steady_clock::now() - before;
    ::close(listener);
    ASSERT_FALSE(handle);
    EXPECT_FALSE(handle.error().empty());
    EXPECT_LT(took, 10s) << "bounded by the one-second budget, with room for a loaded machine";
}

}  // namespace
}  // namespace tv::audio
