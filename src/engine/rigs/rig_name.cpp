/*
 * Turns a typed rig name into one that can serve as a file name, and explains to the user what was
 * changed. The text is decoded to code points, disallowed ones are replaced, the ends are trimmed,
 * and the result is cut first by characters and then by bytes. The public normalising and
 * explaining functions share one internal step, so an explanation is given exactly when the name
 * would change. The explanation then examines the typed text again and reports the first cause
 * that applies, replacements before shortening.
 */
#include "engine/rigs/rig_name.hpp"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <vector>

namespace tv::engine {

namespace {

constexpr UChar32 kReplacement = 0xFFFD;

// Code points of a UTF-8 text; each ill-formed sequence reads as U+FFFD.
std::vector<UChar32> decode(std::string_view text) {
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    // ICU's macros index with 32-bit signed integers, so a longer text is read only up to that
    // limit.
    const auto length = static_cast<std::int32_t>(
        std::min<std::size_t>(text.size(), static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())));
    std::vector<UChar32> out;
    out.reserve(static_cast<std::size_t>(length));
    std::int32_t i = 0;
    while (i < length) {
        UChar32 c;
        // Moves i past at least one byte, so the loop ends, and yields a negative value for an
        // ill-formed sequence. The U+FFFD stored for it is neither a letter nor a number, so
        // normalisation turns it into "-".
        U8_NEXT(s, i, length, c);
        out.push_back(c < 0 ? kReplacement : c);
    }
    return out;
}

void append_utf8(std::string& out, UChar32 c) {
    std::uint8_t buf[U8_MAX_LENGTH];
    std::int32_t n = 0;
    UBool error = false;
    U8_APPEND(buf, n, U8_MAX_LENGTH, c, error);
    if (error) return;
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

bool is_white_space(UChar32 c) { return u_isUWhiteSpace(c); }

// The longest prefix of a UTF-8 text that ends between grapheme clusters and
// holds at most `max_bytes`; without break data, the last character boundary.
std::size_t grapheme_cut(std::string_view text, std::size_t max_bytes) {
    if (text.size() <= max_bytes) return text.size();
    const auto* s = reinterpret_cast<const std::uint8_t*>(text.data());
    auto cut = static_cast<std::int32_t>(max_bytes);
    // The byte limit may fall inside a character, so this steps back to its start. With 3-byte
    // characters and a limit of 200, byte 200 belongs to the character starting at 198, and cut
    // becomes 198.
    U8_SET_CP_START(s, 0, cut);
    // ICU functions return without acting when the status already holds a failure, so the calls
    // below can follow one another and be checked once.
    UErrorCode status = U_ZERO_ERROR;
    UText* utext = utext_openUTF8(nullptr, text.data(), static_cast<std::int64_t>(text.size()), &status);
    UBreakIterator* breaks = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
    if (U_SUCCESS(status)) ubrk_setUText(breaks, utext, &status);
    if (U_SUCCESS(status) && !ubrk_isBoundary(breaks, cut)) {
        // If the first cluster alone exceeds the limit, the boundary found is 0 and the prefix is
        // empty; normalize then falls back to the untitled name.
        const std::int32_t before = ubrk_preceding(breaks, cut);
        if (before != UBRK_DONE) cut = before;
    }
    ubrk_close(breaks);
    utext_close(utext);
    return static_cast<std::size_t>(cut);
}

// Spaces are the only white space left after disallowed characters became "-".
void trim_trailing_spaces(std::string& text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
}

// Characters that would be invisible or ambiguous inside a quoted message.
bool needs_hex_escape(UChar32 c) {
    switch (u_charType(c)) {
        case U_CONTROL_CHAR:
        case U_FORMAT_CHAR:
        case U_LINE_SEPARATOR:
        case U_PARAGRAPH_SEPARATOR:
        case U_SURROGATE:
        case U_PRIVATE_USE_CHAR:
        case U_UNASSIGNED: return true;
        default: return u_hasBinaryProperty(c, UCHAR_GRAPHEME_EXTEND);
    }
}

// The characters as a quoted, escaped literal: "\"/:\"".
std::string quoted(const std::vector<UChar32>& chars) {
    std::string out = "\"";
    for (const UChar32 c : chars) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            case '\n': out += "\\n"; break;
            default:
                if (needs_hex_escape(c)) {
                    // The largest code point, 10ffff, takes 10 characters in this form plus the
                    // terminating zero, so 16 bytes are enough.
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
                    out += buf;
                } else {
                    append_utf8(out, c);
                }
        }
    }
    out += '"';
    return out;
}

}  // namespace

