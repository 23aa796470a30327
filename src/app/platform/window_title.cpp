/*
 * Builds the window's title text from a rig name and its unsaved state, and tests language codes
 * by prefix.
 */
#include "app/platform/window_title.hpp"

namespace tv::app {

std::string label_with_marker(std::string_view text, bool marked) {
    if (text.empty()) return {};
    std::string out = marked ? "\u2022 " : "";
    out += text;
    return out;
}

std::string window_title(std::string_view rig_name, bool unsaved) {
    if (rig_name.empty()) return std::string(product_display_name);
    std::string title = label_with_marker(rig_name, unsaved);
    title += " \u2014 ";
    title += product_display_name;
    return title;
}

bool uses_chinese_text(const std::optional<std::string>& language_code) {
    // rfind from position 0 can match only at the start, so "zh-TW" passes and "en-zh" does not.
    return language_code && language_code->rfind("zh", 0) == 0;
}

}  // namespace tv::app
