/*
 * Pins the settings file format from both sides: the exact text the writer produces, and what the
 * reader accepts, fills in or refuses. Text goes through the reader into a StoredSettings record,
 * and the tests compare whole records or whole error strings. Reading and normalising are separate
 * steps: the reader checks shape and integer range only, and unsupported audio values are replaced
 * afterwards by normalise_stored_audio. The last test covers how a stored voice is matched against
 * a rig's name and source.
 */
#include "app/storage/settings_json.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using tv::app::read_last_preset;
using tv::app::read_settings_text;
using tv::app::StoredAudio;
using tv::app::StoredSettings;
using tv::app::StoredVoice;
using tv::app::write_settings_text;

// Used in both directions, as the expected output of the writer and as input for the reader.
// Indentation, key order, the explicit nulls and the lack of a final newline are all part of the
// comparison.
constexpr const char* default_text = R"({
  "schemaVersion": 1,
  "audio": {
    "input": null,
    "output": null,
    "sampleRate": 48000,
    "bufferFrames": 256
  },
  "lastPreset": null,
  "appearance": {
    "appearance": null,
    "accent": null
  }
})";

// A valid file with `last` as the value of "lastPreset".
std::string with_last_preset(const std::string& last) {
    // The value is pasted in unescaped, so callers can also pass broken JSON. It starts at column
    // 81, after 80 characters of fixed text; expected error columns further down depend on that
    // length. Leaving out "appearance" shows that the section is optional.
    return R"({"schemaVersion":1,"audio":{"sampleRate":48000,"bufferFrames":256},"lastPreset":)" + last + "}";
}

TEST(SettingsJson, DefaultRecordIsWrittenByteForByte) {
    EXPECT_EQ(write_settings_text(StoredSettings{}), default_text);
    auto read = read_settings_text(default_text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, StoredSettings{});
}

TEST(SettingsJson, FullRecordRoundTrips) {
    StoredSettings s;
    // The quotes and the tab must be escaped in the written text, while the accented letter stays
    // as plain UTF-8.
    s.audio.input = "USB \"Guitar\" In";
    s.audio.output = "Système\tout";
    s.audio.sample_rate = 96000;
    s.audio.buffer_frames = 128;
    s.last_preset = StoredVoice{"Crystal Studio Clean", "factory"};
    s.appearance.appearance = "light";
    s.appearance.accent = "amber";
    const std::string text = write_settings_text(s);
    EXPECT_NE(text.find(R"("input": "USB \"Guitar\" In")"), std::string::npos) << text;
    EXPECT_NE(text.find(R"("output": "Système\tout")"), std::string::npos) << text;
    EXPECT_NE(text.find("  \"lastPreset\": {\n    \"name\": \"Crystal Studio Clean\",\n    \"bank\": \"factory\"\n  },"),
              std::string::npos)
        << text;
    auto read = read_settings_text(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, s);
}

TEST(SettingsJson, LastPresetForms) {
    struct Case {
        std::string value;
        std::optional<StoredVoice> expected;
    };
    // Older or hand-written shapes are all accepted: a bare string, a record with its keys in
    // either order, and an array of one or two elements. An unknown bank such as "somewhere" is
    // kept as text and is no reading error.
    const Case cases[] = {
        {"null", std::nullopt},
        {R"("Crystal Studio Clean")", StoredVoice{"Crystal Studio Clean", std::nullopt}},
        {R"({"name":"A","bank":"user"})", StoredVoice{"A", "user"}},
        {R"({"bank":null,"name":"A"})", StoredVoice{"A", std::nullopt}},
        {R"({"name":"A","bank":"somewhere"})", StoredVoice{"A", "somewhere"}},
        {R"(["A"])", StoredVoice{"A", std::nullopt}},
        {R"(["A","factory"])", StoredVoice{"A", "factory"}},
    };
    for (const auto& c : cases) {
        auto read = read_settings_text(with_last_preset(c.value));
        ASSERT_TRUE(read) << c.value << ": " << read.error();
        EXPECT_EQ(read->last_preset, c.expected) << c.value;
    }
    auto absent = read_settings_text(R"({"schemaVersion":1,"audio":{"sampleRate":48000,"bufferFrames":256}})");
    ASSERT_TRUE(absent);
    EXPECT_FALSE(absent->last_preset);

    // A bare name is written back as the record form without a bank.
    auto bare = read_settings_text(with_last_preset(R"("Crystal Studio Clean")"));
    ASSERT_TRUE(bare);
    // A missing bank is left out of the record, unlike the audio device names, which are written
    // as null when unset.
    EXPECT_NE(write_settings_text(*bare).find("\"lastPreset\": {\n    \"name\": \"Crystal Studio Clean\"\n  },"),
              std::string::npos);

    // The value can also be read on its own, outside a settings file, with white space around it.
    auto standalone = read_last_preset(R"(  "Lead Tone" )");
    ASSERT_TRUE(standalone);
    EXPECT_EQ(*standalone, (StoredVoice{"Lead Tone", std::nullopt}));
}

TEST(SettingsJson, ArrayFormOfRecords) {
    // In array form the position replaces the key: version, audio, last preset, appearance, and
    // within audio the input, output, rate and frames. The last two sections may be missing, as
    // the shorter text shows, but the audio array needs all four elements even when the device
    // names are null.
    auto read = read_settings_text(R"([1, ["in", null, 44100, 64], "Rig", [null, "blue"]])");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->audio.input, "in");
    EXPECT_EQ(read->audio.sample_rate, 44100u);
    EXPECT_EQ(read->last_preset, (StoredVoice{"Rig", std::nullopt}));
    EXPECT_EQ(read->appearance.accent, "blue");
    auto shortest = read_settings_text(R"([1, [null, null, 22050, 0]])");
    ASSERT_TRUE(shortest) << shortest.error();
    EXPECT_EQ(shortest->audio.sample_rate, 22050u);
}

