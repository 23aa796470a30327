// Hostile and mutated input for both record readers: every rejection is a positioned
// message, nothing crashes, and whatever is accepted survives writing and reading back.
#include "app/storage/preset_json.hpp"
#include "app/storage/settings_json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <regex>
#include <string>
#include <vector>

namespace {

using tv::app::read_rig_text;
using tv::app::read_settings_text;
using tv::app::write_rig_text;
using tv::app::write_settings_text;

// An open settings object that stops where the value of `lastPreset` belongs, so that a test can
// append the value and the closing brace. It is 80 bytes long, which puts the first appended byte
// at column 81.
const std::string settings_prefix = R"({"schemaVersion":1,"audio":{"sampleRate":48000,"bufferFrames":256},"lastPreset":)";

// Accepts a message of at least one character that ends in its position. Lines count from 1, but
// column 0 is allowed because empty input is reported there. `[\s\S]` also matches line breaks,
// which `.` does not.
bool positioned(const std::string& error) {
    static const std::regex pattern(R"(^[\s\S]+ at line [1-9][0-9]* column [0-9]+$)");
    return std::regex_match(error, pattern);
}

TEST(JsonHostileInput, NestingBeyondTheLimitIsRefused) {
    // The settings object is the first level, so the 128th bracket of the value is one too many.
    const std::string deep = settings_prefix + std::string(200, '[');
    auto read = read_settings_text(deep);
    ASSERT_FALSE(read);
    // The prefix has 80 bytes, so the 128th bracket is at column 208; the error names it although
    // 72 more brackets follow.
    EXPECT_EQ(read.error(), "recursion limit exceeded at line 1 column " + std::to_string(settings_prefix.size() + 128));

    // 128 levels in all are within the limit: the value is read and merely fits no form.
    const std::string at_limit = settings_prefix + std::string(127, '[') + std::string(127, ']') + "}";
    auto limit = read_settings_text(at_limit);
    ASSERT_FALSE(limit);
    // `rfind(text, 0) == 0` tests for a prefix, which leaves the position at the end of the
    // message open.
    EXPECT_EQ(limit.error().rfind("data did not match any variant of untagged enum Written", 0), 0u) << limit.error();

    // Deep nesting where a record is expected stops at the first bracket.
    auto rig = read_rig_text(std::string(1'000'000, '['));
    ASSERT_FALSE(rig);
    // A record may also be written as an array of its fields in order, so the second bracket
    // stands where `schemaVersion` belongs. An opening bracket is reported at the column before
    // it, hence 1.
    EXPECT_EQ(rig.error(), "invalid type: sequence, "
                           "expected a whole number from 0 to 4294967295 for `schemaVersion` at line 1 column 1");
    auto objects = read_rig_text(R"({"schemaVersion":1,"name":"R","modules":{"a":{"enabled":true,"controls":{"x":)" +
                                 std::string(100'000, '{'));
    ASSERT_FALSE(objects);
    EXPECT_TRUE(positioned(objects.error())) << objects.error();
    // A control value must be a number, so the first brace after `"x":` is refused for its type
    // before the depth matters.
    EXPECT_NE(objects.error().find("expected f32"), std::string::npos) << objects.error();
}

TEST(JsonHostileInput, HugeNumbers) {
    struct Case {
        std::string number;
        std::string error_start;
    };
    // Two failures are told apart. A number beyond the range of a double, such as 1e400, is
    // refused as out of range. One that fits a double but no 64-bit integer, such as 2^64 =
    // 18446744073709551616, is taken as floating point and then refused because the field wants a
    // whole number.
    const Case cases[] = {
        {"1e400", "number out of range at line 1 column "},
        {"-1e400", "number out of range at line 1 column "},
        {"1" + std::string(5000, '0'), "number out of range at line 1 column "},
        {"18446744073709551616", "invalid type: floating point `1.8446744073709552e19`, "
         "expected a whole number from 0 to 4294967295 for `schemaVersion`"},
        {"-9223372036854775809", "invalid type: floating point `-9.223372036854776e18`, "
         "expected a whole number from 0 to 4294967295 for `schemaVersion`"},
        {"1" + std::string(30, '0'), "invalid type: floating point `1e30`, "
         "expected a whole number from 0 to 4294967295 for `schemaVersion`"},
    };
    for (const auto& c : cases) {
        auto read = read_settings_text(R"({"schemaVersion":)" + c.number + "}");
        ASSERT_FALSE(read) << c.number;
        EXPECT_EQ(read.error().rfind(c.error_start, 0), 0u) << read.error();
        EXPECT_TRUE(positioned(read.error())) << read.error();
    }
}

TEST(JsonHostileInput, InvalidUtf8) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The column names the byte that breaks the sequence. The opening quote is at column 81, so in
    // the first case \xC3 is at 86 and the \x28 that cannot continue it at 87. \xF5 can start no
    // sequence and is itself reported, also at 87. \xED at 92 may not be followed by the \xA0 at
    // 93. Outside a string, such a byte is just an unexpected character.
    const Case cases[] = {
        {settings_prefix + "\"bad \xC3\x28\"}", "invalid unicode code point at line 1 column 87"},
        {settings_prefix + "\"over \xF5\x80\x80\x80\"}", "invalid unicode code point at line 1 column 87"},
        {settings_prefix + "\"surrogate \xED\xA0\x80\"}", "invalid unicode code point at line 1 column 93"},
        {"\xFF{}", "expected value at line 1 column 1"},
        {"{\"schemaVersion\":1\xC3\xA9}", "expected `,` or `}` at line 1 column 19"},
    };
    for (const auto& c : cases) {
        auto read = read_settings_text(c.text);
        ASSERT_FALSE(read);
        EXPECT_EQ(read.error(), c.error);
    }
}

TEST(JsonHostileInput, HundredMegabytesOfWhiteSpace) {
    // 100 << 20 is 104857600 bytes on a single line, so an error at the end of the input has that
    // number as its column.
    std::string blank(100u << 20, ' ');
    auto settings = read_settings_text(blank);
    ASSERT_FALSE(settings);
    EXPECT_EQ(settings.error(), "EOF while parsing a value at line 1 column 104857600");
    // With a brace in the middle, the reader has to get through white space both outside and
    // inside an object.
    blank[blank.size() / 2] = '{';
    auto rig = read_rig_text(blank);
    ASSERT_FALSE(rig);
    EXPECT_EQ(rig.error(), "EOF while parsing an object at line 1 column 104857600");
}

// Deterministic mutation fuzzing of valid documents.
class Mutator {
public:
    // A seed repeats the same edits with a given standard library; the C++ standard does not fix
    // the values that `uniform_int_distribution` draws.
    explicit Mutator(std::uint32_t seed) : rng_(seed) {}

    // Applies one to three random edits, each to the result of the one before. An edit overwrites
    // or inserts a byte, erases up to four, cuts off the tail, copies up to 23 bytes from
    // elsewhere in the text, or inserts a whole token.
    std::string mutate(std::string text) {
        const int rounds = 1 + pick(3);
        for (int r = 0; r < rounds; ++r) {
            // An earlier round may have erased everything or cut at offset 0, and the edits below
            // need a byte at `at`.
            if (text.empty()) text = "{";
            const std::size_t at = pick(text.size());
            switch (pick(7)) {
                case 0: text[at] = static_cast<char>(pick(256)); break;
                case 1: text.insert(at, 1, dictionary()[pick(dictionary().size())]); break;
                // `erase` stops at the end of the text, so the count may run past it.
                case 2: text.erase(at, 1 + pick(4)); break;
                case 3: text.resize(at); break;
                case 4: text.insert(at, text.substr(pick(text.size()), pick(24))); break;
                case 5: text.insert(at, tokens()[pick(tokens().size())]); break;
                default: text[at] = dictionary()[pick(dictionary().size())]; break;
            }
        }
        return text;
    }

private:
    // Returns an index from 0 to n - 1. Without the check for 0, n - 1 would wrap around to the
    // largest `size_t`.
    std::size_t pick(std::size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }
    static const std::string& dictionary() {
        static const std::string d = "{}[]:,\"\\ \n0123456789-+.eEtrufalsn\x80\xff\x01";
        return d;
    }
    // Whole fragments reach cases that single bytes would rarely build, such as a repeated field,
    // a lone surrogate escape or 2^32, which is one too many for an unsigned 32-bit field.
    static const std::vector<std::string>& tokens() {
        static const std::vector<std::string> t = {"null", "true", "1e400", "-0", "4294967296", "\"\\ud800\"",
                                                   "\"name\":\"x\",", "[[[[", "}}}", "\"mode\":\"truePeak\",",
                                                   "\"schemaVersion\":1,", "1.5", "{\"live\":null}"};
        return t;
    }
    std::mt19937 rng_;
};

// Checks the master, guard and control values. They can be infinite after a successful read,
// because a number such as 1e300 fits a double but not a float.
bool all_finite(const tv::engine::PresetDocument& doc) {
    const auto& m = doc.master;
    bool ok = std::isfinite(m.level_db) && std::isfinite(m.tempo_bpm) && std::isfinite(m.guard.ceiling_db) &&
              std::isfinite(m.guard.release_ms) && std::isfinite(m.guard.hold_ms) &&
              std::isfinite(m.guard.adaptive_percent);
    for (const auto& [key, wire] : doc.modules)
        for (const auto& [control, value] : wire.controls) ok = ok && std::isfinite(value);
    return ok;
}

TEST(JsonHostileInput, MutationFuzzOfBothReaders) {
    tv::app::StoredSettings full;
    full.audio.input = "hw:1";
    full.last_preset = tv::app::StoredVoice{"Lead", "user"};
    full.appearance.accent = "teal";
    // The seeds are a document of defaults, one with optional values set, and one that spells its
    // records as arrays, so edits start from different accepted forms.
    const std::vector<std::string> settings_seeds = {
        write_settings_text({}),
        write_settings_text(full),
        R"([1,["a",null,44100,64],"Bare",[null,"blue"]])",
    };

    tv::engine::PresetDocument rig;
    rig.name = "Fuzz";
    rig.chain = std::vector<std::string>{"gate", "amp"};
    rig.modules["amp"] = {true, {{"gain", 6.5f}, {"model", 2.0f}}};
    rig.master.guard.mode = tv::fx::PeakGuardMode::TruePeak;
    const std::vector<std::string> rig_seeds = {
        write_rig_text(rig),
        R"({"schemaVersion":1,"name":"R","modules":{},"master":{"level_db":0,"limiter":true,"guard":{"mode":{"live":null}}}})",
        R"([1,"R","",null,{"x":[true,{"y":1}]},[0,true,[],120]])",
    };

    Mutator mutator(0x5EED);
    int accepted = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string text = mutator.mutate(settings_seeds[i % settings_seeds.size()]);
        auto read = read_settings_text(text);
        if (!read) {
            ASSERT_TRUE(positioned(read.error())) << read.error() << "\n" << text;
            continue;
        }
        ++accepted;
        auto again = read_settings_text(write_settings_text(*read));
        ASSERT_TRUE(again) << again.error() << "\n" << text;
        // Values are compared, not texts, since an edited document may be spelled quite unlike
        // what the writer produces.
        ASSERT_EQ(*again, *read) << text;
    }
    for (int i = 0; i < 20000; ++i) {
        const std::string text = mutator.mutate(rig_seeds[i % rig_seeds.size()]);
        auto read = read_rig_text(text);
        if (!read) {
            ASSERT_TRUE(positioned(read.error())) << read.error() << "\n" << text;
            continue;
        }
        ++accepted;
        if (!all_finite(*read)) continue;  // written as null, which is refused on purpose
        auto again = read_rig_text(write_rig_text(*read));
        ASSERT_TRUE(again) << again.error() << "\n" << text;
        ASSERT_EQ(*again, *read) << text;
    }
    // The count spans both loops, 40000 texts in all. Without this check the test would also pass
    // if every text were refused.
    EXPECT_GT(accepted, 100);  // the mutations also reach the accepting paths
}

}  // namespace
