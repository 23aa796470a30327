/*
 * Tests the worker that swaps a running audio session for one with other settings. It takes over
 * the current session, works on a thread of its own, and hands back through poll() a result with a
 * session, a message, or both. WorkerRig supplies the fake devices, and its apply() covers the
 * whole path from spawn to result. The tests go through a change that works, a return to the
 * previous settings, a failure of both, inputs that get lost, and a worker dropped before its
 * result is fetched.
 */
#include "audio/session/audio_settings_worker.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>

#include "../output_worker_support.hpp"
#include "tv_test/fake_stream_host.hpp"

namespace tv::audio::testing {
namespace {

using namespace std::chrono_literals;

// An absent name and an empty one count as different, and names are compared with their case:
// "out" against "Out" is a change.
TEST(AudioConfigChanged, ComparesEveryFieldAndAbsentOnlyEqualsAbsent) {
    const AudioConfig base{std::nullopt, std::string("out"), 48000, 256};
    EXPECT_FALSE(audio_config_changed(base, base));
    auto empty_input = base;
    empty_input.input = std::string();
    EXPECT_TRUE(audio_config_changed(base, empty_input));
    auto other_rate = base;
    other_rate.sample_rate = 96000;
    EXPECT_TRUE(audio_config_changed(base, other_rate));
    auto other_buffer = base;
    other_buffer.buffer_frames = 512;
    EXPECT_TRUE(audio_config_changed(base, other_buffer));
    auto other_output = base;
    other_output.output = std::string("Out");
    EXPECT_TRUE(audio_config_changed(base, other_output));
}

// Holds the devices, the shared controls and the session to be replaced. Sessions and workers get
// pointers to its host, so it has to outlive them.
struct WorkerRig {
    WorkerRig() {
        out = add_output("fake out");
        other = add_output("other out");
        host.default_output = out;
        in = host.add(std::string("guitar in"));
        in->input_ranges = {SupportedConfigRange{1, 8000, 192000, std::nullopt, SampleFormat::F32}};
        host.default_input = in;
        // The callback holds its own share of the counter, so a late wake-up never touches a
        // counter that is gone.
        wake = std::make_shared<const std::function<void()>>([w = wakes] { ++*w; });
    }
    std::shared_ptr<test::FakeDeviceSpec> add_output(const std::string& name) {
        auto spec = host.add(name);
        spec->output_ranges = {SupportedConfigRange{2, 8000, 192000, BufferSizeRange{16, 4096}, SampleFormat::F32}};
        spec->default_output = SupportedStreamConfig{2, 48000, BufferSizeRange{16, 4096}, SampleFormat::F32};
        return spec;
    }
    // Built anew for each call, but with the same shared controls, so each session started through
    // it refers to the rig's own bypass, riff and looper.
    SessionStartArgs args() {
        OutputEnvironment environment;
        environment.host = &host;
        return SessionStartArgs{engine::RackState::make_default(), nullptr, 3, wake,
                                SessionShared{bypass, riff, riff_index, looper}, environment};
    }
    // `wakes`: whether the session's renderer wakes the window (counted in `wakes`).
    std::unique_ptr<AudioSession> start(const AudioConfig& config, bool wakes = true) {
        auto a = args();
        if (!wakes) a.wake_window = nullptr;
        auto s = AudioSession::start(config, a.rack, a.impulse, a.generation, a.wake_window, a.shared, a.environment);
        // A failed start becomes a null pointer and its error is lost, so callers check for null;
        // a test that needs the error calls AudioSession::start itself.
        return s ? std::move(*s) : nullptr;
    }
    // Runs one change to its end. `current` may be null, which stands for no earlier session.
    AudioSettingsResult apply(const AudioConfig& config) {
        auto worker = AudioSettingsWorker::spawn(current, config, args());
        EXPECT_TRUE(worker);
        // spawn() takes the session out of `current` at once: from here on the worker owns it, and
        // the caller gets a session back only through the result.
        EXPECT_EQ(current, nullptr);
        std::optional<AudioSettingsResult> result;
        // The result is stored within the condition, as the poll that returns it is the one to
        // keep. The long limit leaves room for stopping one session and starting another or two.
        EXPECT_TRUE(wait_until([&] { return (result = worker->poll()).has_value(); }, 20s));
        // After a timeout an empty result is returned, so the caller's checks fail on a null
        // session and nothing is read from a missing value.
        return result ? std::move(*result) : AudioSettingsResult{};
    }

