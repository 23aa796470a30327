/*
 * Tests the worker that opens an output stream, starts it and watches over it, using a fake device
 * host instead of real hardware. FakeRig ties together the host, a wrapper that can be told to
 * misbehave, and the far ends of what the renderer is given. A test adjusts these first, then
 * calls spawn and follows the worker through its status, the number of live streams and the
 * release of the start package. Status changes come from other threads, so they are mostly polled
 * with wait_until.
 */
#include "audio/session/output_worker.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "../output_worker_support.hpp"
#include "tv_test/fake_stream_host.hpp"

namespace tv::audio::testing {
namespace {

using namespace std::chrono_literals;
using tv::test::FakeDeviceSpec;
using tv::test::FakeStreamHost;

TEST(OutputBufferFrames, FollowsTheRequestAndTheDeviceRange) {
    struct Case {
        std::uint32_t requested;
        std::optional<BufferSizeRange> range;
        std::uint32_t expected;
    };
    // A request of 0 means 512. The size is then held between 16 and 16384, and after that to the
    // device's range. An upper bound of 0 switches the range off.
    const Case cases[] = {
        {0, std::nullopt, 512},
        {8, std::nullopt, 16},
        {20000, std::nullopt, 16384},
        {256, std::nullopt, 256},
        {4096, BufferSizeRange{64, 2048}, 2048},
        {32, BufferSizeRange{64, 2048}, 64},
        {0, BufferSizeRange{64, 2048}, 512},
        {16, BufferSizeRange{0, 2048}, 16},
        {20000, BufferSizeRange{0, 0}, 16384},  // an upper bound of 0 says nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(output_buffer_frames(c.requested, c.range), c.expected) << c.requested;
    }
    // A lower bound of 0 clamps at 1.
    EXPECT_EQ(output_buffer_frames(16, BufferSizeRange{0, 8}), 8u);
    // The device range is applied last, so it may push the size below the usual minimum of 16.
    EXPECT_EQ(output_buffer_frames(16, BufferSizeRange{0, 1}), 1u);
}

struct FakeRig {
    FakeRig() {
        // The rig and the host share this spec, so a test can still change the device after
        // construction, as long as it does so before spawn.
        spec = host.add(std::string("fake out"));
        const BufferSizeRange range{16, 4096};
        spec->output_ranges = {SupportedConfigRange{2, 8000, 192000, range, SampleFormat::F32}};
        spec->default_output = SupportedStreamConfig{2, 48000, range, SampleFormat::F32};
        host.default_output = spec;
        // A plain pointer into this rig, so the rig must not be copied or moved and has to outlive
        // the worker's use of the host.
        environment.host = &wrapped;
    }

    Result<OutputWorker, StreamStartError> spawn(std::uint32_t buffer_frames = 256, bool clock_check = true) {
        // No device is named in the request, so the host's default output is opened.
        return spawn_output_worker(OutputRequest{std::nullopt, 48000, buffer_frames, clock_check}, ends.package(),
                                   environment);
    }

