// The output worker on real ALSA PCMs of the test configuration: the per-run
// PulseAudio daemon, the null PCM and a file PCM (fixtures in tests/support).

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "audio/alsa/alsa_host.hpp"
#include "audio/session/output_worker.hpp"
#include "engine/catalogue/module_catalogue.hpp"
#include "../output_worker_support.hpp"
#include "tv_test/alloc_counter.hpp"
#include "tv_test/audio_daemons.hpp"
#include "tv_test/lock_counter.hpp"
#include "tv_test/temp_dir.hpp"

namespace tv::audio::testing {
namespace {

using namespace std::chrono_literals;

class DaemonOutputWorker : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::use_audio_daemons()) GTEST_SKIP() << "the audio daemon fixtures are not running (run through ctest)";
    }
};

// Thread names of this process.
std::vector<std::string> thread_names() {
    std::vector<std::string> names;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream in(task.path() / "comm");
        std::string name;
        std::getline(in, name);
        names.push_back(name);
    }
    return names;
}

std::size_t count_named(const std::string& name) {
    const auto names = thread_names();
    return std::size_t(std::count(names.begin(), names.end(), name));
}

// Records what every data callback does, on the callback thread, without
// locking or allocating itself.
struct CallbackProbe {
    static constexpr std::size_t kSizes = 1 << 16;

    DataCallback wrap(DataCallback inner) {
        return [this, inner = std::move(inner)](const SampleBuffer& buffer) {
            if (stall_next.exchange(false)) {
                std::this_thread::sleep_for(400ms);  // longer than the device's whole buffer
                stalled.store(true);
            }
            std::size_t allocated = 0, freed = 0, locked = 0, tried = 0;
            {
                test::AllocationCounter allocations;
                test::LockCounter lock_calls;
                inner(buffer);
                allocated = allocations.allocations();
                freed = allocations.frees();
                locked = lock_calls.locks();
                tried = lock_calls.try_locks();
            }
            const std::uint64_t n = callbacks.fetch_add(1);
            if (n < kSizes) sizes[n].store(std::uint32_t(buffer.samples));
            allocations.fetch_add(allocated);
            frees.fetch_add(freed);
            locks.fetch_add(locked);
            if (tried > max_try_locks.load()) max_try_locks.store(tried);
            if (tried > 0) last_try_lock_callback.store(n);
        };
    }

    std::atomic<std::uint64_t> callbacks{0}, allocations{0}, frees{0}, locks{0}, max_try_locks{0};
    std::atomic<std::uint64_t> last_try_lock_callback{0};
    std::atomic<bool> stall_next{false}, stalled{false};
    std::array<std::atomic<std::uint32_t>, kSizes> sizes{};
};

// A host whose default output device is one ALSA PCM (file PCMs carry their
// arguments in the name and are not in the hints).
class SinglePcmHost final : public StreamHost {
public:
    explicit SinglePcmHost(std::string pcm) : pcm_(std::move(pcm)) {}
    Result<DeviceList, std::string> devices() override { return DeviceList{}; }
    Result<DeviceList, std::string> output_devices() override { return DeviceList{}; }
    Result<DeviceList, std::string> input_devices() override { return DeviceList{}; }
    std::unique_ptr<Device> default_output_device() override { return alsa_device(pcm_); }
    std::unique_ptr<Device> default_input_device() override { return nullptr; }

private:
    std::string pcm_;
};

TEST_F(DaemonOutputWorker, PulsePcmGetsReadyRunsAndStopsWithoutLeavingThreads) {
    auto device = open_output_device(std::string("tv_pulse_null"));
    ASSERT_TRUE(device) << device.error().text();
    auto config = default_output_config(**device, 48000u);
    ASSERT_TRUE(config) << config.error().text();

    SessionEnds ends;
    const std::size_t threads_before = thread_names().size();
    auto worker = spawn_output_worker(OutputRequest{std::string("tv_pulse_null"), 48000, 256, true}, ends.package());
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_EQ(worker->report(), (StreamReport{"tv_pulse_null", config->sample_rate, 256, config->channels}));
    // The stream layer's callback thread, started by the worker, inherits the name.
    EXPECT_GE(count_named("audio-core outp"), 1u);
    EXPECT_EQ(worker->state()->status(), kStreamStarting);
    EXPECT_TRUE(wait_until([&] { return worker->state()->status() == kStreamRunning; }));
    EXPECT_FALSE(worker->state()->last_audio_error());

    worker->stop_and_join();
    EXPECT_EQ(count_named("audio-core outp"), 0u);
    EXPECT_TRUE(wait_until([&] { return thread_names().size() <= threads_before; }, 5s));
    EXPECT_TRUE(ends.package_released());
}

