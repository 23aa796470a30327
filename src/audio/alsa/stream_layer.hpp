#pragma once

// The audio stream layer: hosts, devices, their configurations and running
// streams. `alsa_host()` is the real one (alsa_host.hpp); tests supply their own
// host to make a device misbehave on purpose.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/result.hpp"

namespace tv::audio {

// The ten sample formats a stream can carry. ALSA has no 64-bit integer
// format, so the ALSA host never lists or opens I64 and U64.
enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

std::size_t sample_bytes(SampleFormat format);
const char* sample_format_name(SampleFormat format);

// Frames per callback that a device accepts; absent when it does not say.
struct BufferSizeRange {
    std::uint32_t min = 0;
    std::uint32_t max = 0;
    bool operator==(const BufferSizeRange&) const = default;
};

// One configuration a device can run: what `default_*_config` returns and
// what `default_output_config` of the device layer passes through.
struct SupportedStreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::optional<BufferSizeRange> buffer_size;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const SupportedStreamConfig&) const = default;
};

// A family of configurations: every rate from min_rate to max_rate.
struct SupportedConfigRange {
    std::uint16_t channels = 0;
    std::uint32_t min_rate = 0;
    std::uint32_t max_rate = 0;
    std::optional<BufferSizeRange> buffer_size;
    SampleFormat format = SampleFormat::F32;
    bool operator==(const SupportedConfigRange&) const = default;
};

// What a stream is asked to run with. No buffer_frames lets the layer choose
// (periods near 512 frames on ALSA).
struct StreamConfig {
    std::uint16_t channels = 2;
    std::uint32_t sample_rate = 48000;
    std::optional<std::uint32_t> buffer_frames;
    // When given, the stream also counts its xruns here; the owner may read it
    // after the stream is gone.
    std::shared_ptr<std::atomic<std::uint64_t>> xruns;
    // When given, the stream publishes here after every transfer how many
    // frames sit in the device: written and not yet heard (playback), or
    // captured and not yet read (capture). -1 while the device cannot say.
    std::shared_ptr<std::atomic<std::int64_t>> queued_frames;
};

// An error reported while a stream runs. Built on the stream thread, so it
// carries no text: the owner turns it into words away from the audio thread.
struct StreamError {
    enum class Kind : std::uint8_t { DeviceGone, Other };
    Kind kind = Kind::Other;
    int error_number = 0;  // errno value, positive
};

// Interleaved samples of one callback. `samples` counts samples, not frames.
struct SampleBuffer {
    void* data = nullptr;
    std::size_t samples = 0;
    SampleFormat format = SampleFormat::F32;

    template <typename T>
    T* as() const { return static_cast<T*>(data); }
};

// Called on the stream's own thread: fill (output) or read (input) the buffer.
// Must not lock, allocate or wait.
using DataCallback = std::function<void(const SampleBuffer&)>;
using ErrorCallback = std::function<void(const StreamError&)>;

// A running or paused stream. Destroying it stops the stream thread; the stop
// is bounded in time even when the device or the callback is stalled, and no
// callback runs once the destructor returned.
class Stream {
public:
    virtual ~Stream() = default;
    // Starts the stream. A layer that can tell waits briefly for the device to
    // run and returns the error of a start that failed.
    virtual Result<void, std::string> play() = 0;
    virtual Result<void, std::string> pause() = 0;
    // Under- and overruns (and suspends) recovered inside the layer.
    virtual std::uint64_t xrun_count() const = 0;
};

class Device {
public:
    virtual ~Device() = default;
    // None when the device's name can't be read.
    virtual std::optional<std::string> name() const = 0;

    virtual Result<SupportedStreamConfig, std::string> default_output_config() const = 0;
    virtual Result<std::vector<SupportedConfigRange>, std::string> supported_output_configs() const = 0;
    virtual Result<SupportedStreamConfig, std::string> default_input_config() const = 0;
    virtual Result<std::vector<SupportedConfigRange>, std::string> supported_input_configs() const = 0;

    virtual Result<std::unique_ptr<Stream>, std::string> build_output_stream(
        const StreamConfig& config, SampleFormat format, DataCallback data, ErrorCallback error) = 0;
    virtual Result<std::unique_ptr<Stream>, std::string> build_input_stream(
        const StreamConfig& config, SampleFormat format, DataCallback data, ErrorCallback error) = 0;
};

using DeviceList = std::vector<std::unique_ptr<Device>>;

class StreamHost {
public:
    virtual ~StreamHost() = default;
    // Every device the host knows, in its own order.
    virtual Result<DeviceList, std::string> devices() = 0;
    // The devices with at least one supported output (input) configuration.
    virtual Result<DeviceList, std::string> output_devices() = 0;
    virtual Result<DeviceList, std::string> input_devices() = 0;
    virtual std::unique_ptr<Device> default_output_device() = 0;
    virtual std::unique_ptr<Device> default_input_device() = 0;
};

// Picks the layer's default out of a device's ranges: f32 when offered (else
// the first format listed), 2 channels when offered (else the nearest count),
// 48000 Hz when in range (else the nearest rate of the chosen range). None
// when the list is empty.
std::optional<SupportedStreamConfig> pick_default_config(const std::vector<SupportedConfigRange>& ranges);

}  // namespace tv::audio
