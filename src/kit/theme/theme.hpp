#pragma once

#include "kit/fonts/font_types.hpp"
#include "kit/paint/color.hpp"
#include "kit/theme/visuals.hpp"
#include "kit/ui.hpp"

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tv::kit {

class Context;

enum class Tone : std::uint8_t { Neutral = 0, Info = 1, Success = 2, Warning = 3, Danger = 4, None = 5 };
enum class AppearanceMode : std::uint8_t { System = 0, Light = 1, Dark = 2 };
enum class ThemeAccent : std::uint8_t { Blue = 0, Teal = 1, Amber = 2, Graphite = 3 };

// The user's appearance choices; the application hands them over as one word with
// `density` in the lowest byte.
struct ThemePrefs {
    std::uint8_t density = 1;  // bit 0: comfortable
    std::uint8_t motion = 0;   // bit 0: reduced motion
    AppearanceMode appearance = AppearanceMode::System;
    ThemeAccent accent = ThemeAccent::Blue;
    friend bool operator==(const ThemePrefs&, const ThemePrefs&) = default;

    static ThemePrefs from_word(std::uint32_t word);
    std::uint32_t word() const;
};

struct KitTheme {
    Color background;
    Color surface;
    Color raised;
    Color text;
    Color text_muted;
    Color border;
    Color accent;
    Color accent_strong;
    Color on_accent;
    Color accent_wash;
    Color subtle_fill;
    Color danger;
    Color success;
    Color warning;
    bool reduce_motion = false;
    bool dark = false;
    bool comfortable = true;
    friend bool operator==(const KitTheme&, const KitTheme&) = default;

    static KitTheme dark_preset();
    static KitTheme light_preset();
    static KitTheme with_accent(KitTheme theme, ThemeAccent accent);
    static KitTheme from_prefs(ThemePrefs prefs, Context& context);
    static KitTheme from_style(const Visuals& style);
    static KitTheme follow_style(const KitTheme& theme, const Visuals& snapshot, const Visuals& current);
    static void apply_to_visuals(const KitTheme& theme, Visuals& style);

    Color tone_color(Tone tone) const;
};

// A theme with the style it was bound to.
struct ThemeBinding {
    Visuals style;
    KitTheme theme;
};

inline constexpr std::string_view scoped_theme_tag = "zelko-scoped-theme";

// Makes `theme` the interface-wide theme and writes it into the style; true when it
// did, false when that theme was already in force on the style the kit last wrote.
bool install_theme(const KitTheme& theme, Context& context);
KitTheme apply_theme_prefs(ThemePrefs prefs, Ui& ui);
KitTheme current_theme(const Ui& ui);
KitTheme context_theme(Context& context);

template <typename F>
auto with_scoped_theme(const KitTheme& theme, const Ui& ui, const Visuals& snapshot, F&& body) {
    TagMap tags;
    tags.emplace(std::string(scoped_theme_tag), ThemeBinding{snapshot, theme});
    Ui region(ui, std::move(tags));
    return std::invoke(std::forward<F>(body), region);
}

inline constexpr std::string_view proportional_family = family_proportional;
FontId ctx_style_entry(const Ui& ui, float size);

}  // namespace tv::kit
