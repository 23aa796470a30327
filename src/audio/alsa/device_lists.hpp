#pragma once

// The device names the player can choose from, and the capture device lookup
// by the name stored in the settings. Neither opens a stream.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio/alsa/audio_error.hpp"
#include "audio/alsa/stream_layer.hpp"
#include "common/result.hpp"

namespace tv::audio {

struct AudioDeviceLists {
    std::vector<std::string> inputs;   // capture devices in host order, duplicates kept
    std::vector<std::string> outputs;  // as enumerate_output_devices gives them
};

Result<AudioDeviceLists, AudioError> list_audio_devices(StreamHost& host);
Result<AudioDeviceLists, AudioError> list_audio_devices();

// No name: the host's default input ("default input" not found when there is
// none). A name: the first capture device of exactly that name.
Result<std::unique_ptr<Device>, AudioError> open_input_device(StreamHost& host, const std::optional<std::string>& name);
Result<std::unique_ptr<Device>, AudioError> open_input_device(const std::optional<std::string>& name);

}  // namespace tv::audio
