#pragma once

#include "kit/i18n/language.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace tv::kit {

// A custom formatter replaces the whole number text.
using NumberFormatter = std::function<std::string(double value)>;

// The value with exactly `decimals` digits after ".", "+" first when show_plus is set
// and the value is above 0.0005, then " unit" when there is one. Ignores the process
// locale. A value that is not finite is written as 0.
std::string format_number(double value, std::uint16_t decimals, std::string_view unit, bool show_plus,
                          const NumberFormatter& formatter = {});

// For German, French, Spanish, Portuguese and Russian the first "." becomes "," when
// the text (one leading U+2212 aside) is a decimal number; otherwise unchanged.
std::string localize_decimal_separator(Language language, std::string_view text);

// "42%", or "42" U+00A0 "%" in German, French, Spanish and Russian.
std::string format_percent(Language language, std::uint32_t value);

}  // namespace tv::kit
