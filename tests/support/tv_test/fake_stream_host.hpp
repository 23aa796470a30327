#pragma once

// An in-process stream host for tests: devices are plain descriptions, and
// their streams run on a thread of their own that either keeps the pace of
// the sample rate (Clocked) or takes buffers as fast as they are filled
// (Swallow). Tests make devices misbehave through the description (no name,
// failing queries, a refused fixed buffer) and through `inject_error` on a
// running stream.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/alsa/stream_layer.hpp"

namespace tv::test {

struct FakeDeviceSpec {
    enum class Pace { Clocked, Swallow };

    std::optional<std::string> name;  // none: the name can't be read
    std::vector<audio::SupportedConfigRange> output_ranges;
    std::vector<audio::SupportedConfigRange> input_ranges;
    // None: the default output configuration can't be read.
    std::optional<audio::SupportedStreamConfig> default_output;
    std::optional<audio::SupportedStreamConfig> default_input;
    bool ranges_fail = false;
    bool refuse_fixed_buffer = false;
    Pace pace = Pace::Clocked;
    // Frames per callback when the stream leaves the choice to the device.
    std::uint32_t default_callback_frames = 256;

    // Observations.
    std::atomic<int> range_reads{0};
    std::atomic<int> streams_built{0};
};

// A stream of the fake host. Destroying it stops its thread.
class FakeStream final : public audio::Stream {
public:
    FakeStream(std::shared_ptr<FakeDeviceSpec> spec, const audio::StreamConfig& config, audio::SampleFormat format,
               audio::DataCallback data, audio::ErrorCallback error)
        : spec_(std::move(spec)), config_(config), format_(format), data_(std::move(data)), error_(std::move(error)) {
        frames_ = config.buffer_frames.value_or(spec_->default_callback_frames);
        buffer_.assign(std::size_t(frames_) * config.channels * audio::sample_bytes(format), 0);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeStream() override {
        stop_.store(true);
        thread_.join();
    }

    Result<void, std::string> play() override {
        playing_.store(true);
        return {};
    }
    Result<void, std::string> pause() override {
        playing_.store(false);
        return {};
    }
    std::uint64_t xrun_count() const override { return 0; }

    // Delivered to the error callback on the stream thread before its next buffer.
    void inject_error(audio::StreamError e) {
        std::lock_guard lock(mutex_);
        pending_.push_back(e);
    }
    std::uint64_t callbacks() const { return callbacks_.load(); }
    std::uint32_t frames_per_callback() const { return frames_; }

private:
    void run() {
        using namespace std::chrono;
        auto next = steady_clock::now();
        auto swallow_start = next;
        std::uint64_t swallowed = 0;
        while (!stop_.load()) {
            {
                std::lock_guard lock(mutex_);
                for (const auto& e : pending_) error_(e);
                pending_.clear();
            }
            if (!playing_.load()) {
                std::this_thread::sleep_for(milliseconds(1));
                next = steady_clock::now();
                swallow_start = next;
                swallowed = 0;
                continue;
            }
            data_(audio::SampleBuffer{buffer_.data(), std::size_t(frames_) * config_.channels, format_});
            callbacks_.fetch_add(1);
            if (spec_->pace == FakeDeviceSpec::Pace::Clocked) {
                const auto period =
                    nanoseconds(std::int64_t(frames_) * 1'000'000'000 / std::max<std::uint32_t>(config_.sample_rate, 1));
                next += period;
                // Like a real device with a two-period buffer, a starved
                // thread never catches up with a burst of callbacks.
                if (steady_clock::now() > next + 2 * period) next = steady_clock::now();
                std::this_thread::sleep_until(next);
            } else {
                // Consumes at least kSwallowSpeed times as fast as the clock, whatever a pause
                // costs: on a loaded machine a short sleep lasts milliseconds, and a device that
                // then took one buffer per wake-up would look clocked. Behind that speed it takes
                // the next buffer at once; ahead of it, it rests briefly so it does not spin a core.
                swallowed += frames_;
                const auto lead = nanoseconds(std::int64_t(swallowed) * 1'000'000'000 /
                                              (std::int64_t(std::max<std::uint32_t>(config_.sample_rate, 1)) * kSwallowSpeed));
                if (swallow_start + lead > steady_clock::now()) std::this_thread::sleep_for(microseconds(200));
            }
        }
    }

    // Far above the playback clock check's limit of twice the clock.
    static constexpr std::int64_t kSwallowSpeed = 8;

    std::shared_ptr<FakeDeviceSpec> spec_;
    audio::StreamConfig config_;
    audio::SampleFormat format_;
    audio::DataCallback data_;
    audio::ErrorCallback error_;
    std::uint32_t frames_ = 0;
    std::vector<unsigned char> buffer_;
    std::mutex mutex_;
    std::vector<audio::StreamError> pending_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> playing_{false};
    std::atomic<std::uint64_t> callbacks_{0};
    std::thread thread_;
};

class FakeDevice final : public audio::Device {
public:
    explicit FakeDevice(std::shared_ptr<FakeDeviceSpec> spec, FakeStream** last_stream = nullptr)
        : spec_(std::move(spec)), last_stream_(last_stream) {}

    std::optional<std::string> name() const override { return spec_->name; }

    Result<audio::SupportedStreamConfig, std::string> default_output_config() const override {
        if (!spec_->default_output) return unexpected(std::string("no default output configuration"));
        return *spec_->default_output;
    }
    Result<std::vector<audio::SupportedConfigRange>, std::string> supported_output_configs() const override {
        spec_->range_reads.fetch_add(1);
        if (spec_->ranges_fail) return unexpected(std::string("ranges can't be read"));
        return spec_->output_ranges;
    }
    Result<audio::SupportedStreamConfig, std::string> default_input_config() const override {
        if (!spec_->default_input) return unexpected(std::string("no default input configuration"));
        return *spec_->default_input;
    }
    Result<std::vector<audio::SupportedConfigRange>, std::string> supported_input_configs() const override {
        if (spec_->ranges_fail) return unexpected(std::string("ranges can't be read"));
        return spec_->input_ranges;
    }
    Result<std::unique_ptr<audio::Stream>, std::string> build_output_stream(const audio::StreamConfig& config,
                                                                            audio::SampleFormat format,
                                                                            audio::DataCallback data,
                                                                            audio::ErrorCallback error) override {
        return build(config, format, std::move(data), std::move(error));
    }
    Result<std::unique_ptr<audio::Stream>, std::string> build_input_stream(const audio::StreamConfig& config,
                                                                           audio::SampleFormat format,
                                                                           audio::DataCallback data,
                                                                           audio::ErrorCallback error) override {
        return build(config, format, std::move(data), std::move(error));
    }

private:
    Result<std::unique_ptr<audio::Stream>, std::string> build(const audio::StreamConfig& config,
                                                             audio::SampleFormat format, audio::DataCallback data,
                                                             audio::ErrorCallback error) {
        if (config.buffer_frames && spec_->refuse_fixed_buffer) return unexpected(std::string("fixed buffer refused"));
        spec_->streams_built.fetch_add(1);
        auto stream = std::make_unique<FakeStream>(spec_, config, format, std::move(data), std::move(error));
        if (last_stream_ != nullptr) *last_stream_ = stream.get();
        return std::unique_ptr<audio::Stream>(std::move(stream));
    }

    std::shared_ptr<FakeDeviceSpec> spec_;
    FakeStream** last_stream_;
};

class FakeStreamHost final : public audio::StreamHost {
public:
    // Adds a device in host order and returns its description for tweaking.
    std::shared_ptr<FakeDeviceSpec> add(std::optional<std::string> name) {
        auto spec = std::make_shared<FakeDeviceSpec>();
        spec->name = std::move(name);
        specs.push_back(spec);
        return spec;
    }

    std::vector<std::shared_ptr<FakeDeviceSpec>> specs;
    std::shared_ptr<FakeDeviceSpec> default_output;  // null: no default device
    std::shared_ptr<FakeDeviceSpec> default_input;
    std::optional<std::string> list_error;  // set: listing devices fails with it
    // The stream most recently built on any of this host's devices.
    FakeStream* last_stream = nullptr;

    Result<audio::DeviceList, std::string> devices() override {
        if (list_error) return unexpected(*list_error);
        audio::DeviceList out;
        for (const auto& s : specs) out.push_back(std::make_unique<FakeDevice>(s, &last_stream));
        return out;
    }
    Result<audio::DeviceList, std::string> output_devices() override {
        return filtered([](const FakeDeviceSpec& s) { return !s.output_ranges.empty(); });
    }
    Result<audio::DeviceList, std::string> input_devices() override {
        return filtered([](const FakeDeviceSpec& s) { return !s.input_ranges.empty(); });
    }
    std::unique_ptr<audio::Device> default_output_device() override {
        if (!default_output) return nullptr;
        return std::make_unique<FakeDevice>(default_output, &last_stream);
    }
    std::unique_ptr<audio::Device> default_input_device() override {
        if (!default_input) return nullptr;
        return std::make_unique<FakeDevice>(default_input, &last_stream);
    }

private:
    template <typename Pred>
    Result<audio::DeviceList, std::string> filtered(Pred keep) {
        if (list_error) return unexpected(*list_error);
        audio::DeviceList out;
        for (const auto& s : specs) {
            if (keep(*s) && !s->ranges_fail) out.push_back(std::make_unique<FakeDevice>(s, &last_stream));
        }
        return out;
    }
};

}  // namespace tv::test
