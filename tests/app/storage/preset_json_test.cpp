/*
 * Checks that rig documents and their JSON text match in both directions. The writer is held to an
 * exact text, to the rule for leaving out the guard section, and to reading back what it wrote;
 * the reader is held to its defaults, its rounding, and the exact message and column of its
 * errors. Most reader cases wrap a small master section with `with_master`, whose fixed prefix
 * determines the expected columns. The factory rigs take the longest path, from rack to document
 * to text and back.
 */
#include "app/storage/preset_json.hpp"

#include "engine/rigs/factory_rigs.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using tv::app::read_rig_text;
using tv::app::write_rig_text;
using tv::engine::ModuleWire;
using tv::engine::PresetDocument;
using tv::fx::PeakGuardMode;
using tv::fx::PeakGuardSettings;

// The exact output expected for `custom_rig()`: two spaces per level, record fields in a fixed
// order, controls sorted by name, and no newline at the end. The guard is absent because it has
// its default values.
constexpr const char* custom_rig_text = R"({
  "schemaVersion": 1,
  "name": "Custom Rig",
  "author": "",
  "chain": [
    "gate",
    "comp"
  ],
  "modules": {
    "comp": {
      "enabled": true,
      "controls": {
        "attack": 14.0,
        "ratio": 2.6,
        "threshold": -22.0
      }
    }
  },
  "master": {
    "level_db": 0.0,
    "limiter": true,
    "tempo_bpm": 120.0
  }
})";

// Only the name, chain and one module are set; the version, author and master section in the text
// come from the defaults of `PresetDocument`. The controls are listed out of order on purpose of
// the comparison, as the text has them sorted.
PresetDocument custom_rig() {
    PresetDocument doc;
    doc.name = "Custom Rig";
    doc.chain = std::vector<std::string>{"gate", "comp"};
    doc.modules["comp"] = ModuleWire{true, {{"threshold", -22.0f}, {"ratio", 2.6f}, {"attack", 14.0f}}};
    return doc;
}

// A document around a master section text.
std::string with_master(const std::string& master) {
    // The master section starts at column 53, after 52 bytes of prefix. Changing this prefix
    // shifts the columns expected in `ReaderErrors`.
    return R"({"schemaVersion":1,"name":"R","modules":{},"master":)" + master + "}";
}

TEST(PresetJson, ExampleRigIsWrittenByteForByte) {
    EXPECT_EQ(write_rig_text(custom_rig()), custom_rig_text);
    auto read = read_rig_text(custom_rig_text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, custom_rig());
}

TEST(PresetJson, TruePeakGuardIsWrittenBetweenLimiterAndTempo) {
    PresetDocument doc;
    doc.name = "G";
    doc.master.guard.mode = PeakGuardMode::TruePeak;
    doc.master.guard.ceiling_db = -1.0f;
    const std::string text = write_rig_text(doc);
    EXPECT_NE(text.find(R"(  "master": {
    "level_db": 0.0,
    "limiter": true,
    "guard": {
      "mode": "truePeak",
      "ceilingDb": -1.0,
      "releaseMs": 60.0,
      "holdMs": 0.0,
      "adaptivePercent": 0.0
    },
    "tempo_bpm": 120.0
  }
})"),
              std::string::npos)
        << text;
    // An empty map stays on one line instead of being opened and closed on two.
    EXPECT_NE(text.find("\"modules\": {},"), std::string::npos) << text;
    auto read = read_rig_text(text);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, doc);
}

TEST(PresetJson, GuardIsLeftOutOnlyWhenAllDefaults) {
    struct Case {
        PeakGuardSettings guard;
        bool written;
        bool has_mode;
    };
    PeakGuardSettings hold;
    hold.hold_ms = 0.5f;
    PeakGuardSettings negative_zero;
    negative_zero.hold_ms = -0.0f;
    PeakGuardSettings nan;
    nan.adaptive_percent = std::numeric_limits<float>::quiet_NaN();
    PeakGuardSettings true_peak;
    true_peak.mode = PeakGuardMode::TruePeak;
    // Defaults are recognised by comparing values. -0.0 equals 0.0, so that guard is left out,
    // while NaN equals nothing, so that guard is written. Inside a written guard, `mode` appears
    // only when it differs from the default, as the `hold` case shows.
    const Case cases[] = {
        {PeakGuardSettings{}, false, false}, {hold, true, false}, {negative_zero, false, false},
        {nan, true, false},                  {true_peak, true, true},
    };
    for (const auto& c : cases) {
        PresetDocument doc;
        doc.master.guard = c.guard;
        const std::string text = write_rig_text(doc);
        EXPECT_EQ(text.find("\"guard\"") != std::string::npos, c.written) << text;
        EXPECT_EQ(text.find("\"mode\"") != std::string::npos, c.has_mode) << text;
    }
    // The default ceiling survives the trip through its decimal text exactly.
    PresetDocument doc;
    doc.master.guard = true_peak;
    auto read = read_rig_text(write_rig_text(doc));
    ASSERT_TRUE(read);
    // Exact equality is intended here: the writer's shortest text must read back as the very same
    // float.
    EXPECT_EQ(read->master.guard.ceiling_db, tv::fx::peak_guard_default_ceiling_db);
    EXPECT_EQ(read->master.guard.mode, PeakGuardMode::TruePeak);
}