    test::FakeStreamHost host;
    std::shared_ptr<test::FakeDeviceSpec> out, other, in;
    std::shared_ptr<std::atomic<int>> wakes = std::make_shared<std::atomic<int>>(0);
    WakeWindow wake;
    std::shared_ptr<std::atomic<bool>> bypass = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> riff = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint8_t>> riff_index = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<LooperControl> looper = std::make_shared<LooperControl>();
    std::unique_ptr<AudioSession> current;
};

// The kernel cuts thread names to 15 characters, so callers pass the cut form.
std::size_t threads_named(const std::string& name) {
    std::size_t n = 0;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string comm;
        std::getline(in, comm);
        n += comm == name;
    }
    return n;
}

// The settings the tests start from. The output is named while the input is left to the default,
// which exists in the rig.
const AudioConfig kFake{std::nullopt, std::string("fake out"), 48000, 256};

TEST(AudioSettingsWorker, AppliesANewBufferSize) {
    WorkerRig rig;
    // The session being replaced does not count: in a slow build it renders long enough before
    // the worker stops it for its meters to wake the window too.
    rig.current = rig.start(kFake, /*wakes=*/false);
    ASSERT_NE(rig.current, nullptr);
    // Only the buffer size differs from the running session, so the result's 512 frames can come
    // from nowhere but the new settings.
    auto config = kFake;
    config.buffer_frames = 512;
    auto result = rig.apply(config);
    ASSERT_NE(result.session, nullptr);
    EXPECT_EQ(result.session->buffer_frames(), 512u);
    EXPECT_EQ(result.message, std::nullopt);
    // The worker's own wake-up; the new session renders while the old one plays on
    // until then, and its meters may wake the window as well.
    EXPECT_GE(*rig.wakes, 1);
}

TEST(AudioSettingsWorker, AVanishedOutputRestoresThePreviousSettings) {
    WorkerRig rig;
    rig.current = rig.start(kFake);
    ASSERT_NE(rig.current, nullptr);
    auto config = kFake;
    config.output = std::string("gone out");
    // The same start is made directly to obtain its error, so the worker's message can be compared
    // in full without spelling the text out here.
    auto expected = AudioSession::start(config, rig.args().rack, nullptr, 3, nullptr, rig.args().shared, rig.args().environment);
    ASSERT_FALSE(expected);
    auto result = rig.apply(config);
    ASSERT_NE(result.session, nullptr);
    EXPECT_EQ(result.session->output_device(), "fake out");
    // The whole config is compared: the restored session must carry the old settings and not a
    // mixture with the failed ones.
    EXPECT_EQ(result.session->config(), kFake);
    EXPECT_EQ(result.message, expected.error().display());
}

TEST(AudioSettingsWorker, BothSettingsFailingLeavesNoSessionAndBothTexts) {
    WorkerRig rig;
    rig.current = rig.start(kFake);
    ASSERT_NE(rig.current, nullptr);
    rig.out->name = std::string("renamed out");  // the running device is gone under its old name
    auto config = kFake;
    config.output = std::string("gone out");
    auto result = rig.apply(config);
    EXPECT_EQ(result.session, nullptr);
    ASSERT_TRUE(result.message);
    // The message holds the error of the new settings, then this separator, then the error of the
    // previous ones.
    const auto at = result.message->find(". Previous settings: ");
    ASSERT_NE(at, std::string::npos) << *result.message;
    EXPECT_NE(result.message->find("gone out"), std::string::npos);
    // The search begins at the separator, so the old device's name must stand in the second half.
    EXPECT_NE(result.message->find("fake out", at), std::string::npos) << *result.message;
}

// Without an earlier session an input that does not open leaves the output running; with
// an earlier session whose input worked, the apply fails and the earlier settings return.
TEST(AudioSettingsWorker, AnAbsentNamedInputRunsOutputOnlyUnlessAnInputWorkedBefore) {
    WorkerRig rig;
    auto config = kFake;
    config.input = std::string("bass in");
    const AudioError absent{AudioError::Kind::DeviceNotFound, "bass in"};
    // Nothing is in `current` yet, so there is no earlier input to lose: the missing one is
    // reported by the session and not by the message.
    auto first = rig.apply(config);
    ASSERT_NE(first.session, nullptr);
    EXPECT_EQ(first.message, std::nullopt);
    EXPECT_TRUE(first.session->input_unavailable());
    EXPECT_EQ(first.session->input_error(), absent);
    // Dropped before the next session starts, so the two do not run side by side on the same fake
    // output.
    first.session.reset();

    rig.current = rig.start(kFake);
    ASSERT_NE(rig.current, nullptr);
    ASSERT_FALSE(rig.current->input_unavailable());
    // The same config as before now has the opposite outcome, because the session it replaces had
    // a working input.
    auto second = rig.apply(config);
    EXPECT_EQ(second.message, absent.display());
    ASSERT_NE(second.session, nullptr);
    EXPECT_FALSE(second.session->input_unavailable());  // the earlier input, back
}

TEST(AudioSettingsWorker, ALostDefaultInputCountsAsAFailure) {
    WorkerRig rig;
    rig.current = rig.start(kFake);
    ASSERT_NE(rig.current, nullptr);
    ASSERT_FALSE(rig.current->input_unavailable());
    // Switched on only after the first session has its input, so the new settings and the return
    // to the old ones both meet the failure.
    rig.in->ranges_fail = true;
    auto config = kFake;
    config.buffer_frames = 512;
    auto result = rig.apply(config);
    // A session started by itself records no error for a missing default input. The worker knows
    // that the earlier one worked, so it has to report the loss, naming `default input` in place
    // of a device.
    EXPECT_EQ(result.message, "no audio device matches `default input`");
    ASSERT_NE(result.session, nullptr);
    EXPECT_EQ(result.session->buffer_frames(), 256u);  // the previous settings, still without input
}

TEST(AudioSettingsWorker, AnUnpolledResultIsDroppedOnTheWorker) {
    WorkerRig rig;
    {
        // `current` is null here, so the session the worker starts is the only one, and the counts
        // below concern it alone.
        auto worker = AudioSettingsWorker::spawn(rig.current, kFake, rig.args());
        ASSERT_TRUE(worker);
        // Once the input stream has been built, the worker is well into its start. Whether the
        // result is ready when the scope ends is left open, and the checks below must hold either
        // way.
        ASSERT_TRUE(wait_until([&] { return rig.in->streams_built.load() == 1; }));
    }
    // Dropping the worker dropped its unreceived result and joined it: the
    // session it had started is gone with every thread of it.
    EXPECT_EQ(rig.looper.use_count(), 1);
    // Together with the looper above: only the rig's own pointers remain, so neither the session
    // nor the worker's arguments are still held anywhere.
    EXPECT_EQ(rig.bypass.use_count(), 1);
    EXPECT_EQ(threads_named("tessarvolind au"), 0u);
    EXPECT_EQ(threads_named("tessarvolind ca"), 0u);
}

}  // namespace
}  // namespace tv::audio::testing
