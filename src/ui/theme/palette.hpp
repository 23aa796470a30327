#pragma once

#include "kit/paint/color.hpp"

#include <string_view>

namespace tv::kit {
class Context;
struct KitTheme;
}  // namespace tv::kit

namespace tv::ui {

using kit::Color;

inline constexpr Color fallback_colour = Color::hex(0x6AD476);
inline constexpr Color window_background_dark = Color::hex(0x0D0E12);
inline constexpr Color window_background_light = Color::hex(0xF1F3F7);
inline constexpr Color unlit_lamp_dark = Color::hex(0x222734);
inline constexpr Color unlit_lamp_light = Color::hex(0x323848);
inline constexpr float lit_lamp_factor_dark = 0.36f;
inline constexpr float lit_lamp_factor_light = 0.46f;
inline constexpr double contrast_target = 4.5;

// "#RRGGBB" (any number of leading '#', either case) as an opaque colour; anything else
// gives the fallback green.
Color parse_hex_colour(std::string_view text);
// `a` laid over `b` at opacity t, per channel truncated; opaque. A NaN t counts as 0.
Color mix_colour(Color a, Color b, float t);
float palette_relative_luminance(Color c);
double palette_contrast_ratio(Color a, Color b);
// Pushes the colour toward black (light backgrounds) or white (dark ones) in 15 % steps
// until it contrasts 4.5:1 or stops changing; a colour that already does is unchanged.
Color palette_ensure_contrast(Color colour, Color background);
// The least opacity, from 0.4 in steps of 0.02, at which the theme's muted text over its
// surface still reads as well as the reference dimmed grey does.
float bypass_dim_opacity(const kit::KitTheme& theme);
// An indicator lamp: the unlit grey, or the colour darkened in linear light (alpha too).
Color led_colour(Color colour, bool lit, bool dark);
// Fills the whole screen with the window background.
void shell_panel_frame(kit::Context& context, bool dark);

}  // namespace tv::ui
