#pragma once

#include "app/storage/theme_prefs.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::kit {
class Context;
}

namespace tv::editor {

inline constexpr std::string_view hosted_status_english = "Hosted by your DAW";
inline constexpr std::string_view hosted_status_chinese = "由宿主托管";
inline constexpr std::string_view host_project_english = "Host project";
inline constexpr std::string_view host_project_chinese = "宿主工程";

// The editor's record of what the host chose for it (language, appearance) and the
// theme in force. `last_dark` is 0 light, 1 dark, 2 none.
struct HostSettings {
    std::uint32_t last_language = 10;
    std::optional<app::ThemePrefs> theme_prefs;
    bool language_ready = false;
    std::uint8_t last_dark = 2;
    std::uint32_t installs = 0;  // themes installed so far
};

// The process-wide base theme, read once from the settings file when the bundle's editor
// hook is made; none before.
void set_base_theme_prefs(app::ThemePrefs prefs);
std::optional<app::ThemePrefs> base_theme_prefs();

// The interface language is Chinese ("zh…").
bool uses_chinese_text(const kit::Context& context);

// Before every frame: the first run takes the stored or system language; a new host
// language is applied, locks the language row and relocalises the initial status line.
void apply_host_language(HostSettings& settings, kit::Context& context, std::string& status);
// After the language: the first run installs the stored theme (the host's appearance in
// place of its mode when one was reported); later only a changed host appearance does.
void apply_host_appearance(HostSettings& settings, kit::Context& context);
// The player chose a theme: installed, stored in the settings file, another frame asked.
void set_theme_prefs(HostSettings& settings, kit::Context& context, const app::ThemePrefs& prefs);

}  // namespace tv::editor