TEST_F(DaemonOutputWorker, NullPcmHasNoPlaybackClockAndItsStreamIsDropped) {
    SinglePcmHost pcm("tv_null");
    auto misbehaviour = std::make_shared<Misbehaviour>();
    WrappedHost host(pcm, misbehaviour);
    SessionEnds ends;
    render_lightly(ends);
    auto worker = spawn_output_worker(OutputRequest{std::nullopt, 48000, 256, true}, ends.package(),
                                      OutputEnvironment{&host, {}, nullptr});
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_TRUE(wait_until([&] { return worker->state()->status() == kStreamNoPlaybackClock; }));
    EXPECT_TRUE(wait_until([&] { return misbehaviour->live_streams.load() == 0; }));
    worker->stop_and_join();
}

TEST_F(DaemonOutputWorker, FilePcmInI16HoldsTheConvertedRender) {
    test::TempDir dir("tv-output-file");
    const std::string path = dir.file("out.raw");
    SinglePcmHost pcm("tv_file_out:FILE=" + path);
    auto misbehaviour = std::make_shared<Misbehaviour>();
    misbehaviour->format = SampleFormat::I16;
    auto probe = std::make_unique<CallbackProbe>();
    misbehaviour->wrap_data = [&probe](DataCallback inner) { return probe->wrap(std::move(inner)); };
    WrappedHost host(pcm, misbehaviour);

    SessionEnds ends;
    ends.riff_playing->store(true);  // something other than silence, the same on every run
    // No clock check: the stream runs until stopped, whatever the build's render speed.
    auto worker = spawn_output_worker(OutputRequest{std::nullopt, 48000, 256, false}, ends.package(),
                                      OutputEnvironment{&host, {}, nullptr});
    ASSERT_TRUE(worker) << worker.error().text();
    EXPECT_TRUE(wait_until([&] { return probe->callbacks.load() >= 64; }));
    worker->stop_and_join();
    EXPECT_EQ(misbehaviour->live_streams.load(), 0);
    const StreamReport report = worker->report();

    std::ifstream in(path, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::uint64_t callbacks = std::min<std::uint64_t>(probe->callbacks.load(), CallbackProbe::kSizes);
    ASSERT_GT(callbacks, 4u);

    // A second renderer fed the same blocks.
    SessionEnds twin;
    twin.riff_playing->store(true);
    OutputCallbackState<AudioRenderer> state;
    state.renderer = std::make_unique<AudioRenderer>(report.sample_rate, std::move(twin.package().renderer));
    state.left.assign(report.buffer_frames, 0.0f);
    state.right.assign(report.buffer_frames, 0.0f);
    state.channels = report.channels;
    state.max_block = report.buffer_frames;
    std::vector<std::int16_t> expected;
    for (std::uint64_t k = 0; k < callbacks; ++k) {
        std::vector<std::int16_t> block(probe->sizes[k].load());
        fill_output_buffer(std::span(block), state, report.sample_rate);
        expected.insert(expected.end(), block.begin(), block.end());
    }
    // The buffer rendered last may still be in flight when the stream is dropped.
    const std::size_t rendered = expected.size() * sizeof(std::int16_t);
    const std::size_t last = probe->sizes[callbacks - 1].load() * sizeof(std::int16_t);
    ASSERT_LE(bytes.size(), rendered);
    ASSERT_GE(bytes.size() + last, rendered);
    EXPECT_EQ(std::memcmp(bytes.data(), expected.data(), bytes.size()), 0);
    EXPECT_TRUE(std::any_of(expected.begin(), expected.end(), [](std::int16_t s) { return s != 0; }));
}

std::vector<float> test_impulse() {
    std::vector<float> ir(2048, 0.0f);
    for (std::size_t i = 0; i < ir.size(); ++i) ir[i] = std::exp(-float(i) / 200.0f) * ((i % 7) < 3 ? 0.5f : -0.3f);
    return ir;
}

TEST_F(DaemonOutputWorker, DeviceCallbackNeitherAllocatesNorLocksAndSurvivesAStall) {
    auto misbehaviour = std::make_shared<Misbehaviour>();
    auto probe = std::make_unique<CallbackProbe>();
    misbehaviour->wrap_data = [&probe](DataCallback inner) { return probe->wrap(std::move(inner)); };
    WrappedHost host(alsa_host(), misbehaviour);

    SessionEnds ends;
    ends.riff_playing->store(true);
    auto worker = spawn_output_worker(OutputRequest{std::string("tv_pulse_null"), 48000, 256, true}, ends.package(),
                                      OutputEnvironment{&host, {}, nullptr});
    ASSERT_TRUE(worker) << worker.error().text();

    engine::RackState rack = engine::RackState::make_default();
    const auto ir = test_impulse();
    ends.looper->send(LooperCommand::RecordOverdub);
    // For 2.5 s, and on a slow machine on until 200 callbacks have run, the loop has closed and
    // the try-locks have had 20 callbacks to stop (bounded, scaled to the machine).
    const auto until = std::chrono::steady_clock::now() + 2500ms;
    const auto deadline = std::chrono::steady_clock::now() + tv::test::scaled(10s);
    const auto enough = [&](int i) {
        const std::uint64_t n = probe->callbacks.load();
        return std::chrono::steady_clock::now() >= until && i > 60 && n > 200 &&
               probe->last_try_lock_callback.load() + 20 < n;
    };
    for (int i = 0; !enough(i) && std::chrono::steady_clock::now() < deadline; ++i) {
        rack.master.level_db = float(i % 12) - 6.0f;
        ends.rack_publisher->replace(std::make_unique<engine::RackState>(rack));
        if (i % 10 == 0) {
            ends.impulse_publisher->replace(
                std::make_unique<ImpulseHolder>(ImpulseHolder{std::make_unique<fx::Convolver>(ir, 128)}));
        }
        if (i == 50) ends.looper->send(LooperCommand::RecordOverdub);  // close the loop, overdub on
        std::this_thread::sleep_for(20ms);
    }
    EXPECT_TRUE(wait_until([&] { return worker->state()->status() == kStreamRunning; }));
    const std::uint64_t counted = probe->callbacks.load();
    EXPECT_GT(counted, 200u);  // 2.5 s of 256-frame periods, with room for a slow machine
    EXPECT_EQ(probe->allocations.load(), 0u);
    EXPECT_EQ(probe->frees.load(), 0u);
    EXPECT_EQ(probe->locks.load(), 0u);
    EXPECT_LE(probe->max_try_locks.load(), 1u);
    EXPECT_LT(probe->last_try_lock_callback.load() + 20, counted) << "try-locks stop once the verdict is out";
    EXPECT_NE(ends.looper->current_state(), LooperState::Idle);

    // One stalled callback forces an xrun, which the layer recovers quietly.
    Stream* stream = misbehaviour->last_stream.load();
    ASSERT_NE(stream, nullptr);
    // A slow start may still be recovering from an xrun of its own, which the stall's would
    // fall into: the stall comes once 20 callbacks have run without a new one.
    std::uint64_t xruns_before = stream->xrun_count();
    std::uint64_t calm_from = probe->callbacks.load();
    EXPECT_TRUE(wait_until([&] {
        if (const std::uint64_t x = stream->xrun_count(); x != xruns_before) {
            xruns_before = x;
            calm_from = probe->callbacks.load();
        }
        return probe->callbacks.load() > calm_from + 20;
    }));
    probe->stall_next.store(true);
    ASSERT_TRUE(wait_until([&] { return probe->stalled.load(); }));
    const std::uint64_t after_stall = probe->callbacks.load();
    EXPECT_TRUE(wait_until([&] { return probe->callbacks.load() > after_stall + 20; }));
    EXPECT_GT(stream->xrun_count(), xruns_before);
    EXPECT_EQ(worker->state()->status(), kStreamRunning);
    EXPECT_FALSE(worker->state()->last_audio_error());
    worker->stop_and_join();
    // Everything above ran, but "no locks" was not checked: say so rather than pass.
    if (!test::LockCounter::counts()) {
        GTEST_SKIP() << "lock counts are not seen under ThreadSanitizer, which keeps the lock entry points to itself";
    }
}

}  // namespace
}  // namespace tv::audio::testing
