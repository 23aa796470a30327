#pragma once

#include <array>
#include <string_view>

namespace tv::update {

// The update dialog's thirteen texts in one language, in their fixed order.
struct UpdateTexts {
    std::array<std::string_view, 13> text;

    std::string_view title() const { return text[0]; }
    std::string_view automatic_row() const { return text[1]; }
    std::string_view check_button() const { return text[2]; }
    std::string_view checking() const { return text[3]; }
    std::string_view up_to_date() const { return text[4]; }
    std::string_view new_version() const { return text[5]; }
    std::string_view download_button() const { return text[6]; }
    std::string_view downloading() const { return text[7]; }
    std::string_view reveal_button() const { return text[8]; }
    std::string_view install_button() const { return text[9]; }
    std::string_view preparing() const { return text[10]; }
    std::string_view done() const { return text[11]; }
    std::string_view failed() const { return text[12]; }
};

// The texts for an interface language code (en, zh-CN, zh-Hant, ja, ko, de, fr, es, pt, ru); English
// for any other code or none.
const UpdateTexts& update_texts_for(std::string_view language_code);

}  // namespace tv::update