    FakeStreamHost host;
    std::shared_ptr<FakeDeviceSpec> spec;
    std::shared_ptr<Misbehaviour> misbehaviour = std::make_shared<Misbehaviour>();
    // Built from host and misbehaviour, so both must stay declared above it.
    WrappedHost wrapped{host, misbehaviour};
    OutputEnvironment environment;
    SessionEnds ends;
};

TEST(OutputWorker, StartsReportsReadyAndStops) {
    FakeRig rig;
    auto worker = rig.spawn(256);
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_EQ(worker->report(), (StreamReport{"fake out", 48000, 256, 2}));
    auto meters = rig.ends.engine_receiver->wait_for(1s);
    ASSERT_EQ(meters.status, RecvStatus::Value);
    EXPECT_NE(*meters.value, nullptr);
    // The clock check passes on a clocked device and the loop marks the stream running.
    EXPECT_TRUE(wait_until([&] { return worker->state()->status() == kStreamRunning; }));
    EXPECT_EQ(rig.misbehaviour->live_streams.load(), 1);
    worker->stop_and_join();
    EXPECT_EQ(rig.misbehaviour->live_streams.load(), 0);
    EXPECT_TRUE(rig.ends.package_released());
}

TEST(OutputWorker, ErrorCallbackStoresDeviceGoneAndStreamError) {
    FakeRig rig;
    auto worker = rig.spawn(256, /*clock_check=*/false);
    ASSERT_TRUE(worker) << worker.error().text();
    // Without a clock check the stream is already marked running when spawn returns, so no polling
    // is needed here.
    EXPECT_EQ(worker->state()->status(), kStreamRunning);
    ASSERT_NE(rig.host.last_stream, nullptr);
    rig.host.last_stream->inject_error(StreamError{StreamError::Kind::Other, 5});
    // Waits before the next error is injected; otherwise the second status could replace this one
    // before it was seen.
    EXPECT_TRUE(wait_until([&] { return worker->state()->status() == kStreamError; }));
    rig.host.last_stream->inject_error(StreamError{StreamError::Kind::DeviceGone, 19});
    EXPECT_TRUE(wait_until([&] { return worker->state()->status() == kStreamDeviceGone; }));
    // Errors from the stream callback show up in the status only and leave last_audio_error()
    // empty.
    EXPECT_FALSE(worker->state()->last_audio_error());
}

TEST(OutputWorker, DeviceWithoutClockGetsStatus3AndItsStreamDropped) {
    FakeRig rig;
    rig.spec->pace = FakeDeviceSpec::Pace::Swallow;
    render_lightly(rig.ends);
    auto worker = rig.spawn(256);
    // The start itself succeeds. The missing clock is found later, while the stream is already
    // running.
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_TRUE(wait_until([&] { return worker->state()->status() == kStreamNoPlaybackClock; }));
    // The worker lets go of the stream by itself, before anyone asks it to stop, and stop_and_join
    // must still work afterwards.
    EXPECT_TRUE(wait_until([&] { return rig.misbehaviour->live_streams.load() == 0; }));
    worker->stop_and_join();
}

TEST(OutputWorker, SlowRendererBuildDoesNotTimeOut) {
    FakeRig rig;
    rig.environment.build_renderer = [](std::uint32_t rate, RendererStartPackage package) {
        // Twice the 5000 ms start limit. spawn waits it out and succeeds, so that limit does not
        // apply while the renderer is being built.
        std::this_thread::sleep_for(10s);
        return std::make_unique<AudioRenderer>(rate, std::move(package));
    };
    const auto start = std::chrono::steady_clock::now();
    auto worker = rig.spawn(256);
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_GE(std::chrono::steady_clock::now() - start, 10s);
    worker->stop_and_join();
}

TEST(OutputWorker, RefusedFixedBufferFallsBackToTheDeviceDefault) {
    FakeRig rig;
    rig.spec->refuse_fixed_buffer = true;
    // Larger than the 128 frames asked for, so one callback needs several render blocks: 128, 128
    // and 44.
    rig.spec->default_callback_frames = 300;
    auto worker = rig.spawn(128);
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_EQ(worker->report().buffer_frames, 128u);  // the computed size, not the device's
    ASSERT_NE(rig.host.last_stream, nullptr);
    EXPECT_EQ(rig.host.last_stream->frames_per_callback(), 300u);
    // 300-frame callbacks are rendered in chunks of at most 128 frames and keep running.
    EXPECT_TRUE(wait_until([&] { return rig.host.last_stream->callbacks() >= 10; }));
    EXPECT_TRUE(wait_until([&] { return worker->state()->status() == kStreamRunning; }));
    worker->stop_and_join();
}

TEST(OutputWorker, BothBuffersRefusedGiveTheCombinedText) {
    FakeRig rig;
    rig.spec->refuse_fixed_buffer = true;
    rig.misbehaviour->refuse_default_buffer = true;
    auto worker = rig.spawn(128);
    ASSERT_FALSE(worker);
    ASSERT_TRUE(worker.error().is_stream());
    // The text carries both reasons, so the first refusal is not lost when the fallback fails as
    // well.
    EXPECT_EQ(worker.error().text(),
              "audio stream error: output stream failed with fixed buffer (fixed buffer refused); default buffer also "
              "failed: default buffer refused");
    EXPECT_TRUE(rig.ends.package_released());
}

TEST(OutputWorker, StreamThatWontPlayIsAFailureNotReady) {
    FakeRig rig;
    rig.misbehaviour->play_error = "the device would not start";
    auto worker = rig.spawn(256);
    ASSERT_FALSE(worker);
    EXPECT_EQ(worker.error().text(), "audio stream error: the device would not start");
    // The stream was built and only then failed to play, which is why its release is checked next.
    EXPECT_EQ(rig.spec->streams_built.load(), 1);
    // Read without polling: the stream must already be gone when spawn returns the error.
    EXPECT_EQ(rig.misbehaviour->live_streams.load(), 0);  // released
    EXPECT_TRUE(rig.ends.package_released());
}

TEST(OutputWorker, MissingDeviceFailsWithTheDeviceError) {
    FakeRig rig;
    rig.host.default_output = nullptr;
    auto worker = rig.spawn(256);
    ASSERT_FALSE(worker);
    EXPECT_TRUE(worker.error().is_device());
    EXPECT_TRUE(rig.ends.package_released());
}

TEST(OutputWorker, WaiterTimingOutDuringOpenEndsTheWorkerAtPreparing) {
    // On the heap: the released worker may still use the host after the test body.
    auto rig = std::make_shared<FakeRig>();
    // Longer than the 5000 ms start limit, so the caller gives up while the worker is still inside
    // the open call.
    rig->misbehaviour->open_delay = 6500ms;
    auto built = std::make_shared<std::atomic<bool>>(false);
    // Captures the shared flag by value, so the flag lives as long as this function does, even if
    // the worker calls it late.
    rig->environment.build_renderer = [built](std::uint32_t rate, RendererStartPackage package) {
        *built = true;
        return std::make_unique<AudioRenderer>(rate, std::move(package));
    };
    const auto start = std::chrono::steady_clock::now();
    auto worker = rig->spawn(256);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(worker);
    EXPECT_EQ(worker.error().text(), "audio stream start timed out after 5000 ms");
    EXPECT_GE(waited, 5s);
    // Returning before the 6500 ms open is over shows that spawn does not wait for the worker
    // after the timeout.
    EXPECT_LT(waited, 6500ms);
    // The worker notices at its Preparing send and ends without building anything.
    EXPECT_TRUE(wait_until([&] { return rig->ends.package_released(); }, 15s));
    EXPECT_FALSE(built->load());
    EXPECT_EQ(rig->spec->streams_built.load(), 0);
}

}  // namespace
}  // namespace tv::audio::testing
