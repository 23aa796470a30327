#pragma once

#include <string>
#include <string_view>

namespace tv {

// A number written as "-0.0" or "−0" reads as a cut or a reduction that is not there:
// when the number at the start of `text` has only zero digits, its leading "-" or
// U+2212 goes. The rest of the text is kept as it is.
inline void drop_sign_of_zero(std::string& text) {
    constexpr std::string_view minus_sign = "\u2212";
    std::size_t sign = 0;
    if (text.starts_with('-')) sign = 1;
    else if (std::string_view(text).starts_with(minus_sign)) sign = minus_sign.size();
    if (sign == 0) return;
    std::size_t i = sign;
    bool digits = false;
    while (i < text.size() && (text[i] == '0' || text[i] == '.' || text[i] == ',')) {
        digits = digits || text[i] == '0';
        ++i;
    }
    const bool more_digits = i < text.size() && text[i] >= '1' && text[i] <= '9';
    if (digits && !more_digits) text.erase(0, sign);
}

inline std::string without_sign_of_zero(std::string text) {
    drop_sign_of_zero(text);
    return text;
}

}  // namespace tv
