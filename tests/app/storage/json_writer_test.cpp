/*
 * Checks the JSON writer from single values up to whole layouts: the text of floats, the escaping
 * of strings, then nested containers. Floats are checked against a table and against random bit
 * patterns. For the latter, `fewest_digits` finds through printf and strtof how short a text can
 * be, and `significant_digits` counts what the writer used.
 */
#include "app/storage/json_writer.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

using tv::app::json_quoted;
using tv::app::JsonWriter;
using tv::app::shortest_float_text;

TEST(JsonWriter, FloatForms) {
    struct Case {
        float value;
        const char* text;
    };
    // Plain decimals reach from 0.00001 to 1e12, while 1e-6 and 1e13 already take an exponent.
    // Whole numbers get `.0`, and negative zero keeps its sign.
    const Case cases[] = {
        {120.0f, "120.0"},      {0.5f, "0.5"},        {-0.445528f, "-0.445528"}, {2.6f, "2.6"},
        {14.0f, "14.0"},        {-22.0f, "-22.0"},    {0.0f, "0.0"},             {-0.0f, "-0.0"},
        {0.001f, "0.001"},      {0.0001f, "0.0001"},  {0.00001f, "0.00001"}, {0.000001f, "1e-6"},        {1.5e-7f, "1.5e-7"},
        {1e12f, "1000000000000.0"}, {1e13f, "1e13"},  {1.25e20f, "1.25e20"},     {16777216.0f, "16777216.0"},
        {3.4028235e38f, "3.4028235e38"}, {1e-45f, "1e-45"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortest_float_text(c.value), c.text) << c.text;
    EXPECT_EQ(shortest_float_text(std::nanf("")), "null");
    EXPECT_EQ(shortest_float_text(INFINITY), "null");
}

// Independent reference: the fewest significant digits printf needs to round-trip.
int fewest_digits(float value) {
    // `%.*e` prints one digit before the point, so a precision of p - 1 gives p digits. For 2.6f,
    // p = 1 gives 3, which fails, and p = 2 gives 2.6, which reads back. Nine digits are enough
    // for any float.
    for (int p = 1; p <= 9; ++p) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.*e", p - 1, static_cast<double>(value));
        if (std::strtof(buf, nullptr) == value) return p;
    }
    return 9;
}

int significant_digits(const std::string& text) {
    std::string digits;
    for (char c : text) {
        if (c == 'e') break;
        if (c >= '0' && c <= '9') digits.push_back(c);
    }
    const auto first = digits.find_first_not_of('0');
    if (first == std::string::npos) return 1;
    digits = digits.substr(first);
    // Whole numbers carry trailing zeros before ".0"; they are not significant.
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    return static_cast<int>(digits.size());
}

TEST(JsonWriter, FloatTextIsShortestAndReadsBack) {
    std::mt19937 rng(1234);
    for (int i = 0; i < 20000; ++i) {
        const float value = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (!std::isfinite(value)) continue;
        const std::string text = shortest_float_text(value);
        float back = 0;
        const auto res = std::from_chars(text.data(), text.data() + text.size(), back);
        ASSERT_EQ(res.ec, std::errc()) << text;
        // Bits are compared because `==` takes 0.0 and -0.0 as equal.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(back), std::bit_cast<std::uint32_t>(value)) << text;
        ASSERT_NE(text.find_first_of(".e"), std::string::npos) << text;
        ASSERT_EQ(significant_digits(text), fewest_digits(value)) << text;
    }
}

TEST(JsonWriter, StringEscapes) {
    struct Case {
        std::string in;
        std::string out;
    };
    // A cut-off sequence gives one replacement per byte here, while `lossy_utf8` gives one for the
    // whole sequence.
    const Case cases[] = {
        {"plain", "\"plain\""},
        {"say \"hi\"", R"("say \"hi\"")"},
        {"back\\slash", R"("back\\slash")"},
        {"\n\t\r\b\f", R"("\n\t\r\b\f")"},
        {std::string("\x01\x1f", 2), R"("\u0001\u001f")"},
        {std::string(1, '\0'), R"("\u0000")"},
        {"\x7f", "\"\x7f\""},
        {"Système 音", "\"Système 音\""},
        {"bad\xff byte", "\"bad\xEF\xBF\xBD byte\""},
        {"cut \xE2\x82", "\"cut \xEF\xBF\xBD\xEF\xBF\xBD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(json_quoted(c.in), c.out) << c.in;
}

TEST(JsonWriter, LayoutOfNestedAndEmptyContainers) {
    JsonWriter w;
    w.begin_object();
    w.key("a");
    w.begin_array();
    w.value_u32(1);
    w.begin_object();
    w.end_object();
    w.begin_array();
    w.end_array();
    w.end_array();
    w.key("b");
    w.value_bool(false);
    w.end_object();
    EXPECT_EQ(w.take(), "{\n  \"a\": [\n    1,\n    {},\n    []\n  ],\n  \"b\": false\n}");
}

}  // namespace
