#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace tv::app {

inline constexpr std::uint32_t settings_schema_version = 1;

// Audio device settings as stored; none for a device means the system default.
struct StoredAudio {
    std::optional<std::string> input;
    std::optional<std::string> output;
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_frames = 256;

    bool operator==(const StoredAudio&) const = default;
};

// A rig referred to by name and bank ("factory" or "user" when written by the program).
struct StoredVoice {
    std::string name;
    std::optional<std::string> bank;

    bool operator==(const StoredVoice&) const = default;
};

// Interface appearance words as stored.
struct StoredAppearance {
    std::optional<std::string> appearance;  // "system", "light" or "dark"
    std::optional<std::string> accent;      // "blue", "teal", "amber" or "graphite"

    bool operator==(const StoredAppearance&) const = default;
};

// The settings file record; a default-constructed one is the record for a missing file.
struct StoredSettings {
    std::uint32_t schema_version = settings_schema_version;
    StoredAudio audio;
    std::optional<StoredVoice> last_preset;
    StoredAppearance appearance;

    bool operator==(const StoredSettings&) const = default;
};

}  // namespace tv::app
