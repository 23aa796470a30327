/*
 * Checks UTF-8 decoding and encoding against known code points, including malformed input, which
 * must yield one U+FFFD for each broken byte.
 */
#include "common/utf8.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    // The loop has no step of its own: the decoder moves i forward, by one byte for a broken
    // sequence, as the cases below expect.
    for (std::size_t i = 0; i < s.size();) out.push_back(tv::next_code_point(s, i));
    return out;
}

TEST(Utf8, DecodesAndReplacesBrokenSequencesOneByteAtATime) {
    struct Case {
        std::string bytes;
        std::vector<char32_t> code_points;
    };
    const Case cases[] = {
        {"a\u00e9\u2026", {U'a', 0xE9, 0x2026}},       // a sequence ending the text is whole
        {"\xF0\x9F\x8E\xB8", {0x1F3B8}},               // four bytes
        {"\xE2\x80", {0xFFFD, 0xFFFD}},                // cut short
        {"\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},    // an encoded surrogate
        {"\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},  // beyond U+10FFFF
        {"\x80z", {0xFFFD, U'z'}},
    };
    for (const Case& c : cases) EXPECT_EQ(decode(c.bytes), c.code_points) << c.bytes;
}

TEST(Utf8, EncodingRoundTripsEveryLength) {
    std::string text;
    // One code point for each encoded length, from one byte for 0x41 to four for 0x1F600.
    for (char32_t cp : {char32_t{0x41}, char32_t{0x3A9}, char32_t{0x4E2D}, char32_t{0x1F600}}) tv::append_utf8(text, cp);
    EXPECT_EQ(text, "A\u03A9\u4E2D\U0001F600");
    EXPECT_EQ(decode(text), (std::vector<char32_t>{0x41, 0x3A9, 0x4E2D, 0x1F600}));
}

}  // namespace