TEST(SettingsJson, ReaderErrorsCarryTheirTextAndPosition) {
    struct Case {
        std::string text;
        std::string error;
    };
    // These 47 characters are part of the expected columns, so changing a digit count here shifts
    // them. In the "theme" case, 19 + 47 + 1 + 13 + 1 + 7 = 88 is where the unknown key ends.
    const std::string audio = R"("audio":{"sampleRate":48000,"bufferFrames":256})";
    // Whole-number fields refuse anything written as a float, so 1e3 fails although it equals
    // 1000, and 4294967296 fails for being one above the 32-bit maximum. A bad last preset is
    // reported only after its value has been read: the 5 sits at column 81 and the error at 82. In
    // the nesting case the error falls on the last of 128 brackets, at 80 + 128 = 208.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"  \n  ", "EOF while parsing a value at line 2 column 2"},
        {R"({"schemaVersion":1,"foo":2})",
         "unknown field `foo`, expected one of `schemaVersion`, `audio`, `lastPreset`, `appearance` at line 1 column 24"},
        {R"({"schemaVersion":1,)" + audio + R"(,"appearance":{"theme":"x"}})",
         "unknown field `theme`, expected `appearance` or `accent` at line 1 column 88"},
        {R"({"schemaVersion":1,"schemaVersion":1})", "duplicate field `schemaVersion` at line 1 column 34"},
        {R"({"schemaVersion":1})", "missing field `audio` at line 1 column 19"},
        {"{\"schemaVersion\": 1,\n \"audio\": {\"sampleRate\": 48000}\n}",
         "missing field `bufferFrames` at line 2 column 31"},
        {R"({"schemaVersion":44100.0})", "invalid type: floating point `44100.0`, "
         "expected a whole number from 0 to 4294967295 for `schemaVersion` at line 1 column 24"},
        {R"({"schemaVersion":1e3})", "invalid type: floating point `1000.0`, "
         "expected a whole number from 0 to 4294967295 for `schemaVersion` at line 1 column 20"},
        {R"({"schemaVersion":-1})", "invalid value: integer `-1`, "
         "expected a whole number from 0 to 4294967295 for `schemaVersion` at line 1 column 19"},
        {R"({"schemaVersion":4294967296})", "invalid value: integer `4294967296`, "
         "expected a whole number from 0 to 4294967295 for `schemaVersion` at line 1 column 27"},
        {R"({"schemaVersion":"1"})", R"(invalid type: string "1", )"
         "expected a whole number from 0 to 4294967295 for `schemaVersion` at line 1 column 20"},
        {R"({"schemaVersion":[1]})", "invalid type: sequence, "
         "expected a whole number from 0 to 4294967295 for `schemaVersion` at line 1 column 17"},
        // A whole number names its field, in either form of the record.
        {R"({"schemaVersion":1,"audio":{"sampleRate":-48000,"bufferFrames":256}})",
         "invalid value: integer `-48000`, expected a whole number from 0 to 4294967295 for `sampleRate` at line 1 "
         "column 47"},
        {R"([1,[null,null,48000,2.5]])",
         "invalid type: floating point `2.5`, expected a whole number from 0 to 4294967295 for `bufferFrames` at line 1 "
         "column 23"},
        {R"({"schemaVersion":1,"audio":5})", "invalid type: integer `5`, expected struct StoredAudio at line 1 column 28"},
        {R"({"schemaVersion":1,)" + audio + R"(,"appearance":null})",
         "invalid type: null, expected struct StoredAppearance at line 1 column 84"},
        {R"({"schemaVersion":1,"audio":{"input":7,"sampleRate":1,"bufferFrames":1}})",
         "invalid type: integer `7`, expected a string at line 1 column 37"},
        {with_last_preset(R"({"name":"A","x":1})"),
         "data did not match any variant of untagged enum Written at line 1 column 99"},
        {with_last_preset("5"), "data did not match any variant of untagged enum Written at line 1 column 82"},
        {R"([1])", "invalid length 1, expected struct StoredSettings with 4 elements at line 1 column 3"},
        {R"([1,[null,null,48000]])", "invalid length 3, expected struct StoredAudio with 4 elements at line 1 column 20"},
        {R"([1,[null,null,48000,256],null,{},5])", "trailing characters at line 1 column 34"},
        {R"({"schemaVersion":1,)" + audio + "} x", "trailing characters at line 1 column 69"},
        // Syntax faults.
        {R"({"schemaVersion":1,)", "EOF while parsing a value at line 1 column 19"},
        {R"({"schemaVersion" 1})", "expected `:` at line 1 column 18"},
        {R"({"schemaVersion":1 "audio":2})", "expected `,` or `}` at line 1 column 20"},
        {R"({"schemaVersion":1,})", "trailing comma at line 1 column 20"},
        {R"({1:2})", "key must be a string at line 1 column 2"},
        {R"({"schemaVersion":})", "expected value at line 1 column 18"},
        {R"({"schemaVersion":tru})", "expected ident at line 1 column 21"},
        {R"({"schemaVersion":01})", "invalid number at line 1 column 19"},
        {R"({"schemaVersion":1e400})", "number out of range at line 1 column 22"},
        {R"({"schemaVersion":"\q"})", "invalid escape at line 1 column 20"},
        {R"({"schemaVersion":"abc)", "EOF while parsing a string at line 1 column 21"},
        {"{\"schemaVersion\":\"a\tb\"}",
         "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 20"},
        {R"({"schemaVersion":"\ud800"})", "lone leading surrogate in hex escape at line 1 column 25"},
        {with_last_preset(std::string(128, '[')),
         "recursion limit exceeded at line 1 column " + std::to_string(with_last_preset("").size() - 1 + 128)},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
    };
    for (const auto& c : cases) {
        auto read = read_settings_text(c.text);
        // Must be fatal, since asking for the error of a successful read is not allowed.
        ASSERT_FALSE(read) << c.text;
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
}

