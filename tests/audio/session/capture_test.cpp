/*
 * Checks the path from an input device to the capture ring: converting and mixing samples,
 * choosing an input configuration, and the thread that opens, runs and watches the stream. The
 * first tests call on_capture_data and pick_input_config directly with hand-made data. The thread
 * tests go through spawn_capture_thread with a fake host, whose device spec they change before the
 * spawn, and then read the ring's consumer end, the returned handle or its error. Wrapping hosts
 * stand in where a stream has to refuse its start or an open has to hang.
 */
#include "audio/session/capture.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "tv_test/fake_stream_host.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

namespace tv::audio::testing {
namespace {

using namespace std::chrono_literals;

// Takes the place of the ring's producer in on_capture_data. Block sizes and samples are kept
// apart, so a test can check the chunking and the mixed signal separately.
struct RecordingSink {
    std::vector<std::size_t> pushes;
    std::vector<float> samples;
    std::size_t push(std::span<const float> block) {
        pushes.push_back(block.size());
        samples.insert(samples.end(), block.begin(), block.end());
        // Reports the whole block as taken, so this sink never looks full to the caller.
        return block.size();
    }
};

template <typename Sample>
std::vector<float> mix(std::vector<Sample> interleaved, std::size_t channels) {
    RecordingSink sink;
    // The second argument counts samples over all channels, not frames: four values at two
    // channels are two frames.
    on_capture_data(interleaved.data(), interleaved.size(), channels, sink);
    return sink.samples;
}

TEST(CaptureData, ConvertsEachFormatAndMixesTheFirstTwoChannels) {
    // Plus and minus 2^30 scale to 0.5 and -0.5 and average to 0. The largest int32 rounds to full
    // scale as a float, hence exactly 1.0.
    EXPECT_EQ(mix<std::int32_t>({1 << 30, -(1 << 30), 2147483647, 2147483647}, 2), (std::vector<float>{0.0f, 1.0f}));
    // Unsigned samples are centred on 32768, so that value is silence and 0 is -1.0. With one
    // channel each sample is its own frame.
    EXPECT_EQ(mix<std::uint16_t>({32768, 0}, 1), (std::vector<float>{0.0f, -1.0f}));
    EXPECT_EQ(mix<std::int16_t>({-32768, 16384}, 1), (std::vector<float>{-1.0f, 0.5f}));
    // Channels three and four never reach the mix; a trailing partial frame is ignored.
    EXPECT_EQ(mix<float>({0.5f, 0.25f, 1.0f, -1.0f, 0.1f, 0.3f, 9.0f, 9.0f, 7.0f}, 4),
              (std::vector<float>{0.375f, 0.2f}));
}

TEST(CaptureData, PushesBlocksOf128AndTheRemainder) {
    std::vector<float> input(1000 * 2);
    // Both samples of a frame get the same value, i / 2 being the frame number, so the average of
    // the two gives that value back and a lost or repeated frame shows up below.
    for (std::size_t i = 0; i < input.size(); ++i) input[i] = float(i / 2) / 1000.0f;
    RecordingSink sink;
    on_capture_data(input.data(), input.size(), 2, sink);
    // Seven blocks of 128 make 896 frames, which leaves 104 of the 1000 for the last push.
    EXPECT_EQ(sink.pushes, (std::vector<std::size_t>{128, 128, 128, 128, 128, 128, 128, 104}));
    ASSERT_EQ(sink.samples.size(), 1000u);
    for (std::size_t i = 0; i < 1000; ++i) ASSERT_FLOAT_EQ(sink.samples[i], float(i) / 1000.0f);
}

TEST(PickInputConfig, RanksFormatThenChannelsThenHigherMinimum) {
    using F = CaptureFormat;
    // A candidate reads lowest rate, highest rate, channels, format. At 96000 the F32 entry is out
    // of range and I16 is taken; at 48000 both fit and the format decides for F32.
    const std::vector<InputCandidate> f32_narrow_i16_wide = {{44100, 48000, 2, F::F32}, {8000, 192000, 2, F::I16}};
    EXPECT_EQ(pick_input_config(f32_narrow_i16_wide, 96000)->format, F::I16);
    EXPECT_EQ(pick_input_config(f32_narrow_i16_wide, 48000)->format, F::F32);

    const std::vector<InputCandidate> mono_first = {{8000, 96000, 1, F::F32}, {8000, 96000, 2, F::F32}};
    EXPECT_EQ(pick_input_config(mono_first, 48000)->channels, 2);
    // The same format and channels, so the lowest rate decides: 44100 beats 8000.
    const std::vector<InputCandidate> two_stereo = {{8000, 96000, 2, F::F32}, {44100, 96000, 2, F::F32}};
    EXPECT_EQ(pick_input_config(two_stereo, 48000)->min_rate, 44100u);
    // With more than two channels on offer, the smaller count wins, here 3 over 4.
    const std::vector<InputCandidate> many = {{8000, 96000, 4, F::F32}, {8000, 96000, 3, F::F32}};
    EXPECT_EQ(pick_input_config(many, 48000)->channels, 3);
    // Zero channels never qualify; equal ranks keep the first listed.
    const std::vector<InputCandidate> ties = {{8000, 96000, 0, F::F32}, {8000, 96000, 1, F::U16}, {9000, 96000, 1, F::I32},
                                              {8000, 96000, 1, F::I32}};
    // The F32 entry drops out for its zero channels, I32 ranks above U16 although it is listed
    // later, and of the two I32 entries the minimum of 9000 beats 8000.
    EXPECT_EQ(pick_input_config(ties, 48000), (InputCandidate{9000, 96000, 1, F::I32}));
    // 100000 lies above each candidate's highest rate, so there is no result.
    EXPECT_FALSE(pick_input_config(ties, 100000));
    EXPECT_EQ(format_name_list(), "f32, i16, i32, u16");
}

// One stereo F32 device, reachable both by name and as the default. The spec is shared with the
// host, so a test can alter the device after the rig is built, but must do so before spawning the
// thread that reads it. Declare the rig before the handle, so that the handle is destroyed first.
struct CaptureRig {
    CaptureRig() {
        spec = host.add(std::string("guitar in"));
        spec->input_ranges = {SupportedConfigRange{2, 8000, 192000, std::nullopt, SampleFormat::F32}};
        spec->default_input = SupportedStreamConfig{2, 48000, std::nullopt, SampleFormat::F32};
        host.default_input = spec;
    }
    test::FakeStreamHost host;
    std::shared_ptr<test::FakeDeviceSpec> spec;
    SpscEnds<float> ring = make_spsc_ring<float>(8192);
};

TEST(CaptureThread, RunsTheInputStreamUntilStopped) {
    CaptureRig rig;
    auto handle = spawn_capture_thread(std::string("guitar in"), 48000, 0, rig.ring.producer, &rig.host);
    ASSERT_TRUE(handle) << handle.error().display();
    std::vector<float> out(8192);
    std::size_t got = 0;
    // The predicate stores the count it popped, and the wait ends at the first non-zero one, so
    // got still holds it afterwards.
    tv::test::wait_for([&] { return (got = rig.ring.consumer.pop(out)) > 0; }, 2500ms, 5ms);
    EXPECT_GT(got, 0u);
    handle->stop();
    // One build means the first configuration asked for was accepted, with no second attempt.
    EXPECT_EQ(rig.spec->streams_built.load(), 1);
}

TEST(CaptureThread, ReportsEachOpenFailure) {
    struct Case {
        // No name means the host's default input, which is why the second case's message names
        // "guitar in".
        std::optional<std::string> name;
        std::vector<SupportedConfigRange> ranges;
        bool ranges_fail;
        AudioError expected;
    };
    const std::vector<Case> cases = {
        {std::string("bass in"), {}, false, {AudioError::Kind::DeviceNotFound, "bass in"}},
        {std::nullopt, {SupportedConfigRange{2, 8000, 48000, std::nullopt, SampleFormat::F64}}, false,
         {AudioError::Kind::DeviceNotFound, "guitar in does not offer a 96000 Hz audio input this product can read (f32, i16, i32, u16)"}},
        {std::nullopt, {}, true, {AudioError::Kind::Backend, "input capabilities: ranges can't be read"}},
    };
    for (const auto& c : cases) {
        CaptureRig rig;
        rig.spec->input_ranges.insert(rig.spec->input_ranges.begin(), c.ranges.begin(), c.ranges.end());
        // Cuts off the rig's own F32 range behind the inserted ones: 1 + 1 entries resized to 1
        // leave just the F64 range. Cases without ranges keep the F32 one, so they fail for the
        // name or the failed query alone.
        if (!c.ranges.empty()) rig.spec->input_ranges.resize(c.ranges.size());
        rig.spec->ranges_fail = c.ranges_fail;
        auto handle = spawn_capture_thread(c.name, 96000, 0, rig.ring.producer, &rig.host);
        ASSERT_FALSE(handle);
        EXPECT_EQ(handle.error(), c.expected);
    }
}

TEST(CaptureThread, AsksForTheSessionsPeriodAndFallsBackToTheDevicesOwn) {
    for (const bool refuse : {false, true}) {
        CaptureRig rig;
        rig.spec->refuse_fixed_buffer = refuse;
        auto handle = spawn_capture_thread(std::string("guitar in"), 48000, 128, rig.ring.producer, &rig.host);
        ASSERT_TRUE(handle) << handle.error().display();
        ASSERT_NE(rig.host.last_stream, nullptr);
        // 128 is the period asked for; 256 is what the fake device runs at when it refuses a fixed
        // buffer.
        EXPECT_EQ(rig.host.last_stream->frames_per_callback(), refuse ? 256u : 128u);
        handle->stop();
    }
}

TEST(CaptureThread, AnInputThatFailsOrFallsSilentAfterTheStartIsLostWithinASecond) {
    // Only the limit is scaled for slow builds, not the 5 ms poll. The state is read once more
    // after the loop, so a loss right at the deadline still counts.
    auto lost_within = [](CaptureHandle& handle, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + tv::test::scaled(limit);
        while (!handle.lost() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        return handle.lost();
    };
    {
        CaptureRig rig;
        auto handle = spawn_capture_thread(std::string("guitar in"), 48000, 0, rig.ring.producer, &rig.host);
        ASSERT_TRUE(handle);
        std::this_thread::sleep_for(700ms);
        EXPECT_FALSE(handle->lost()) << "a running input counts as lost";
        rig.host.last_stream->inject_error(StreamError{StreamError::Kind::Other, 5});
        EXPECT_TRUE(lost_within(*handle, 1000ms));
        // The stream was not paused, so its callbacks go on; the loss has to outlast them. A loss
        // through silence, tested next, is taken back instead.
        std::this_thread::sleep_for(200ms);
        EXPECT_TRUE(handle->lost()) << "an error is final even while callbacks run";
        handle->stop();
    }
    {
        CaptureRig rig;
        auto handle = spawn_capture_thread(std::string("guitar in"), 48000, 0, rig.ring.producer, &rig.host);
        ASSERT_TRUE(handle);
        std::this_thread::sleep_for(100ms);  // some buffers first: a stream that never delivers gets longer
        // Pausing stops the callbacks without raising an error, so silence is the only sign of the
        // loss.
        ASSERT_TRUE(rig.host.last_stream->pause());
        EXPECT_TRUE(lost_within(*handle, 1000ms));
        ASSERT_TRUE(rig.host.last_stream->play());
        // The reverse wait: it ends as soon as the input no longer counts as lost.
        const auto end = std::chrono::steady_clock::now() + tv::test::scaled(1000ms);
        while (handle->lost() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(handle->lost()) << "callbacks came back";
        handle->stop();
    }
}

// A default input whose stream refuses to start.
class RefusedStream final : public Stream {
public:
    explicit RefusedStream(std::unique_ptr<Stream> inner) : inner_(std::move(inner)) {}
    // The inner stream is built and owned but never started, so the failure comes from the start
    // and not from the build.
    Result<void, std::string> play() override { return unexpected(std::string("device busy")); }
    Result<void, std::string> pause() override { return inner_->pause(); }
    std::uint64_t xrun_count() const override { return 0; }

private:
    std::unique_ptr<Stream> inner_;
};

// Forwards everything to the wrapped device and changes only the input stream it hands out.
class RefusingDevice final : public Device {
public:
    explicit RefusingDevice(std::unique_ptr<Device> inner) : inner_(std::move(inner)) {}
    std::optional<std::string> name() const override { return inner_->name(); }
    Result<SupportedStreamConfig, std::string> default_output_config() const override { return inner_->default_output_config(); }
    Result<std::vector<SupportedConfigRange>, std::string> supported_output_configs() const override {
        return inner_->supported_output_configs();
    }
    Result<SupportedStreamConfig, std::string> default_input_config() const override { return inner_->default_input_config(); }
    Result<std::vector<SupportedConfigRange>, std::string> supported_input_configs() const override {
        return inner_->supported_input_configs();
    }
    Result<std::unique_ptr<Stream>, std::string> build_output_stream(const StreamConfig& c, SampleFormat f, DataCallback d,
                                                                     ErrorCallback e) override {
        return inner_->build_output_stream(c, f, std::move(d), std::move(e));
    }
    Result<std::unique_ptr<Stream>, std::string> build_input_stream(const StreamConfig& c, SampleFormat f, DataCallback d,
                                                                    ErrorCallback e) override {
        auto s = inner_->build_input_stream(c, f, std::move(d), std::move(e));
        // A failed build passes through unchanged; only a stream that was really built gets
        // wrapped.
        if (!s) return s;
        return std::unique_ptr<Stream>(std::make_unique<RefusedStream>(std::move(*s)));
    }

private:
    std::unique_ptr<Device> inner_;
};

// Only the default input is wrapped. Devices from the lists start normally, so a test must ask for
// the default by passing no name. The inner host is held by reference and has to outlive this one.
class RefusingHost final : public StreamHost {
public:
    explicit RefusingHost(StreamHost& inner) : inner_(inner) {}
    Result<DeviceList, std::string> devices() override { return inner_.devices(); }
    Result<DeviceList, std::string> output_devices() override { return inner_.output_devices(); }
    Result<DeviceList, std::string> input_devices() override { return inner_.input_devices(); }
    std::unique_ptr<Device> default_output_device() override { return inner_.default_output_device(); }
    std::unique_ptr<Device> default_input_device() override {
        // Needs an inner host that has a default input, since the wrapper calls into the device
        // without checking it.
        return std::make_unique<RefusingDevice>(inner_.default_input_device());
    }

private:
    StreamHost& inner_;
};

TEST(CaptureThread, AStreamThatDoesNotStartIsAnError) {
    CaptureRig rig;
    RefusingHost host(rig.host);
    auto handle = spawn_capture_thread(std::nullopt, 48000, 0, rig.ring.producer, &host);
    ASSERT_FALSE(handle);
    // The text after "input stream: " is the error returned by play(), carried through word for
    // word.
    EXPECT_EQ(handle.error(), (AudioError{AudioError::Kind::StreamStart, "input stream: device busy"}));
}

// A host whose default input hangs in its open until released.
class HangingHost final : public StreamHost {
public:
    Result<DeviceList, std::string> devices() override { return DeviceList{}; }
    Result<DeviceList, std::string> output_devices() override { return DeviceList{}; }
    Result<DeviceList, std::string> input_devices() override { return DeviceList{}; }
    std::unique_ptr<Device> default_output_device() override { return nullptr; }
    std::unique_ptr<Device> default_input_device() override {
        std::unique_lock lock(mutex);
        // The condition is checked before sleeping and after each wake-up, so a release that comes
        // before the wait, or a spurious wake-up, does no harm.
        released.wait(lock, [&] { return open; });
        return nullptr;
    }
    std::mutex mutex;
    std::condition_variable released;
    // Guarded by mutex.
    bool open = false;
};

TEST(CaptureThread, AHangingOpenTimesOutAfterFiveSeconds) {
    // Static: the released thread still uses the host after the test returns.
    static HangingHost host;
    auto ring = make_spsc_ring<float>(8192);
    const auto before = std::chrono::steady_clock::now();
    auto handle = spawn_capture_thread(std::nullopt, 48000, 0, ring.producer, &host);
    ASSERT_FALSE(handle);
    EXPECT_EQ(handle.error(), (AudioError{AudioError::Kind::StreamStart, "audio stream start timed out after 5000 ms"}));
    // Leaves 100 ms of slack below the 5000 ms limit, while still showing that the call waited
    // instead of failing at once.
    EXPECT_GE(std::chrono::steady_clock::now() - before, 4900ms);
    {
        // Setting the flag under the mutex keeps the notification from falling between the
        // waiter's check and its sleep, which would leave that thread blocked.
        std::lock_guard lock(host.mutex);
        host.open = true;
    }
    host.released.notify_all();
}

}  // namespace
}  // namespace tv::audio::testing
