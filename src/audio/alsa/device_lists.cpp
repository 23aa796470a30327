/*
 * Collects the names of capture and playback devices and resolves a capture device from an
 * optional name. Playback names come through enumerate_output_devices, which has already dropped
 * blanks and repeats, while capture names are passed on as the host gives them. Failures leave as
 * AudioError, and the overloads without a host run on alsa_host().
 */
#include "audio/alsa/device_lists.hpp"

#include "audio/alsa/alsa_host.hpp"
#include "audio/alsa/output_device.hpp"

namespace tv::audio {

Result<AudioDeviceLists, AudioError> list_audio_devices(StreamHost& host) {
    AudioDeviceLists lists;
    {
        auto inputs = host.input_devices();
        if (!inputs) return unexpected(AudioError{AudioError::Kind::Backend, "input device list: " + inputs.error()});
        for (const auto& d : *inputs) {
            // A device whose name cannot be read is left out; it does not fail the list.
            if (auto n = d->name()) lists.inputs.push_back(std::move(*n));
        }
    }
    auto outputs = enumerate_output_devices(host);
    if (!outputs) {
        return unexpected(AudioError{AudioError::Kind::Backend, "output device list: " + outputs.error().text()});
    }
    for (auto& e : *outputs) lists.outputs.push_back(std::move(e.name));
    return lists;
}

Result<AudioDeviceLists, AudioError> list_audio_devices() { return list_audio_devices(alsa_host()); }

Result<std::unique_ptr<Device>, AudioError> open_input_device(StreamHost& host, const std::optional<std::string>& name) {
    if (!name) {
        auto d = host.default_input_device();
        if (!d) return unexpected(AudioError{AudioError::Kind::DeviceNotFound, "default input"});
        return d;
    }
    // As for the output: the named device first, the full walk when it is not found so.
    if (auto all = host.devices()) {
        for (auto& d : *all) {
            if (d->name() != *name) continue;
            // A match with no input ranges, or whose query fails, is passed over, so a
            // playback-only device of this name is not returned here.
            if (auto ranges = d->supported_input_configs(); ranges && !ranges->empty()) return std::move(d);
        }
    }
    // Also reached when host.devices() failed; that error is dropped.
    auto inputs = host.input_devices();
    if (!inputs) return unexpected(AudioError{AudioError::Kind::Backend, inputs.error()});
    for (auto& d : *inputs) {
        if (d->name() == *name) return std::move(d);
    }
    return unexpected(AudioError{AudioError::Kind::DeviceNotFound, *name});
}

Result<std::unique_ptr<Device>, AudioError> open_input_device(const std::optional<std::string>& name) {
    return open_input_device(alsa_host(), name);
}

}  // namespace tv::audio
