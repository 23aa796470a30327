/*
 * Converts between UTF-8 bytes and code points. The reader takes one code point per call and moves
 * the caller's index, so a loop that runs while the index is below the size walks a whole string,
 * bad bytes included.
 */
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tv {

inline constexpr char32_t replacement_character = 0xFFFD;

// One code point from `s` at `i`, which advances past it; a malformed or cut
// sequence, a surrogate or a value beyond U+10FFFF reads as U+FFFD and advances one byte.
inline char32_t next_code_point(std::string_view s, std::size_t& i) {
    // The caller must keep `i` below `s.size()`; it is not checked here.
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    // A length still 0 after the tests marks a byte that cannot lead, such as a stray continuation
    // byte.
    std::size_t len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    if (len == 0 || i + len > s.size()) {
        ++i;
        return replacement_character;
    }
    // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
    for (std::size_t k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + k]);
        if ((b & 0xC0) != 0x80) {
            // Skipping only the lead byte lets the offending one be read afresh, so an ASCII
            // letter after a broken lead survives.
            ++i;
            return replacement_character;
        }
        cp = (cp << 6) | (b & 0x3F);
    }
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        ++i;
        return replacement_character;
    }
    i += len;
    return cp;
}

inline void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        // U+00E9 becomes C3 A9: the top bits give 3, the low six 0x29.
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace tv
