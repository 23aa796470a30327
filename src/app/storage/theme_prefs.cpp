/*
 * Translates theme preferences to and from the words in the settings record, and loads or stores
 * them through the settings file. Loading reads the whole record and parses its two words; storing
 * reads the record again, replaces those words and saves it, so the other entries survive.
 */
#include "app/storage/theme_prefs.hpp"

#include "app/storage/settings_store.hpp"

namespace tv::app {

ThemePrefs parse_appearance_prefs(const std::optional<std::string>& appearance,
                                  const std::optional<std::string>& accent) {
    ThemePrefs prefs;
    // An unset optional equals no string, so a missing word ends in the last branch just as an
    // unknown one does.
    if (appearance == "system") prefs.appearance = AppearanceMode::System;
    else if (appearance == "light") prefs.appearance = AppearanceMode::Light;
    else prefs.appearance = AppearanceMode::Dark;
    if (accent == "blue") prefs.accent = ThemeAccent::Blue;
    else if (accent == "amber") prefs.accent = ThemeAccent::Amber;
    else if (accent == "graphite") prefs.accent = ThemeAccent::Graphite;
    else prefs.accent = ThemeAccent::Teal;
    return prefs;
}

ThemePrefs theme_prefs_from_settings(const StoredAppearance& stored) {
    return parse_appearance_prefs(stored.appearance, stored.accent);
}

void store_appearance(const ThemePrefs& prefs, StoredAppearance& stored) {
    switch (prefs.appearance) {
        case AppearanceMode::System: stored.appearance = "system"; break;
        case AppearanceMode::Light: stored.appearance = "light"; break;
        default: stored.appearance = "dark"; break;
    }
    switch (prefs.accent) {
        case ThemeAccent::Blue: stored.accent = "blue"; break;
        case ThemeAccent::Amber: stored.accent = "amber"; break;
        case ThemeAccent::Graphite: stored.accent = "graphite"; break;
        default: stored.accent = "teal"; break;
    }
}

ThemePrefs load_theme_prefs() {
    auto stored = load_settings();
    if (!stored) return ThemePrefs{};
    return theme_prefs_from_settings(stored->appearance);
}

bool store_theme_prefs(const ThemePrefs& prefs) {
    // A missing file loads as the default record, so storing then creates the file with default
    // audio entries and no rig.
    auto stored = load_settings();
    if (!stored) return false;
    store_appearance(prefs, stored->appearance);
    return save_settings(*stored).has_value();
}

}  // namespace tv::app
