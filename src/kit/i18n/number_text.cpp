/*
 * Turns numbers into display text. format_number writes a decimal point whatever the language, and
 * localize_decimal_separator is a separate step that swaps it for a comma where the language uses
 * one. That step changes only text that is a number as a whole, so it can be given arbitrary text.
 * format_percent handles whole percentages and the space before the sign.
 */
#include "kit/i18n/number_text.hpp"

#include "common/zero_sign.hpp"

#include <charconv>
#include <cmath>
#include <string>

namespace tv::kit {

namespace {

constexpr std::string_view minus_sign = "\u2212";
constexpr std::string_view no_break_space = "\u00a0";

bool uses_decimal_comma(Language language) {
    switch (language) {
    case Language::German:
    case Language::French:
    case Language::Spanish:
    case Language::Portuguese:
    case Language::Russian:
        return true;
    default:
        return false;
    }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// An optional sign, digits with one optional point (at least one digit), an optional
// exponent: how a decimal floating-point number is written.
bool is_decimal_number(std::string_view s) {
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && is_digit(s[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        std::size_t exponent_digits = 0;
        while (i < s.size() && is_digit(s[i])) ++i, ++exponent_digits;
        if (exponent_digits == 0) return false;
    }
    return i == s.size();
}

}  // namespace

std::string format_number(double value, std::uint16_t decimals, std::string_view unit, bool show_plus,
                          const NumberFormatter& formatter) {
    // A formatter replaces everything below: it gets the raw value, even a non-finite one, and
    // decimals, unit and show_plus are ignored.
    if (formatter) return formatter(value);
    // NaN and the infinities are shown as zero.
    if (!std::isfinite(value)) value = 0.0;
    std::string out = show_plus && value > 0.0005 ? "+" : "";
    // Up to 309 integer digits, the point and the decimals.
    std::string digits(320 + static_cast<std::size_t>(decimals), '\0');
    const auto [end, ec] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                         std::chars_format::fixed, static_cast<int>(decimals));
    std::string number(digits.data(), ec == std::errc() ? end : digits.data());
    // Rounding has already happened here: -0.04 at one decimal arrives as "-0.0".
    drop_sign_of_zero(number);
    out.append(number);
    if (!unit.empty()) {
        out.push_back(' ');
        out.append(unit);
    }
    return out;
}

std::string localize_decimal_separator(Language language, std::string_view text) {
    std::string out(text);
    if (!uses_decimal_comma(language)) return out;
    const std::size_t point = text.find('.');
    if (point == std::string_view::npos) return out;
    std::string_view number = text;
    // The typographic minus takes three bytes in UTF-8 and is not a sign is_decimal_number knows,
    // so it is taken off for the check only. point still indexes the full text: in "−3.5" it is 4,
    // the right byte of out.
    if (number.substr(0, minus_sign.size()) == minus_sign) number.remove_prefix(minus_sign.size());
    if (is_decimal_number(number)) out[point] = ',';
    return out;
}

std::string format_percent(Language language, std::uint32_t value) {
    std::string out = std::to_string(value);
    switch (language) {
    case Language::German:
    case Language::French:
    case Language::Spanish:
    case Language::Russian:
        // The no-break space keeps number and sign on one line. Portuguese uses a decimal comma
        // but gets no space here: "50%" against the German "50 %".
        out.append(no_break_space);
        break;
    default:
        break;
    }
    out.push_back('%');
    return out;
}

}  // namespace tv::kit
