/*
 * Localizes value text that is already formatted, such as "3.5 dB". The leading number gets the
 * current language's decimal separator and goes into the catalog's template for its unit; text
 * with no number or an unknown unit is looked up whole.
 */
#include "studio/value_text.hpp"

#include "common/zero_sign.hpp"
#include "kit/i18n/number_text.hpp"

#include <array>
#include <string_view>

namespace tv::studio {

namespace {

// The suffix must equal the rest of the text byte for byte, leading space included, so " m" cannot
// catch " ms" and row order does not matter.
struct UnitRow {
    std::string_view suffix;
    std::string_view template_key;
};

constexpr std::array<UnitRow, 14> unit_rows{{
    {"%", "{value}%"},
    {"\u00D7", "{value}\u00D7"},
    {" m", "{value} m"},
    {" s", "{value} s"},
    {":1", "{value}:1"},
    {"\u00B0", "{value}\u00B0"},
    {" ms", "{value} ms"},
    {" Hz", "{value} Hz"},
    {" dB", "{value} dB"},
    {" st", "{value} st"},
    {" ct", "{value} ct"},
    {" kHz", "{value} kHz"},
    {" oct", "{value} oct"},
    {" BPM", "{value} BPM"},
}};

constexpr std::string_view minus_sign = "\u2212";

// Bytes of the leading run of digits, signs, points and U+2212.
std::size_t number_length(std::string_view text) {
    // This measures without validating: "1-2" counts in full, and so does a lone sign.
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
            ++i;
        } else if (text.substr(i).starts_with(minus_sign)) {
            // U+2212 takes three bytes in UTF-8, so it is skipped as a unit.
            i += minus_sign.size();
        } else {
            break;
        }
    }
    return i;
}

}  // namespace

std::string localize_value_text(const kit::Catalog& catalog, std::string text) {
    const std::size_t n = number_length(text);
    if (n == 0) return std::string(kit::catalog_text(catalog, text));
    const std::string_view view(text);
    std::string number = kit::localize_decimal_separator(catalog.current, view.substr(0, n));
    drop_sign_of_zero(number);
    const std::string_view rest = view.substr(n);
    if (rest.empty()) return number;
    // These two units skip the catalog, but their number is still localized.
    if (rest == " dBFS" || rest == " dBTP") return number + std::string(rest);
    for (const UnitRow& row : unit_rows) {
        if (rest != row.suffix) continue;
        const std::array<kit::TemplateArg, 1> args{{{"value", number}}};
        return kit::format_message(kit::catalog_text(catalog, row.template_key), args);
    }
    // `text` is still unchanged here, so the lookup uses the original string and the localized
    // number is discarded.
    return std::string(kit::catalog_text(catalog, text));
}

}  // namespace tv::studio
