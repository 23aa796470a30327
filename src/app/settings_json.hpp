#pragma once

#include "app/stored_settings.hpp"
#include "common/result.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tv::app {

// The settings file's text to its record, or the reader's message (with line and column).
tv::Result<StoredSettings, std::string> read_settings_text(std::string_view text);
// The record as pretty-printed JSON: two-space indent, no final newline.
std::string write_settings_text(const StoredSettings& settings);

// The value of "lastPreset" on its own: null is none, a bare string is a name without a
// bank, otherwise a rig reference record.
tv::Result<std::optional<StoredVoice>, std::string> read_last_preset(std::string_view text);

// The copy the audio side is given: unsupported rates become 48000, buffer sizes 256.
StoredAudio normalise_stored_audio(const StoredAudio& audio);

}  // namespace tv::app
