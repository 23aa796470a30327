/*
 * Turns values into indented JSON text, two spaces per nesting level. A caller drives JsonWriter
 * in document order: begin a container, write its members, end it, calling key before the value of
 * each object member. Every value passes through before_value, which uses a stack of open
 * containers and an after-key flag to decide on commas and line breaks. Strings and keys go
 * through json_quoted, floats through the shortest-digits formatter, and the result gathers in one
 * output string.
 */
#include "app/storage/json_writer.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace tv::app {

namespace {

// Lays out shortest round-trip digits the way the stored files have always shown them:
// plain decimals while the magnitude is moderate, "1e20" / "1.5e-7" beyond.
template <typename F>
std::string shortest_text(F value, int plain_digit_limit) {
    // JSON has no spelling for NaN or infinity, so both become null.
    if (!std::isfinite(value)) return "null";
    std::string out;
    if (std::signbit(value)) out.push_back('-');
    // The sign is already in the output, so negative zero gives "-0.0".
    if (value == 0) return out + "0.0";

    char buf[64];
    // Without a precision argument, to_chars gives the fewest digits that read back to the same F.
    // A float stays a float here, so 0.1f yields "1e-01" and not the longer digits of its double
    // value.
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
    auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits.push_back(c);
    int sci_exp = 0;
    // from_chars rejects a leading plus sign, so it is skipped; a minus sign is parsed.
    std::from_chars(sci.data() + e_pos + 1 + (sci[e_pos + 1] == '+' ? 1 : 0), sci.data() + sci.size(), sci_exp);

    const int n = static_cast<int>(digits.size());
    const int k = sci_exp - (n - 1);  // exponent of the last digit
    // For 1234.5 the digits are "12345" and sci_exp is 3, so n = 5, k = -1 and kk = 4: the decimal
    // point falls after the fourth digit.
    const int kk = n + k;             // 10^(kk-1) <= value < 10^kk
    // Whole numbers are padded with zeros and keep ".0": 1500 has digits "15" and kk = 4, giving
    // "1500.0".
    if (k >= 0 && kk <= plain_digit_limit) {
        out += digits;
        out.append(static_cast<std::size_t>(kk - n), '0');
        out += ".0";
    } else if (kk > 0 && kk <= plain_digit_limit) {
        out += digits.substr(0, static_cast<std::size_t>(kk));
        out += '.';
        // Here k is negative, so kk < n and at least one digit remains after the point.
        out += digits.substr(static_cast<std::size_t>(kk));
    } else if (kk > -5 && kk <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-kk), '0');
        out += digits;
    } else {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(kk - 1);
    }
    return out;
}

// Length of the well-formed UTF-8 sequence at text[i], or 0 when it is ill-formed.
std::size_t utf8_sequence_length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t j) { return static_cast<unsigned char>(text[j]); };
    const unsigned char b0 = byte(i);
    std::size_t len = 0;
    // The range for the second byte, narrowed below for some lead bytes to exclude overlong forms,
    // surrogates (0xED) and code points above U+10FFFF (0xF4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) len = 2;
    else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;
        if (b0 == 0xED) hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    // Must precede the reads below, which would otherwise run past the end on a truncated
    // sequence.
    if (i + len > text.size()) return 0;
    if (byte(i + 1) < lo || byte(i + 1) > hi) return 0;
    for (std::size_t j = 2; j < len; ++j)
        if (byte(i + j) < 0x80 || byte(i + j) > 0xBF) return 0;
    return len;
}

}  // namespace

// The limit is the largest count of digits before the point in plain form: 1e12f prints as
// "1000000000000.0", 1e13f as "1e13".
std::string shortest_float_text(float value) { return shortest_text(value, 13); }
std::string shortest_double_text(double value) { return shortest_text(value, 16); }

std::string json_quoted(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 2);
    out.push_back('"');
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            switch (c) {
                case '"': out += "\\\""; break;
                case '\\': out += "\\\\"; break;
                case '\n': out += "\\n"; break;
                case '\t': out += "\\t"; break;
                case '\r': out += "\\r"; break;
                case '\b': out += "\\b"; break;
                case '\f': out += "\\f"; break;
                default:
                    if (c < 0x20) {
                        char buf[8];
                        std::snprintf(buf, sizeof buf, "\\u%04x", c);
                        out += buf;
                    } else {
                        out.push_back(static_cast<char>(c));
                    }
            }
            ++i;
            continue;
        }
        const std::size_t len = utf8_sequence_length(text, i);
        if (len == 0) {
            // U+FFFD replaces a single bad byte and scanning resumes at the next one, so a
            // truncated two-byte remnant yields two replacements and the output stays valid UTF-8.
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(text.substr(i, len));
            i += len;
        }
    }
    out.push_back('"');
    return out;
}

void JsonWriter::newline_indent() {
    out_.push_back('\n');
    out_.append(2 * has_members_.size(), ' ');
}

void JsonWriter::before_value() {
    // The key has already written the comma and indentation, so its value follows on the same
    // line.
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (has_members_.empty()) return;  // the top-level value
    if (has_members_.back()) out_.push_back(',');
    has_members_.back() = true;
    newline_indent();
}

void JsonWriter::open(char bracket) {
    // Runs before the push, so the separator and indentation are those of the enclosing container.
    before_value();
    out_.push_back(bracket);
    has_members_.push_back(false);
}

void JsonWriter::close(char bracket) {
    assert(!has_members_.empty());
    const bool had = has_members_.back();
    // Popped before the line break so that the bracket aligns with the line that opened the
    // container; an empty one closes at once, as "{}" or "[]".
    has_members_.pop_back();
    if (had) newline_indent();
    out_.push_back(bracket);
}

void JsonWriter::begin_object() { open('{'); }
void JsonWriter::end_object() { close('}'); }
void JsonWriter::begin_array() { open('['); }
void JsonWriter::end_array() { close(']'); }

void JsonWriter::key(std::string_view name) {
    before_value();
    out_ += json_quoted(name);
    out_ += ": ";
    // Set after before_value, so that the next value or container consumes the flag.
    after_key_ = true;
}

void JsonWriter::value_null() {
    before_value();
    out_ += "null";
}

void JsonWriter::value_bool(bool value) {
    before_value();
    out_ += value ? "true" : "false";
}

void JsonWriter::value_u32(std::uint32_t value) {
    before_value();
    out_ += std::to_string(value);
}

void JsonWriter::value_f32(float value) {
    before_value();
    out_ += shortest_float_text(value);
}

void JsonWriter::value_string(std::string_view text) {
    before_value();
    out_ += json_quoted(text);
}

}  // namespace tv::app
