#pragma once

// The session's ends of everything an output worker's renderer connects to,
// and a stream host wrapper that makes devices misbehave in ways the fake
// host alone does not (a slow open, a refused default buffer, a stream that
// won't play) and counts the streams alive.

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "audio/session/output_worker.hpp"
#include "engine/rigs/rack_state.hpp"
#include "tv_test/sanitizer_slowdown.hpp"

namespace tv::audio::testing {

struct SessionEnds {
    explicit SessionEnds(bool with_engine_channel = true) {
        auto racks = RackMailbox::create(8);
        auto impulses = ImpulseMailbox::create(4);
        capture_ring = SpscRing<float>::with_capacity(8192);
        tuner_ring = SpscRing<float>::with_capacity(32768);
        rack_publisher = std::make_unique<RackMailbox::Publisher>(std::move(racks.publisher));
        impulse_publisher = std::make_unique<ImpulseMailbox::Publisher>(std::move(impulses.publisher));
        rack_consumer = std::make_unique<RackMailbox::Consumer>(std::move(racks.consumer));
        impulse_consumer = std::make_unique<ImpulseMailbox::Consumer>(std::move(impulses.consumer));
        if (with_engine_channel) {
            auto channel = Channel<EngineMeters>::bounded(1);
            engine_sender = std::make_unique<Sender<EngineMeters>>(std::move(channel.sender));
            engine_receiver = std::make_unique<Receiver<EngineMeters>>(std::move(channel.receiver));
        }
    }

    // Call once: the mailbox consumers move into the package.
    OutputStartPackage package(engine::RackState rack = engine::RackState::make_default()) {
        OutputStartPackage p{RendererStartPackage{
                                 .rack = rack,
                                 .impulse = nullptr,
                                 .rack_mailbox = std::move(*rack_consumer),
                                 .impulse_mailbox = std::move(*impulse_consumer),
                                 .capture = SpscConsumer<float>(capture_ring),
                                 .tuner_tap = SpscProducer<float>(tuner_ring),
                                 .bypass = bypass,
                                 .riff_playing = riff_playing,
                                 .riff_index = riff_index,
                                 .looper_control = looper,
                                 .recorder = RecorderFeed(recorder),
                                 .wake_window = nullptr,
                             },
                             std::nullopt};
        if (engine_sender) p.engine = std::move(*engine_sender);
        return p;
    }

    // True once nothing but this object holds the package's shared parts,
    // i.e. the worker and its renderer are gone.
    bool package_released() const { return looper.use_count() == 1 && bypass.use_count() == 1; }

    std::shared_ptr<SpscRing<float>> capture_ring, tuner_ring;
    std::unique_ptr<RackMailbox::Publisher> rack_publisher;
    std::unique_ptr<ImpulseMailbox::Publisher> impulse_publisher;
    std::unique_ptr<RackMailbox::Consumer> rack_consumer;
    std::unique_ptr<ImpulseMailbox::Consumer> impulse_consumer;
    std::unique_ptr<Sender<EngineMeters>> engine_sender;
    std::unique_ptr<Receiver<EngineMeters>> engine_receiver;
    std::shared_ptr<std::atomic<bool>> bypass = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> riff_playing = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<std::uint8_t>> riff_index = std::make_shared<std::atomic<std::uint8_t>>(0);
    std::shared_ptr<LooperControl> looper = std::make_shared<LooperControl>();
    std::shared_ptr<RecorderShared> recorder = std::make_shared<RecorderShared>();
};

// The clock check tells a device without a playback clock by how far its consumption runs ahead
// of the clock (more than twice), so it needs a render well faster than real time. The thread
// sanitizer's build renders the full rack slower than real time (about 7 ms per 256 frames), so
// the tests of such a device bypass the rack, which renders in microseconds in every build.
inline void render_lightly(SessionEnds& ends) { ends.bypass->store(true); }

// Polls `done` every 5 ms for at most `limit` (longer in the sanitizer builds).
inline bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto end = std::chrono::steady_clock::now() + tv::test::sanitizer_scaled(limit);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// What the wrapper changes about the devices and streams it hands out.
struct Misbehaviour {
    std::chrono::milliseconds open_delay{0};
    bool refuse_default_buffer = false;
    std::string play_error;  // non-empty: play() fails with it
    // Wraps each data callback (e.g. to count what it does); may be empty.
    std::function<DataCallback(DataCallback)> wrap_data;
    // The same for input streams (e.g. to hold the feeder up).
    std::function<DataCallback(DataCallback)> wrap_input_data;
    // Replaces the default output configuration's format when set.
    std::optional<SampleFormat> format;
    std::atomic<int> live_streams{0};
    std::atomic<Stream*> last_stream{nullptr};
};

class WrappedStream final : public Stream {
public:
    WrappedStream(std::unique_ptr<Stream> inner, std::shared_ptr<Misbehaviour> m) : inner_(std::move(inner)), m_(std::move(m)) {
        ++m_->live_streams;
    }
    ~WrappedStream() override {
        inner_.reset();
        --m_->live_streams;
    }
    Result<void, std::string> play() override {
        if (!m_->play_error.empty()) return unexpected(m_->play_error);
        return inner_->play();
    }
    Result<void, std::string> pause() override { return inner_->pause(); }
    std::uint64_t xrun_count() const override { return inner_->xrun_count(); }

private:
    std::unique_ptr<Stream> inner_;
    std::shared_ptr<Misbehaviour> m_;
};

class WrappedDevice final : public Device {
public:
    WrappedDevice(std::unique_ptr<Device> inner, std::shared_ptr<Misbehaviour> m) : inner_(std::move(inner)), m_(std::move(m)) {}

