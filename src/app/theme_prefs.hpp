#pragma once

#include <cstdint>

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

}  // namespace tv::app