TEST(SettingsJson, ValuesThatReadButAreNormalisedLater) {
    auto read = read_settings_text(R"({"schemaVersion":1,"audio":{"sampleRate":22050,"bufferFrames":0}})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->audio.sample_rate, 22050u);
    EXPECT_EQ(read->audio.buffer_frames, 0u);

    struct Case {
        std::uint32_t rate, frames, want_rate, want_frames;
    };
    // Rate and frames are judged separately, so 96000 with 100 frames keeps its rate and only the
    // frames change. An unsupported value falls back to 48000 or 256 and is not rounded to the
    // nearest: 22050 becomes 48000 although 44100 is closer, and 100 frames become 256 rather than
    // 128.
    const Case cases[] = {
        {22050, 0, 48000, 256},   {44100, 64, 44100, 64},     {88200, 1024, 88200, 1024},
        {192000, 512, 192000, 512}, {96000, 100, 96000, 256}, {48001, 128, 48000, 128},
    };
    for (const auto& c : cases) {
        StoredAudio audio{"in", std::nullopt, c.rate, c.frames};
        const StoredAudio out = tv::app::normalise_stored_audio(audio);
        EXPECT_EQ(out.sample_rate, c.want_rate) << c.rate;
        EXPECT_EQ(out.buffer_frames, c.want_frames) << c.frames;
        // Device names pass through untouched, whatever happens to the numbers.
        EXPECT_EQ(out.input, audio.input);
    }
}

TEST(SettingsJson, RigReferences) {
    using tv::engine::PresetSource;
    EXPECT_EQ(tv::app::stored_voice_for("Lead", PresetSource::Factory), (StoredVoice{"Lead", "factory"}));
    EXPECT_EQ(tv::app::stored_voice_for("Mine", PresetSource::User), (StoredVoice{"Mine", "user"}));

    struct Case {
        StoredVoice voice;
        std::string name;
        std::optional<PresetSource> source;
        bool matches;
    };
    // Names must match exactly, case included. The bank text must name the same source as the one
    // asked for: "factory" matches Factory only. A missing bank matches a missing source, and so
    // does the unrecognised spelling "Factory", which therefore fails against the real Factory
    // source. A known bank does not match a missing source.
    const Case cases[] = {
        {{"Lead", "factory"}, "Lead", PresetSource::Factory, true},
        {{"Lead", "factory"}, "Lead", PresetSource::User, false},
        {{"Lead", "factory"}, "lead", PresetSource::Factory, false},
        {{"Lead", std::nullopt}, "Lead", std::nullopt, true},
        {{"Lead", "Factory"}, "Lead", std::nullopt, true},
        {{"Lead", "Factory"}, "Lead", PresetSource::Factory, false},
        {{"Lead", "user"}, "Lead", std::nullopt, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tv::app::voice_matches(c.voice, c.name, c.source), c.matches)
            << c.voice.name << "/" << c.voice.bank.value_or("none");
}

}  // namespace
