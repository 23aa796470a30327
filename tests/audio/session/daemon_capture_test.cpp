// The capture thread on real ALSA PCMs of the test configuration: a file PCM
// read as i16, and the per-run PulseAudio daemon's inject sink monitor.

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <numbers>
#include <thread>
#include <vector>

#include "audio/alsa/alsa_host.hpp"
#include "audio/session/capture.hpp"
#include "tv_test/audio_daemons.hpp"
#include "tv_test/temp_dir.hpp"

namespace tv::audio::testing {
namespace {

using namespace std::chrono_literals;

// Checks the capture thread end to end by comparing the mono samples that reach its ring with a
// signal known in advance. One test writes an i16 ramp to a file and serves it as the default
// input through a stub host and a format-filtering device; the other plays a tone into a sink and
// captures its monitor by name. Both drain the ring through the same polling helper, then stop the
// thread before judging the samples.
class DaemonCapture : public ::testing::Test {
protected:
    // A skip raised in SetUp also keeps the test body from running, so no PCM is opened without
    // the daemon.
    void SetUp() override {
        if (!test::use_audio_daemons()) GTEST_SKIP() << "the audio daemon fixtures are not running (run through ctest)";
    }
};

// A device that offers only its i16 input ranges.
class I16OnlyDevice final : public Device {
public:
    // Takes sole ownership of the wrapped device, which must not be null because the forwarding
    // calls dereference it unchecked.
    explicit I16OnlyDevice(std::unique_ptr<Device> inner) : inner_(std::move(inner)) {}
    std::optional<std::string> name() const override { return inner_->name(); }
    Result<SupportedStreamConfig, std::string> default_output_config() const override { return inner_->default_output_config(); }
    Result<std::vector<SupportedConfigRange>, std::string> supported_output_configs() const override {
        return inner_->supported_output_configs();
    }
    Result<SupportedStreamConfig, std::string> default_input_config() const override { return inner_->default_input_config(); }
    // A failed query passes through unchanged; a successful one may end up as an empty list. Only
    // this query is filtered, so the default input config still shows the inner device's own
    // format.
    Result<std::vector<SupportedConfigRange>, std::string> supported_input_configs() const override {
        auto ranges = inner_->supported_input_configs();
        if (!ranges) return ranges;
        std::erase_if(*ranges, [](const SupportedConfigRange& r) { return r.format != SampleFormat::I16; });
        return ranges;
    }
    Result<std::unique_ptr<Stream>, std::string> build_output_stream(const StreamConfig& c, SampleFormat f, DataCallback d,
                                                                     ErrorCallback e) override {
        return inner_->build_output_stream(c, f, std::move(d), std::move(e));
    }
    Result<std::unique_ptr<Stream>, std::string> build_input_stream(const StreamConfig& c, SampleFormat f, DataCallback d,
                                                                    ErrorCallback e) override {
        return inner_->build_input_stream(c, f, std::move(d), std::move(e));
    }

private:
    std::unique_ptr<Device> inner_;
};

// Every list is empty, so a device can be reached only as the default input, and each request for
// it runs the factory again.
class DefaultInputHost final : public StreamHost {
public:
    explicit DefaultInputHost(std::function<std::unique_ptr<Device>()> make) : make_(std::move(make)) {}
    Result<DeviceList, std::string> devices() override { return DeviceList{}; }
    Result<DeviceList, std::string> output_devices() override { return DeviceList{}; }
    Result<DeviceList, std::string> input_devices() override { return DeviceList{}; }
    std::unique_ptr<Device> default_output_device() override { return nullptr; }
    std::unique_ptr<Device> default_input_device() override { return make_(); }

private:
    std::function<std::unique_ptr<Device>()> make_;
};

// Pops the ring until `count` samples arrived or `limit` passed.
std::vector<float> collect(SpscConsumer<float>& ring, std::size_t count, std::chrono::milliseconds limit) {
    std::vector<float> out;
    std::vector<float> block(4096);
    const auto end = std::chrono::steady_clock::now() + limit;
    while (out.size() < count && std::chrono::steady_clock::now() < end) {
        const std::size_t n = ring.pop(block);
        out.insert(out.end(), block.begin(), block.begin() + std::ptrdiff_t(n));
        // Sleeps only when the ring was empty, so a backlog is drained at full speed.
        if (n == 0) std::this_thread::sleep_for(2ms);
    }
    return out;
}

TEST_F(DaemonCapture, AnI16FilePcmFillsTheRingWithItsMonoMixInOrder) {
    test::TempDir dir("tv-capture");
    const std::string path = dir.file("in.raw");
    constexpr std::size_t kFrames = 4000;
    {
        // The enclosing scope closes and so flushes the file before the PCM reads it.
        std::ofstream out(path, std::ios::binary);
        for (std::size_t i = 0; i < kFrames; ++i) {
            // The ramp peaks at 3999 * 8 + 4 = 31996, inside the i16 range, and never repeats a
            // value, so a lost or swapped frame shows.
            const std::int16_t frame[2] = {std::int16_t(i * 8), std::int16_t(i * 8 + 4)};
            out.write(reinterpret_cast<const char*>(frame), sizeof frame);
        }
    }
    DefaultInputHost host([&] { return std::make_unique<I16OnlyDevice>(alsa_device("tv_file_in:INFILE=" + path)); });
    auto ring = make_spsc_ring<float>(8192);
    auto handle = spawn_capture_thread(std::nullopt, 48000, 0, ring.producer, &host);
    ASSERT_TRUE(handle) << handle.error().display();
    const auto got = collect(ring.consumer, kFrames, 5s);
    handle->stop();
    ASSERT_GE(got.size(), kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
        // Frame 1 holds 8 and 12, whose mean is 10, so 10 / 32768 is expected.
        ASSERT_FLOAT_EQ(got[i], (float(i * 8) + 2.0f) / 32768.0f) << i;
    }
}

TEST_F(DaemonCapture, AToneInjectedIntoTheSinkArrivesFromItsMonitorAtItsRms) {
    test::TempDir dir("tv-capture");
    const std::string tone = dir.file("tone.raw");
    constexpr float kAmplitude = 0.5f;
    {
        std::ofstream out(tone, std::ios::binary);
        for (std::size_t i = 0; i < 48000 * 2; ++i) {
            const float s = kAmplitude * std::sin(2.0f * std::numbers::pi_v<float> * 440.0f * float(i) / 48000.0f);
            // Equal channels keep the amplitude unchanged in a mono mean.
            const float frame[2] = {s, s};
            out.write(reinterpret_cast<const char*>(frame), sizeof frame);
        }
    }
    auto ring = make_spsc_ring<float>(8192);
    auto handle = spawn_capture_thread(std::string("tv_pulse_inject_monitor"), 48000, 0, ring.producer);
    ASSERT_TRUE(handle) << handle.error().display();
    // Playback blocks until the command ends, so it runs beside the draining loop; the ring's 8192
    // samples cover only about 0.17 s. The `timeout` bounds the later join.
    std::thread player([&] {
        const std::string command = "timeout 20 pacat --playback -d inject --format=float32le --rate=48000 --channels=2 --raw '" +
                                    tone + "' >/dev/null 2>&1";
        (void)std::system(command.c_str());
    });
    // Asks for 3 s although the tone lasts 2 s, leaving room for a late start.
    const auto got = collect(ring.consumer, 48000 * 3, 10s);
    player.join();
    handle->stop();
    // The loudest 100 ms window holds the steady tone.
    double best = 0.0;
    // Windows of 4800 samples hold exactly 44 cycles of 440 Hz, so the phase does not affect the
    // RMS. Fewer samples than one window leave `best` at zero.
    for (std::size_t start = 0; start + 4800 <= got.size(); start += 2400) {
        double sum = 0.0;
        for (std::size_t i = start; i < start + 4800; ++i) sum += double(got[i]) * got[i];
        best = std::max(best, std::sqrt(sum / 4800.0));
    }
    const double expected = kAmplitude / std::sqrt(2.0);
    // The expected RMS is about 0.354, and 0.5 dB either way allows roughly 0.334 to 0.374. The
    // floor of 1e-9 keeps the logarithm finite on silence.
    EXPECT_NEAR(20.0 * std::log10(std::max(best, 1e-9) / expected), 0.0, 0.5) << "rms " << best;
}

}  // namespace
}  // namespace tv::audio::testing