TEST(PresetJson, OptionalKeysTakeTheirDefaults) {
    auto minimal = read_rig_text(with_master(R"({"level_db":-3,"limiter":false})"));
    ASSERT_TRUE(minimal) << minimal.error();
    EXPECT_EQ(minimal->author, "");
    EXPECT_FALSE(minimal->chain);
    EXPECT_EQ(minimal->master.level_db, -3.0f);
    EXPECT_FALSE(minimal->master.limiter);
    EXPECT_EQ(minimal->master.tempo_bpm, 120.0f);
    EXPECT_EQ(minimal->master.guard, PeakGuardSettings{});
    // A missing author reads as an empty string and is then written out, so reading and writing
    // again does not restore the shorter text.
    EXPECT_NE(write_rig_text(*minimal).find("\"author\": \"\","), std::string::npos);

    auto only_mode = read_rig_text(with_master(R"({"level_db":0,"limiter":true,"guard":{"mode":"truePeak"}})"));
    ASSERT_TRUE(only_mode) << only_mode.error();
    PeakGuardSettings want;
    want.mode = PeakGuardMode::TruePeak;
    EXPECT_EQ(only_mode->master.guard, want);

    // A mode may also be spelled as an object whose single key is the mode name and whose value is
    // null.
    auto object_mode = read_rig_text(with_master(R"({"level_db":0,"limiter":true,"guard":{"mode":{"truePeak":null}}})"));
    ASSERT_TRUE(object_mode) << object_mode.error();
    EXPECT_EQ(object_mode->master.guard.mode, PeakGuardMode::TruePeak);

    auto null_chain = read_rig_text(R"({"schemaVersion":1,"name":"R","chain":null,"modules":{},"master":{"level_db":0,"limiter":true}})");
    ASSERT_TRUE(null_chain) << null_chain.error();
    EXPECT_FALSE(null_chain->chain);
    // A null chain and a missing one both read as no chain, and the writer leaves the key out
    // instead of writing null.
    EXPECT_EQ(write_rig_text(*null_chain).find("\"chain\""), std::string::npos);
}

// The reader checks form, not meaning: another schema version, repeated chain entries and unknown
// module or control names pass. Repeated keys are accepted in the modules and controls maps,
// whereas a repeated record field such as `name` is refused.
TEST(PresetJson, OpenMapsAndChainsAcceptWhatTheRackDecides) {
    auto read = read_rig_text(R"({"schemaVersion":2,"name":"R","chain":["amp","amp","zzz"],
        "modules":{"fuzz":{"enabled":true,"controls":{"x":5,"x":1.5e1,"y":-0.1}},
                   "amp":{"controls":{},"enabled":false},"amp":{"enabled":true,"controls":{"gain":3}}},
        "master":{"level_db":0,"limiter":true}})");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->schema_version, 2u);
    EXPECT_EQ(read->chain, (std::vector<std::string>{"amp", "amp", "zzz"}));
    // The size is checked before the lookups below, because `[]` on a map adds a missing entry
    // instead of failing.
    ASSERT_EQ(read->modules.size(), 2u);
    // A repeated key replaces the earlier value; integers read as floats.
    EXPECT_EQ(read->modules["fuzz"].controls["x"], 15.0f);
    EXPECT_EQ(read->modules["fuzz"].controls["y"], -0.1f);
    // The later "amp" replaces the earlier one as a whole, so both `enabled` and the controls come
    // from the second.
    EXPECT_EQ(read->modules["amp"], (ModuleWire{true, {{"gain", 3.0f}}}));
}

TEST(PresetJson, NumbersRoundToTheNearestFloat) {
    struct Case {
        const char* text;
        float value;
    };
    // 16777217 is 2^24 + 1, halfway between two floats, and rounds to the even one, 16777216. The
    // long decimal lies next to 0.1 and must give the same float as the short form. 1e-60 is too
    // small for a float and becomes zero.
    const Case cases[] = {
        {"5", 5.0f},
        {"-0.445528", -0.445528f},
        {"2.6", 2.6f},
        {"1e-3", 0.001f},
        {"16777217", 16777216.0f},
        {"0.1000000000000000055511151231257827", 0.1f},
        {"-0", -0.0f},
        {"1e-60", 0.0f},
    };
    for (const auto& c : cases) {
        auto read = read_rig_text(with_master(std::string(R"({"limiter":true,"level_db":)") + c.text + "}"));
        ASSERT_TRUE(read) << c.text << ": " << read.error();
        EXPECT_EQ(read->master.level_db, c.value) << c.text;
        // `==` cannot tell -0.0 from 0.0, so the sign is checked apart; "-0" must keep it although
        // it is written as an integer.
        EXPECT_EQ(std::signbit(read->master.level_db), std::signbit(c.value)) << c.text;
    }
    // Beyond the float range but within a double: infinite, left to the rack's clamping.
    auto huge = read_rig_text(with_master(R"({"limiter":true,"level_db":1e300})"));
    ASSERT_TRUE(huge);
    EXPECT_TRUE(std::isinf(huge->master.level_db));
}

