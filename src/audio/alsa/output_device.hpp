#pragma once

// The device side of the audio device layer: the output device list the
// settings show, finding an output device by the name the user chose, the
// output configuration for a requested rate, and the hardware-PCM probe.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "audio/alsa/stream_layer.hpp"
#include "common/result.hpp"

namespace tv::audio {

// The layer's error; `text()` is what the user sees.
class StreamStartError {
public:
    struct Device { std::string text; };
    struct Stream { std::string text; };
    struct StartTimeout { std::uint64_t milliseconds = 0; };

    static StreamStartError device(std::string text) { return StreamStartError(Device{std::move(text)}); }
    static StreamStartError stream(std::string text) { return StreamStartError(Stream{std::move(text)}); }
    static StreamStartError start_timeout(std::uint64_t ms) { return StreamStartError(StartTimeout{ms}); }

    const std::variant<Device, Stream, StartTimeout>& kind() const { return kind_; }
    bool is_device() const { return std::holds_alternative<Device>(kind_); }
    bool is_stream() const { return std::holds_alternative<Stream>(kind_); }
    bool is_start_timeout() const { return std::holds_alternative<StartTimeout>(kind_); }

    // "audio device error: ...", "audio stream error: ..." or
    // "audio stream start timed out after N ms".
    std::string text() const;

private:
    explicit StreamStartError(std::variant<Device, Stream, StartTimeout> kind) : kind_(std::move(kind)) {}
    std::variant<Device, Stream, StartTimeout> kind_;
};

struct OutputDeviceEntry {
    std::string name;
    bool is_default = false;
    bool operator==(const OutputDeviceEntry&) const = default;
};

// Every output device once: the default first, then the rest in byte order;
// blank names dropped.
Result<std::vector<OutputDeviceEntry>, StreamStartError> enumerate_output_devices(StreamHost& host);
Result<std::vector<OutputDeviceEntry>, StreamStartError> enumerate_output_devices();

// No name: the host's default output device. A name: the first listed output
// device of exactly that name; the default device's own name also opens the
// default device when no listed device matches, since the list offers it.
Result<std::unique_ptr<Device>, StreamStartError> open_output_device(StreamHost& host,
                                                                     const std::optional<std::string>& name);
Result<std::unique_ptr<Device>, StreamStartError> open_output_device(const std::optional<std::string>& name);

// The device's default output configuration, or, for another requested rate,
// the first range that holds the rate (preferring the default's channels and
// format) at that rate. When no range holds it the default comes back with its
// own rate: the caller reads the rate it got from the result.
Result<SupportedStreamConfig, StreamStartError> default_output_config(const Device& device,
                                                                      std::optional<std::uint32_t> sample_rate);

// True when the ALSA configuration defines the PCM as type hw, or as plug
// over an inline slave of type hw. Every problem reads as false.
bool is_hw_pcm(std::string_view pcm_name);

}  // namespace tv::audio
