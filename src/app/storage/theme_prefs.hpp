#pragma once

#include "app/storage/stored_settings.hpp"

#include <cstdint>
#include <optional>
#include <string>

namespace tv::app {

enum class AppearanceMode : std::uint8_t { System = 0, Light = 1, Dark = 2 };
enum class ThemeAccent : std::uint8_t { Blue = 0, Teal = 1, Amber = 2, Graphite = 3 };

// The interface's theme preferences, four bytes copied and compared whole. The settings
// file stores the appearance and the accent only.
struct ThemePrefs {
    bool comfortable_density = true;
    bool reduce_motion = false;
    AppearanceMode appearance = AppearanceMode::Dark;
    ThemeAccent accent = ThemeAccent::Teal;

    bool operator==(const ThemePrefs&) const = default;
};

// Stored words to preferences: "system" and "light" as named, anything else dark;
// "blue", "amber" and "graphite" as named, anything else teal. Exact bytes; comfortable
// density on, reduce motion off.
ThemePrefs parse_appearance_prefs(const std::optional<std::string>& appearance,
                                  const std::optional<std::string>& accent);
ThemePrefs theme_prefs_from_settings(const StoredAppearance& stored);
// Writes both words, replacing what was stored.
void store_appearance(const ThemePrefs& prefs, StoredAppearance& stored);

// The preferences the settings file holds; the defaults (dark, teal, comfortable, motion
// on) when it cannot be read.
ThemePrefs load_theme_prefs();
// Replaces the stored appearance and accent and keeps the rest of the file. A file that
// cannot be read is not overwritten (its audio and rig entries would be lost): false.
bool store_theme_prefs(const ThemePrefs& prefs);

}  // namespace tv::app
