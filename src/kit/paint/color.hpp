#pragma once

#include <cstdint>

namespace tv::kit {

// RGBA bytes with the colour channels premultiplied by alpha.
struct Color {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    std::uint8_t a = 0;
    friend constexpr bool operator==(const Color&, const Color&) = default;

    // An opaque colour from 0xRRGGBB.
    static constexpr Color hex(std::uint32_t rgb) {
        return {static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                static_cast<std::uint8_t>(rgb), 255};
    }
    static constexpr Color transparent() { return {}; }
    static constexpr Color black() { return {0, 0, 0, 255}; }
    static constexpr Color white() { return {255, 255, 255, 255}; }
};

// Nearest integer, halves away from zero, clamped into a byte.
std::uint8_t limit_byte(double value);

// From and to straight (unpremultiplied) alpha, as Dear ImGui's draw lists take it.
Color unpremultiply(Color c);
Color premultiply(Color straight);
// A colour at another alpha, keeping its hue: unpremultiplied first, then
// premultiplied at the new alpha.
Color with_alpha(Color c, std::uint8_t alpha);
// `c` scaled as a whole (premultiplied colours fade by scaling every channel).
Color scale_alpha(Color c, float factor);

float relative_luminance(Color c);
// `foreground` moved toward black or white until it reads on `background` (4.5:1).
Color ensure_contrast(Color foreground, Color background);
// Premultiplied colour shaded toward black or white, alpha kept.
Color shade_color(Color c, bool toward_black, float amount);
// Interpolation of premultiplied colours; t clamped to 0..1.
Color lerp_color(Color a, Color b, float t);
// The theme's opaque mix of the colour channels; t is not clamped.
Color mix_colors(Color a, Color b, float t);
// `top` composited over `bottom` ("over" on premultiplied colours).
Color over(Color top, Color bottom);

}  // namespace tv::kit
