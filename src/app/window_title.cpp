/*
 * Composes the window title and tests a language code's prefix.
 */
#include "app/window_title.hpp"

namespace tv::app {

std::string window_title(std::string_view rig_name, bool unsaved) {
    if (rig_name.empty()) return std::string(product_display_name);
    std::string title = unsaved ? "\u2022 " : "";
    title += rig_name;
    title += " \u2014 ";
    title += product_display_name;
    return title;
}

bool uses_chinese_text(const std::optional<std::string>& language_code) {
    // Searching backwards from position 0 can match only there, so "zh-TW" passes and "en-zh" does
    // not.
    return language_code && language_code->rfind("zh", 0) == 0;
}

}  // namespace tv::app
