#include "plugin/text_fields.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tv::plugin {
namespace {

// Decodes one code point; malformed bytes read as U+FFFD, one byte at a time.
char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    auto cont = [&](std::size_t k) -> int {
        if (i + k >= s.size()) return -1;
        const auto b = static_cast<unsigned char>(s[i + k]);
        return (b & 0xC0) == 0x80 ? (b & 0x3F) : -1;
    };
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len = 0;
    char32_t cp = 0;
    if ((b0 & 0xE0) == 0xC0) { len = 2; cp = b0 & 0x1F; }
    else if ((b0 & 0xF0) == 0xE0) { len = 3; cp = b0 & 0x0F; }
    else if ((b0 & 0xF8) == 0xF0) { len = 4; cp = b0 & 0x07; }
    else { ++i; return 0xFFFD; }
    for (int k = 1; k < len; ++k) {
        const int c = cont(static_cast<std::size_t>(k));
        if (c < 0) { ++i; return 0xFFFD; }
        cp = (cp << 6) | static_cast<char32_t>(c);
    }
    i += static_cast<std::size_t>(len);
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0xFFFD;
    return cp;
}

void append_utf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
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

}  // namespace

void copy_to_string128(std::string_view utf8, char16_t* destination, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    std::fill(destination, destination + capacity, u'\0');
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        const std::size_t need = cp > 0xFFFF ? 2 : 1;
        if (units + need > capacity - 1) break;
        if (need == 2) {
            const char32_t v = cp - 0x10000;
            destination[units++] = static_cast<char16_t>(0xD800 + (v >> 10));
            destination[units++] = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
        } else {
            destination[units++] = static_cast<char16_t>(cp);
        }
    }
}

void copy_to_char8(std::string_view text, char* destination, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    std::memset(destination, 0, capacity);
    std::memcpy(destination, text.data(), std::min(text.size(), capacity - 1));
}

std::optional<std::string> utf16_to_utf8(const char16_t* text, std::size_t max_units) {
    if (text == nullptr) return std::nullopt;
    std::size_t n = 0;
    while (n < max_units && text[n] != 0) ++n;
    if (n == max_units) return std::nullopt;
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        const char16_t u = text[i];
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 1 >= n || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return std::nullopt;
            append_utf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
            ++i;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

}  // namespace tv::plugin