TEST(PresetJson, FactoryRigsSurviveTheirText) {
    for (std::string_view name : tv::engine::factory_rig_names()) {
        const auto rack = tv::engine::factory_preset_by_name(name);
        ASSERT_TRUE(rack) << name;
        const PresetDocument doc = tv::engine::document_from_rack(std::string(name), *rack);
        const std::string text = write_rig_text(doc);
        // The text ends with the closing brace; a caller that wants a final newline has to add it.
        ASSERT_NE(text.back(), '\n');
        auto read = read_rig_text(text);
        ASSERT_TRUE(read) << name << ": " << read.error();
        EXPECT_EQ(*read, doc) << name;
        auto rebuilt = tv::engine::rack_from_document(*read);
        ASSERT_TRUE(rebuilt) << name;
        // Comparing the rebuilt rack as well shows that the document itself loses nothing of the
        // rack, which comparing two documents could not.
        EXPECT_EQ(*rebuilt, *rack) << name;
    }
}

TEST(PresetJson, ReaderErrors) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The column is usually that of the last byte of the offending key or value, or of the closing
    // brace when a field is missing. With 52 bytes before the master section, the brace of
    // `{"level_db":0}` is at 52 + 14 = 66. An opening bracket differs: the `[` after `"modules":`
    // is at column 41 but is reported at 40. Empty input gives column 0.
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {R"({"schemaVersion":-1})", "invalid value: integer `-1`, "
         "expected a whole number from 0 to 4294967295 for `schemaVersion` at line 1 column 19"},
        {R"({"schemaVersion":1,"nam":"R"})",
         "unknown field `nam`, expected one of `schemaVersion`, `name`, `author`, `chain`, `modules`, `master` at line 1 "
         "column 24"},
        {with_master(R"({"level_db":0})"), "missing field `limiter` at line 1 column 66"},
        {with_master(R"({"level_db":0,"limiter":true,"guard":{"mode":"TruePeak"}})"),
         "unknown variant `TruePeak`, expected `live` or `truePeak` at line 1 column 107"},
        {with_master(R"({"level_db":0,"limiter":true,"guard":{"knee":1}})"),
         "unknown field `knee`, expected one of `mode`, `ceilingDb`, `releaseMs`, `holdMs`, `adaptivePercent` at line 1 "
         "column 96"},
        {with_master(R"({"level_db":null,"limiter":true})"), "invalid type: null, expected f32 at line 1 column 68"},
        {with_master(R"({"level_db":"0","limiter":true})"), R"(invalid type: string "0", expected f32 at line 1 column 67)"},
        {with_master(R"({"level_db":0,"limiter":1})"), "invalid type: integer `1`, expected a boolean at line 1 column 77"},
        {with_master(R"({"level_db":0,"limiter":true,"tempo":120})"),
         "unknown field `tempo`, expected one of `level_db`, `limiter`, `guard`, `tempo_bpm` at line 1 column 88"},
        {R"({"schemaVersion":1,"name":"R","modules":{"amp":{"enabled":true}},"master":{}})",
         "missing field `controls` at line 1 column 63"},
        {R"({"schemaVersion":1,"name":"R","chain":["amp",5],"modules":{},"master":{}})",
         "invalid type: integer `5`, expected a string at line 1 column 46"},
        {R"({"schemaVersion":1,"name":"R","chain":"amp","modules":{},"master":{}})",
         R"(invalid type: string "amp", expected a sequence at line 1 column 43)"},
        {R"({"schemaVersion":1,"name":"R","modules":[],"master":{}})",
         "invalid type: sequence, expected a map at line 1 column 40"},
        {R"({"schemaVersion":1,"name":"R","author":null,"modules":{},"master":{}})",
         "invalid type: null, expected a string at line 1 column 43"},
        {R"({"schemaVersion":1,"name":"R","modules":{},"name":"S"})", "duplicate field `name` at line 1 column 49"},
        {R"({"schemaVersion":1,"name":"R","modules":{}})", "missing field `master` at line 1 column 43"},
        {R"({"schemaVersion":1,"modules":{},"master":{"level_db":0,"limiter":true}})",
         "missing field `name` at line 1 column 71"},
    };
    for (const auto& c : cases) {
        auto read = read_rig_text(c.text);
        ASSERT_FALSE(read) << c.text;
        // The whole message is compared, so a change in wording, in the order of the listed fields
        // or in the position fails here.
        EXPECT_EQ(read.error(), c.error) << c.text;
    }
}

}  // namespace
