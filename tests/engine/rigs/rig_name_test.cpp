#include "engine/rigs/rig_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tv::engine {
namespace {

std::string repeat(std::string_view text, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += text;
    return out;
}

TEST(RigName, AllowedCharacters) {
    struct Case {
        char32_t c;
        bool allowed;
    };
    const Case cases[] = {
        {U'a', true},  {U'Z', true},  {U'7', true},   {U' ', true},   {U'-', true},  {U'.', true},
        {U'_', true},  {U'é', true},  {U'清', true},  {U'ж', true},   {U'٣', true},  // Arabic-Indic digit
        {U'Ⅻ', true},  {U'²', true},  {U'ß', true},   {U'\t', false}, {U'\n', false}, {U'/', false},
        {U':', false}, {U'"', false}, {U'*', false},  {U'!', false},  {U'😀', false}, {U'\u00a0', false},
        {U'\u3000', false}, {U'\0', false}, {U'\u0301', false},  // a lone combining accent is no letter
    };
    for (const auto& c : cases) {
        EXPECT_EQ(is_preset_name_char(c.c), c.allowed) << "U+" << std::hex << static_cast<unsigned>(c.c);
    }
}

TEST(RigName, Normalises) {
    const std::string letters100 = repeat("x", 100);
    const std::string han100 = repeat("音", 100);
    struct Case {
        std::string in;
        std::string out;
    };
    const Case cases[] = {
        {"  AC/DC: Back  ", "AC-DC- Back"},
        {"***", "---"},
        {"   ", "Untitled"},
        {"", "Untitled"},
        {letters100, repeat("x", 96)},
        // 96 characters of three bytes do not fit a file name: 66 (198 bytes) do.
        {han100, repeat("音", 66)},
        {repeat("a", 95) + "   b", repeat("a", 95)},  // cut, then the trailing space goes
        {"Café", "Café"},
        {"清音", "清音"},
        {"Lead", "Lead"},
        {"Lead ", "Lead"},
        {"\tLead", "-Lead"},  // a tab is replaced, not trimmed
        {"Rig 😀 2", "Rig - 2"},
        {"a\xff" "b", "a-b"},  // bytes that are not UTF-8
        {"a\xe2\x82" "b", "a-b"},
        {"Drop_C v1.2", "Drop_C v1.2"},
        // A leading dot would make a hidden file: it goes as "/" does; other dots stay.
        {".hidden", "-hidden"},
        {"  .Lead", "-Lead"},
        {"...", "-.."},
        {"\t.x", "-.x"},  // the tab is the first character, not the dot
    };
    for (const auto& c : cases) {
        EXPECT_EQ(normalize_preset_name(c.in), c.out) << c.in;
        // The result is a fixed point: normalising again changes nothing.
        EXPECT_EQ(normalize_preset_name(c.out), c.out);
        EXPECT_EQ(preset_name_problem(c.out), std::nullopt) << c.out;
    }
}

TEST(RigName, LongNonLatinNamesFitAFileName) {
    const std::string ka_i = "\u0915\u093f";  // one letter and its vowel sign, six bytes
    struct Case {
        const char* what;
        std::string in;
        std::string out;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"76 CJK letters", repeat("音", 76), repeat("音", 66), "shortened to 66 characters"},
        {"57 four-byte letters", repeat("\U00020000", 57), repeat("\U00020000", 50), "shortened to 50 characters"},
        {"66 CJK letters fit", repeat("音", 66), repeat("音", 66), std::nullopt},
        // The byte limit falls after a bare letter; the cut keeps its vowel sign with it.
        {"combining marks", "abcd" + repeat(ka_i, 40), "abcd" + repeat(ka_i, 32), "shortened to 68 characters"},
        {"emoji become hyphens first", repeat("音", 70) + "😀", repeat("音", 66), R"(with "😀" replaced by "-")"},
        {"a space at the cut goes too", repeat("音", 66) + " " + repeat("音", 10), repeat("音", 66),
         "shortened to 66 characters"},
        {"Latin stays at 96 characters", repeat("x", 150), repeat("x", 96), "shortened to 96 characters"},
    };
    for (const auto& c : cases) {
        const std::string out = normalize_preset_name(c.in);
        EXPECT_EQ(out, c.out) << c.what;
        EXPECT_LE(out.size(), preset_name_max_bytes) << c.what;
        EXPECT_EQ(preset_name_problem(c.in), c.problem) << c.what;
        EXPECT_EQ(normalize_preset_name(out), out) << c.what;
    }
}

TEST(RigName, ExplainsWhatChanged) {
    struct Case {
        std::string in;
        std::optional<std::string> problem;
    };
    const Case cases[] = {
        {"AC/DC: Back", R"(with "/:" replaced by "-")"},
        {"  AC/DC: Back  ", R"(with "/:" replaced by "-")"},
        {"a/b/c:d/", R"(with "/:" replaced by "-")"},  // each character once, in order of first occurrence
        {R"(say "hi"\now)", R"(with "\"\\" replaced by "-")"},
        {"a\tb\nc\rd\x01" "e\x7f", R"(with "\t\n\r\u{1}\u{7f}" replaced by "-")"},
        {"Rig 😀", R"(with "😀" replaced by "-")"},
        {"zero\u200bwidth", R"(with "\u{200b}" replaced by "-")"},
        {repeat("x", 100), "shortened to 96 characters"},
        {repeat("x", 100) + "/", R"(with "/" replaced by "-")"},  // the first rule that applies wins
        {".hidden", R"(with the leading "." replaced by "-")"},
        {"  .a/b:c", R"(with "/:" and the leading "." replaced by "-")"},
        {"\t.x", R"(with "\t" replaced by "-")"},
        {" Lead", "without the spaces at either end"},
        {"Lead  ", "without the spaces at either end"},
        {"", "without the spaces at either end"},
        {"Lead", std::nullopt},
        {repeat("x", 96), std::nullopt},
        {"Café", std::nullopt},
        {"清音", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(preset_name_problem(c.in), c.problem) << c.in;
    }
}

}  // namespace
}  // namespace tv::engine
