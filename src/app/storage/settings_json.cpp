/*
 * Converts the stored settings between JSON text and StoredSettings, and holds small helpers for
 * the remembered rig and the audio values. As with rigs, read_json checks the text against the
 * schema tables before any member is read, so the conversions rely on those tables. The last rig
 * may be stored as a bare name or as a record, and both become a StoredVoice; writing produces the
 * record form. Reading does not correct unsupported audio values, which is left to
 * normalise_stored_audio.
 */
#include "app/storage/settings_json.hpp"

#include "app/storage/json_reader.hpp"
#include "app/storage/json_writer.hpp"

#include <algorithm>
#include <array>

namespace tv::app {

namespace {

constexpr JsonSchema u32_type{JsonKind::U32};
constexpr JsonSchema string_type{JsonKind::String};
// Accepts null as well as a string. Whether the key itself may be missing is decided by the flags
// of the field that uses it.
constexpr JsonSchema optional_string_type{JsonKind::Optional, {}, {}, &string_type};

constexpr std::array audio_fields{
    // Device names may be left out of the object form but not out of the array form.
    JsonField{"input", &optional_string_type, false, true},
    JsonField{"output", &optional_string_type, false, true},
    JsonField{"sampleRate", &u32_type, true, true},
    JsonField{"bufferFrames", &u32_type, true, true},
};
constexpr JsonSchema audio_type{JsonKind::Struct, "StoredAudio", audio_fields};

constexpr std::array voice_fields{
    JsonField{"name", &string_type, true, true},
    JsonField{"bank", &optional_string_type, false, false},
};
constexpr JsonSchema voice_type{JsonKind::Struct, "StoredVoice", voice_fields};

// Older files held the last rig as a bare name.
constexpr std::array<const JsonSchema*, 2> written_forms{&string_type, &voice_type};
// Untagged means that the JSON carries no marker for its form: a string is taken as the name and
// an object as the record.
constexpr JsonSchema written_type{JsonKind::Untagged, "Written", {}, nullptr, {}, written_forms};
constexpr JsonSchema last_preset_type{JsonKind::Optional, {}, {}, &written_type};

constexpr std::array appearance_fields{
    JsonField{"appearance", &optional_string_type, false, false},
    JsonField{"accent", &optional_string_type, false, false},
};
constexpr JsonSchema appearance_type{JsonKind::Struct, "StoredAppearance", appearance_fields};

// The two sections added as optional let a file without them still be read.
constexpr std::array settings_fields{
    JsonField{"schemaVersion", &u32_type, true, true},
    JsonField{"audio", &audio_type, true, true},
    JsonField{"lastPreset", &last_preset_type, false, false},
    JsonField{"appearance", &appearance_type, false, false},
};
constexpr JsonSchema settings_type{JsonKind::Struct, "StoredSettings", settings_fields};

// An absent key and an explicit null give the same result, so the two cannot be told apart after
// reading.
std::optional<std::string> optional_text(const nlohmann::json& record, const char* key) {
    const auto it = record.find(key);
    if (it == record.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

// The checked value of "lastPreset": absent, null, a name, or a reference record.
std::optional<StoredVoice> voice_from(const nlohmann::json* value) {
    // The pointer is null when the key is absent. A bare name says nothing about its bank, so the
    // bank stays unset and is not guessed.
    if (!value || value->is_null()) return std::nullopt;
    if (value->is_string()) return StoredVoice{value->get<std::string>(), std::nullopt};
    return StoredVoice{value->at("name").get<std::string>(), optional_text(*value, "bank")};
}

// Writes the key even when there is no text, with null as its value; optional_text reads that back
// as unset.
void write_optional(JsonWriter& w, const char* key, const std::optional<std::string>& text) {
    w.key(key);
    if (text) w.value_string(*text);
    else w.value_null();
}

}  // namespace

tv::Result<StoredSettings, std::string> read_settings_text(std::string_view text) {
    auto read = read_json(text, settings_type);
    if (!read) return tv::unexpected(std::move(read.error()));
    const nlohmann::json& doc = *read;

    StoredSettings settings;
    settings.schema_version = doc.at("schemaVersion").get<std::uint32_t>();
    const nlohmann::json& audio = doc.at("audio");
    settings.audio.input = optional_text(audio, "input");
    settings.audio.output = optional_text(audio, "output");
    settings.audio.sample_rate = audio.at("sampleRate").get<std::uint32_t>();
    settings.audio.buffer_frames = audio.at("bufferFrames").get<std::uint32_t>();
    const auto last = doc.find("lastPreset");
    // Passes a pointer so that voice_from can handle an absent key and a null value in one place.
    settings.last_preset = voice_from(last == doc.end() ? nullptr : &*last);
    // Without the section both texts keep their initial state.
    if (const auto it = doc.find("appearance"); it != doc.end()) {
        settings.appearance.appearance = optional_text(*it, "appearance");
        settings.appearance.accent = optional_text(*it, "accent");
    }
    return settings;
}

std::string write_settings_text(const StoredSettings& settings) {
    JsonWriter w;
    w.begin_object();
    w.key("schemaVersion");
    w.value_u32(settings.schema_version);
    w.key("audio");
    w.begin_object();
    write_optional(w, "input", settings.audio.input);
    write_optional(w, "output", settings.audio.output);
    w.key("sampleRate");
    w.value_u32(settings.audio.sample_rate);
    w.key("bufferFrames");
    w.value_u32(settings.audio.buffer_frames);
    w.end_object();
    w.key("lastPreset");
    // A rig that was read as a bare name is written as a record with a name and no bank, so old
    // files change to the record form on the next save.
    if (settings.last_preset) {
        w.begin_object();
        w.key("name");
        w.value_string(settings.last_preset->name);
        // Unlike the device names, a missing bank is left out and not written as null.
        if (settings.last_preset->bank) {
            w.key("bank");
            w.value_string(*settings.last_preset->bank);
        }
        w.end_object();
    } else {
        w.value_null();
    }
    w.key("appearance");
    w.begin_object();
    write_optional(w, "appearance", settings.appearance.appearance);
    write_optional(w, "accent", settings.appearance.accent);
    w.end_object();
    w.end_object();
    return w.take();
}

// Takes the text of the "lastPreset" value alone, not a whole settings file. The text null is a
// successful read with no rig, while malformed text gives the error message, so callers have to
// test both levels.
tv::Result<std::optional<StoredVoice>, std::string> read_last_preset(std::string_view text) {
    auto read = read_json(text, last_preset_type);
    if (!read) return tv::unexpected(std::move(read.error()));
    return voice_from(&*read);
}

// The bank is kept as text; voice_matches turns it back into a PresetSource, so both engine
// functions have to agree on the words.
StoredVoice stored_voice_for(std::string name, engine::PresetSource source) {
    return StoredVoice{std::move(name), std::string(engine::preset_source_text(source))};
}

bool voice_matches(const StoredVoice& voice, std::string_view name, std::optional<engine::PresetSource> source) {
    // A voice without a bank matches only when the caller passes no source either. A bare "Clean"
    // therefore does not match the factory rig "Clean" if the factory source is given.
    const auto stored = voice.bank ? engine::parse_preset_source(*voice.bank) : std::nullopt;
    return voice.name == name && stored == source;
}

StoredAudio normalise_stored_audio(const StoredAudio& audio) {
    static constexpr std::array<std::uint32_t, 5> rates{44100, 48000, 88200, 96000, 192000};
    static constexpr std::array<std::uint32_t, 5> buffers{64, 128, 256, 512, 1024};
    StoredAudio out = audio;
    // The two values are corrected independently and the device names are left alone: 44100 with
    // 300 frames becomes 44100 with 256, and 0 with 512 becomes 48000 with 512.
    if (std::find(rates.begin(), rates.end(), audio.sample_rate) == rates.end()) out.sample_rate = 48000;
    if (std::find(buffers.begin(), buffers.end(), audio.buffer_frames) == buffers.end()) out.buffer_frames = 256;
    return out;
}

}  // namespace tv::app
