/*
 * Moves text between UTF-8 and the fixed-size or UTF-16 fields of the plug-in interface. The two
 * copy functions fill a caller-owned buffer and shorten what does not fit, while utf16_to_utf8
 * refuses malformed input instead of repairing it.
 */
#include "plugin/text_fields.hpp"

#include "common/utf8.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tv::plugin {
namespace {

}  // namespace

void copy_to_string128(std::string_view utf8, char16_t* destination, std::size_t capacity) {
    if (destination == nullptr || capacity == 0) return;
    std::fill(destination, destination + capacity, u'\0');
    std::size_t units = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        const char32_t cp = next_code_point(utf8, i);
        const std::size_t need = cp > 0xFFFF ? 2 : 1;
        // One unit stays reserved for the terminator. With capacity 128 and 126 units written, a
        // surrogate pair would need 128 of the 127 usable units, so copying stops here.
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
    // The last byte keeps its zero even when the text is cut.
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
            // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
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