    std::optional<std::string> name() const override { return inner_->name(); }
    Result<SupportedStreamConfig, std::string> default_output_config() const override {
        auto c = inner_->default_output_config();
        if (c && m_->format) c->format = *m_->format;
        return c;
    }
    Result<std::vector<SupportedConfigRange>, std::string> supported_output_configs() const override {
        auto r = inner_->supported_output_configs();
        if (r && m_->format) {
            for (auto& range : *r) range.format = *m_->format;
        }
        return r;
    }
    Result<SupportedStreamConfig, std::string> default_input_config() const override { return inner_->default_input_config(); }
    Result<std::vector<SupportedConfigRange>, std::string> supported_input_configs() const override {
        return inner_->supported_input_configs();
    }
    Result<std::unique_ptr<Stream>, std::string> build_output_stream(const StreamConfig& config, SampleFormat format,
                                                                     DataCallback data, ErrorCallback error) override {
        if (!config.buffer_frames && m_->refuse_default_buffer) return unexpected(std::string("default buffer refused"));
        if (m_->wrap_data) data = m_->wrap_data(std::move(data));
        auto built = inner_->build_output_stream(config, format, std::move(data), std::move(error));
        if (!built) return built;
        auto stream = std::make_unique<WrappedStream>(std::move(*built), m_);
        m_->last_stream.store(stream.get());
        return std::unique_ptr<Stream>(std::move(stream));
    }
    Result<std::unique_ptr<Stream>, std::string> build_input_stream(const StreamConfig& config, SampleFormat format,
                                                                    DataCallback data, ErrorCallback error) override {
        if (m_->wrap_input_data) data = m_->wrap_input_data(std::move(data));
        return inner_->build_input_stream(config, format, std::move(data), std::move(error));
    }

private:
    std::unique_ptr<Device> inner_;
    std::shared_ptr<Misbehaviour> m_;
};

class WrappedHost final : public StreamHost {
public:
    WrappedHost(StreamHost& inner, std::shared_ptr<Misbehaviour> m) : inner_(inner), m_(std::move(m)) {}

    Result<DeviceList, std::string> devices() override { return wrap(inner_.devices()); }
    Result<DeviceList, std::string> output_devices() override {
        std::this_thread::sleep_for(m_->open_delay);
        return wrap(inner_.output_devices());
    }
    Result<DeviceList, std::string> input_devices() override { return wrap(inner_.input_devices()); }
    std::unique_ptr<Device> default_output_device() override {
        std::this_thread::sleep_for(m_->open_delay);
        auto d = inner_.default_output_device();
        return d ? std::make_unique<WrappedDevice>(std::move(d), m_) : nullptr;
    }
    std::unique_ptr<Device> default_input_device() override {
        auto d = inner_.default_input_device();
        return d ? std::make_unique<WrappedDevice>(std::move(d), m_) : nullptr;
    }

private:
    Result<DeviceList, std::string> wrap(Result<DeviceList, std::string> list) {
        if (!list) return list;
        DeviceList out;
        for (auto& d : *list) out.push_back(std::make_unique<WrappedDevice>(std::move(d), m_));
        return out;
    }
    StreamHost& inner_;
    std::shared_ptr<Misbehaviour> m_;
};

}  // namespace tv::audio::testing
