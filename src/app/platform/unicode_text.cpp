/*
 * Checks, repairs, lower-cases and trims UTF-8 text with ICU. Text is viewed as bytes plus a
 * length clamped to what ICU can index; validation, repair and trimming walk it one code point at
 * a time, where a negative code point marks an ill-formed sequence. Nothing here keeps state
 * between calls.
 */
#include "app/platform/unicode_text.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <limits>

namespace tv::app {

namespace {

// ICU indexes with int32_t; texts longer than that are not names or paths.
std::int32_t icu_length(std::string_view text) {
    // A longer text is cut to 2147483647 bytes, so repair, lower-casing and trimming work on that
    // prefix only.
    constexpr auto max = static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int32_t>(text.size() < max ? text.size() : max);
}

const std::uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const std::uint8_t*>(text.data()); }

}  // namespace

bool is_valid_utf8(std::string_view bytes) {
    if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        // ICU counts in int32_t: check the halves, cut before a lead byte.
        const std::size_t half = bytes.size() / 2;
        std::size_t cut = half;
        while (cut > 0 && (static_cast<std::uint8_t>(bytes[cut]) & 0xC0) == 0x80) --cut;
        return is_valid_utf8(bytes.substr(0, cut)) && is_valid_utf8(bytes.substr(cut));
    }
    const auto* s = bytes_of(bytes);
    const std::int32_t length = icu_length(bytes);
    std::int32_t i = 0;
    while (i < length) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        UChar32 c;
        U8_NEXT(s, i, length, c);
        if (c < 0) return false;
    }
    return true;
}

std::string lossy_utf8(std::string_view bytes) {
    const auto* s = bytes_of(bytes);
    const std::int32_t length = icu_length(bytes);
    std::string out;
    out.reserve(static_cast<std::size_t>(length));
    std::int32_t i = 0;
    while (i < length) {
        const std::int32_t start = i;
        UChar32 c;
        // U8_NEXT moves i past what it read even when it fails, so the loop ends and each failure
        // adds one U+FFFD: the bytes 61 FF 62 become "a", U+FFFD, "b".
        U8_NEXT(s, i, length, c);
        if (c < 0) {
            out += "\xEF\xBF\xBD";
        } else {
            out.append(bytes.data() + start, static_cast<std::size_t>(i - start));
        }
    }
    return out;
}

std::string path_display_text(const std::filesystem::path& path) { return lossy_utf8(path.native()); }

std::string unicode_lower(std::string_view text) {
    auto unicode = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), icu_length(text)));
    // The root locale keeps the result independent of the user's language; under Turkish rules "I"
    // would become a dotless i.
    unicode.toLower(icu::Locale::getRoot());
    std::string out;
    unicode.toUTF8String(out);
    return out;
}

std::string_view trim_unicode_space(std::string_view text) {
    const auto* s = bytes_of(text);
    const std::int32_t length = icu_length(text);
    std::int32_t begin = 0;
    while (begin < length) {
        std::int32_t next = begin;
        UChar32 c;
        U8_NEXT(s, next, length, c);
        // An ill-formed sequence counts as text and stops the trimming, so it is kept.
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        begin = next;
    }
    std::int32_t end = length;
    while (end > begin) {
        std::int32_t prev = end;
        UChar32 c;
        // begin is the lower bound, so the backward walk never re-enters the trimmed front; an
        // all-space text gives an empty view.
        U8_PREV(s, begin, prev, c);
        if (c < 0 || !u_isUWhiteSpace(c)) break;
        end = prev;
    }
    return text.substr(static_cast<std::size_t>(begin), static_cast<std::size_t>(end - begin));
}

}  // namespace tv::app
