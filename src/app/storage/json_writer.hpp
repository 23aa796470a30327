#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tv::app {

// Shortest decimal text that reads back as the same value, ".0" after whole numbers,
// exponent form for very large or very small magnitudes ("120.0", "-0.445528", "1e20").
std::string shortest_float_text(float value);
std::string shortest_double_text(double value);

// JSON string literal with quotes: quotation mark, backslash and control characters
// escaped, everything else as UTF-8 (ill-formed bytes become U+FFFD so the file stays readable).
std::string json_quoted(std::string_view text);

// Writes pretty-printed JSON with a two-space indent and no final newline.
// Calls must nest properly; keys are given before each object member's value.
class JsonWriter {
public:
    void begin_object();
    void end_object();
    void begin_array();
    void end_array();
    void key(std::string_view name);

    void value_null();
    void value_bool(bool value);
    void value_u32(std::uint32_t value);
    // Finite values in their shortest form; a non-finite value is written as null.
    void value_f32(float value);
    void value_string(std::string_view text);

    std::string take() { return std::move(out_); }

private:
    void before_value();
    void open(char bracket);
    void close(char bracket);
    void newline_indent();

    std::string out_;
    std::vector<bool> has_members_;  // one entry per open container
    bool after_key_ = false;
};

}  // namespace tv::app
