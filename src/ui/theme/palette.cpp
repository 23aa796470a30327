/*
 * Colour arithmetic for the interface: parsing hex text, blending, measuring and raising contrast,
 * dimming, and colouring lamps. Contrast is computed from relative luminance, and both the
 * contrast correction and the bypass opacity search step by step until a ratio is reached. Apart
 * from the function that paints the window background, nothing here touches the context or keeps
 * state.
 */
#include "ui/theme/palette.hpp"

#include "kit/context.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

// A result of -1 marks a character that is not a hex digit; callers must test for it before
// combining digits.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The sRGB transfer curve for a value from 0 to 1: a straight segment near black and a power curve
// above it. srgb_of is its inverse.
double linear_of(double srgb) {
    return srgb <= 0.04045 ? srgb / 12.92 : std::pow((srgb + 0.055) / 1.055, 2.4);
}

double srgb_of(double linear) {
    return linear <= 0.0031308 ? linear * 12.92 : 1.055 * std::pow(linear, 1.0 / 2.4) - 0.055;
}

// Dimmed reference grey over the dark surface, against that surface.
constexpr Color reference_text = Color::hex(0x9CA2B2);
constexpr Color reference_surface = Color::hex(0x15171E);
constexpr float reference_opacity = 0.4f;

}  // namespace

Color parse_hex_colour(std::string_view text) {
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    // Short forms are not expanded: "#FFF" leaves three characters and gives the fallback.
    if (text.size() != 6) return fallback_colour;
    std::uint8_t bytes[3];
    for (int i = 0; i < 3; ++i) {
        const int hi = hex_digit(text[2 * i]);
        const int lo = hex_digit(text[2 * i + 1]);
        if (hi < 0 || lo < 0) return fallback_colour;
        // The pair "6A" gives 6 × 16 + 10 = 106.
        bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
    }
    return {bytes[0], bytes[1], bytes[2], 255};
}

Color mix_colour(Color a, Color b, float t) {
    const auto mix = [t](std::uint8_t ca, std::uint8_t cb) -> std::uint8_t {
        // For 156 over 21 at opacity 0.4 this is 21 × 0.6 + 156 × 0.4 = 75.
        const double v = cb * (1.0 - t) + ca * static_cast<double>(t);
        if (!(v > 0.0)) return 0;  // NaN included: a NaN-to-integer cast is undefined
        return static_cast<std::uint8_t>(std::min(v, 255.0));
    };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
}

float palette_relative_luminance(Color c) { return kit::relative_luminance(c); }

double palette_contrast_ratio(Color a, Color b) {
    const double la = palette_relative_luminance(a);
    const double lb = palette_relative_luminance(b);
    // Dividing the lighter by the darker makes the argument order irrelevant. The result runs from
    // 1 for equal luminance to 1.05 / 0.05 = 21 for white against black.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

Color palette_ensure_contrast(Color colour, Color background) {
    const double target = palette_relative_luminance(background) > 0.4f ? 0.0 : 255.0;
    Color current = colour;
    // Each step moves every channel 15 % of the way, so it settles within a few dozen.
    for (int step = 0; step < 256; ++step) {
        if (palette_contrast_ratio(current, background) >= contrast_target) return current;
        // Toward black, a channel of 200 becomes 170 in one step.
        const auto toward = [target](std::uint8_t v) { return kit::limit_byte(v * 0.85 + target * 0.15); };
        const Color next{toward(current.r), toward(current.g), toward(current.b), 255};
        // Once rounding to bytes stops all movement, further steps would repeat the same colour,
        // so it is returned even if the target ratio was not reached.
        if (next == current) return current;
        current = next;
    }
    return current;
}

float bypass_dim_opacity(const kit::KitTheme& theme) {
    const double reference = palette_contrast_ratio(
        mix_colour(reference_text, reference_surface, reference_opacity), reference_surface);
    for (int k = 0;; ++k) {
        // The cap at 1 is reached by k = 31 at the latest, which guarantees that the loop ends.
        const float o = std::min(0.4f + 0.02f * static_cast<float>(k), 1.0f);
        if (palette_contrast_ratio(mix_colour(theme.text_muted, theme.surface, o), theme.surface) >= reference) return o;
        if (o >= 1.0f) return 1.0f;
    }
}

Color led_colour(Color colour, bool lit, bool dark) {
    if (!lit) return dark ? unlit_lamp_dark : unlit_lamp_light;
    const double f = dark ? lit_lamp_factor_dark : lit_lamp_factor_light;
    // Scaling in linear light darkens less than scaling the byte would: 255 at factor 0.36 comes
    // out near 162, not 92. Alpha has no transfer curve and is multiplied directly.
    const auto channel = [f](std::uint8_t v) { return kit::limit_byte(srgb_of(linear_of(v / 255.0) * f) * 255.0); };
    return {channel(colour.r), channel(colour.g), channel(colour.b), kit::limit_byte(colour.a * f)};
}

void shell_panel_frame(kit::Context& context, bool dark) {
    const kit::Vec2 screen = context.read_input().viewport.size;
    kit::Painter::current().fill_rect(kit::Rect{{0.0f, 0.0f}, screen}, {},
                                      dark ? window_background_dark : window_background_light);
}

}  // namespace tv::ui