bool is_preset_name_char(char32_t c) {
    if (c == U' ' || c == U'-' || c == U'.' || c == U'_') return true;
    const auto cp = static_cast<UChar32>(c);
    // The Alphabetic property is wider than the letter categories: it also takes in the dependent
    // vowel signs of many scripts, without which their words would be broken up by "-".
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    // Adds number characters that are not alphabetic, such as the digits and "½"; other symbols
    // and punctuation are refused.
    switch (u_charType(cp)) {
        case U_DECIMAL_DIGIT_NUMBER:
        case U_LETTER_NUMBER:
        case U_OTHER_NUMBER: return true;
        default: return false;
    }
}

namespace {

struct Normalized {
    std::string name;
    bool cut_to_bytes = false;
};

Normalized normalize(std::string_view name) {
    std::vector<UChar32> chars = decode(name);
    // Replacement comes before trimming, so a tab or line break at either end becomes "-" and
    // stays: "Lead" followed by a tab gives "Lead-".
    for (auto& c : chars) {
        if (!is_preset_name_char(static_cast<char32_t>(c))) c = '-';
    }
    auto first = std::find_if_not(chars.begin(), chars.end(), is_white_space);
    // Leading spaces are already skipped here and do not use up the 96 characters. Trailing ones
    // are trimmed after the cut, because the cut itself may leave a space at the end.
    auto last = first + static_cast<std::ptrdiff_t>(
                            std::min<std::size_t>(static_cast<std::size_t>(chars.end() - first), preset_name_max_chars));
    while (last != first && is_white_space(*(last - 1))) --last;
    if (first == last) return {std::string(untitled_preset_name)};
    // A leading dot would hide the rig's file: it goes as a disallowed character does.
    if (*first == '.') *first = '-';
    Normalized out;
    out.name.reserve(name.size());
    for (auto it = first; it != last; ++it) append_utf8(out.name, *it);
    // A character takes up to 4 bytes in UTF-8, so 96 of them can reach 384 bytes and the
    // character limit alone is not enough.
    if (out.name.size() > preset_name_max_bytes) {
        out.cut_to_bytes = true;
        out.name.resize(grapheme_cut(out.name, preset_name_max_bytes));
        trim_trailing_spaces(out.name);
        if (out.name.empty()) out.name = untitled_preset_name;
    }
    return out;
}

}  // namespace

std::string normalize_preset_name(std::string_view name) { return normalize(name).name; }

std::optional<std::string> preset_name_problem(std::string_view name) {
    const Normalized normalized = normalize(name);
    if (normalized.name == name) return std::nullopt;
    const std::vector<UChar32> chars = decode(name);
    std::vector<UChar32> disallowed;
    for (const UChar32 c : chars) {
        if (!is_preset_name_char(static_cast<char32_t>(c)) &&
            std::find(disallowed.begin(), disallowed.end(), c) == disallowed.end()) {
            disallowed.push_back(c);
        }
    }
    // The first character normalisation keeps: a disallowed one has become "-" by then.
    const auto first = std::find_if_not(chars.begin(), chars.end(), [](UChar32 c) {
        return is_preset_name_char(static_cast<char32_t>(c)) && is_white_space(c);
    });
    const bool leading_dot = first != chars.end() && *first == '.';
    if (leading_dot && disallowed.empty()) return std::string(R"(with the leading "." replaced by "-")");
    if (leading_dot) return "with " + quoted(disallowed) + R"( and the leading "." replaced by "-")";
    if (!disallowed.empty()) return "with " + quoted(disallowed) + " replaced by \"-\"";
    // A name too long in bytes for a file name keeps fewer characters.
    if (normalized.cut_to_bytes) {
        // The count is taken from the final name, as it depends on the character widths: 96
        // ideographs of 3 bytes each end up as 66.
        return "shortened to " + std::to_string(decode(normalized.name).size()) + " characters";
    }
    if (chars.size() > preset_name_max_chars) {
        return "shortened to " + std::to_string(preset_name_max_chars) + " characters";
    }
    return std::string("without the spaces at either end");
}

}  // namespace tv::engine
