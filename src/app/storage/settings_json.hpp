#pragma once

#include "app/storage/stored_settings.hpp"
#include "common/result.hpp"
#include "engine/rigs/factory_rigs.hpp"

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

// The reference to a rig of that name and origin, with the bank "factory" or "user".
StoredVoice stored_voice_for(std::string name, engine::PresetSource source);
// Same name byte for byte, and the stored bank read as an origin equals `source`
// (a bank other than "factory" or "user", or none, counts as no origin).
bool voice_matches(const StoredVoice& voice, std::string_view name, std::optional<engine::PresetSource> source);

// The copy the audio side is given: unsupported rates become 48000, buffer sizes 256.
StoredAudio normalise_stored_audio(const StoredAudio& audio);

}  // namespace tv::app
