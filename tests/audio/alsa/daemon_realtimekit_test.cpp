// Promotion through the fake RealtimeKit on the private system bus (fixture
// in tests/support), for a real stream callback thread.

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

#include "audio/session/audio_control_loop.hpp"
#include "../clock_probe.hpp"
#include "tv_test/audio_daemons.hpp"
#include "tv_test/fake_stream_host.hpp"

namespace tv::audio {
namespace {

using test::ClockProbe;

class DaemonRealtimeKit : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::use_audio_daemons()) GTEST_SKIP() << "the audio daemon fixtures are not running (run through ctest)";
    }
};

TEST_F(DaemonRealtimeKit, PromotesTheCallbackThreadAndDemotionRestoresItsPolicy) {
    test::FakeStreamHost host;
    auto spec = host.add("fake hw");
    auto state = std::make_shared<OutputStreamState>(kStreamStarting);
    auto stop = Channel<StopMessage>::unbounded();
    auto [clock, request] = new_playback_clock(true, {"fake hw", 48000, 256});
    // Set before the loop thread starts, so the loop can't read the old value.
    request->promote = true;  // stands in for a hardware PCM
    std::thread loop([&, request = request] { audio_control_loop(stop.receiver, request, state); });

    ClockProbe probe;
    test::FakeDevice device(spec);
    ASSERT_TRUE(probe.start(device, std::move(clock), 2, 48000, 256));
    // Zero means that the callback has not run yet, so there is no thread to look for in the log.
    ASSERT_TRUE(ClockProbe::wait_until([&] { return probe.callback_tid.load() != 0; }));
    const std::int64_t tid = probe.callback_tid.load();
    const std::string expected = "MakeThreadRealtimeWithPID pid=" + std::to_string(::getpid()) + " tid=" + std::to_string(tid);
    const bool asked = ClockProbe::wait_until([&] { return test::fake_realtimekit_log().find(expected) != std::string::npos; });
    EXPECT_TRUE(asked) << test::fake_realtimekit_log();
    // Without a logged request the policy would say nothing about the service.
    if (asked) {
        EXPECT_NE(::sched_getscheduler(pid_t(tid)), SCHED_OTHER) << "the service changed the policy";
    }
    EXPECT_EQ(state->status(), kStreamRunning);
    EXPECT_EQ(state->last_audio_error(), std::nullopt);

    (void)stop.sender.send(StopMessage{});
    // Joining first lets the loop finish its demotion. The probe is still in scope, so the
    // callback thread can still be asked for its policy.
    loop.join();
    EXPECT_EQ(::sched_getscheduler(pid_t(tid)), SCHED_OTHER) << "demoted when the stream stops";
    EXPECT_EQ(state->last_audio_error(), std::nullopt);
}

TEST_F(DaemonRealtimeKit, ANonHardwareDeviceIsNotPromoted) {
    // The log may already hold requests of other tests, so the text is compared with this snapshot
    // and not with an empty one.
    const std::string before = test::fake_realtimekit_log();
    test::FakeStreamHost host;
    auto spec = host.add("fake");
    auto state = std::make_shared<OutputStreamState>(kStreamStarting);
    auto stop = Channel<StopMessage>::unbounded();
    auto [clock, request] = new_playback_clock(true, {"tv_pulse_null", 48000, 256});
    // The PCM's name alone has settled this: the request is not marked for promotion.
    ASSERT_FALSE(request->promote);
    std::thread loop([&, request = request] { audio_control_loop(stop.receiver, request, state); });
    ClockProbe probe;
    test::FakeDevice device(spec);
    ASSERT_TRUE(probe.start(device, std::move(clock), 2, 48000, 256));
    // Waits until the loop has accepted the clock, so it had its chance to ask before the log is
    // compared.
    ASSERT_TRUE(ClockProbe::wait_until([&] { return state->status() == kStreamRunning; }));
    (void)stop.sender.send(StopMessage{});
    loop.join();
    EXPECT_EQ(test::fake_realtimekit_log(), before);
}

}  // namespace
}  // namespace tv::audio
