/*
 * Colour arithmetic on byte channels already multiplied by alpha, so a fade or blend can treat all
 * four channels alike. Blends compute in double and come back to bytes through limit_byte, while
 * work on the plain hue goes through unpremultiply and back through premultiply. The luminance and
 * contrast functions read the channels as stored, which matches the visible colour when alpha is
 * 255.
 */
#include "kit/paint/color.hpp"

#include <algorithm>
#include <cmath>

namespace tv::kit {

std::uint8_t limit_byte(double value) {
    // Written as a negation so that NaN, like zero and negatives, gives 0. The cap below comes
    // before the cast because converting an out-of-range double to a byte is undefined.
    if (!(value > 0.0)) return 0;
    return static_cast<std::uint8_t>(std::min(std::round(value), 255.0));
}

namespace {

float channel_linear(std::uint8_t byte) {
    const float v = static_cast<float>(byte) / 255.0f;
    // The sRGB decoding curve: bytes 0 to 10 fall on the straight part (10 / 255 = 0.0392), larger
    // ones on the power part.
    return v <= 0.03928f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

Color finish_alpha(Color c) {
    if (c.a == 0) return Color::transparent();
    return c;
}

}  // namespace

Color unpremultiply(Color c) {
    if (c.a == 0) return Color::transparent();
    if (c.a == 255) return c;
    // Alpha is nonzero here, so the division is defined. {64, 0, 0, 128} scales by 1.992 to a red
    // of 127.5, stored as 128; premultiply turns that back into 64.
    const double k = 255.0 / c.a;
    return {limit_byte(c.r * k), limit_byte(c.g * k), limit_byte(c.b * k), c.a};
}

Color premultiply(Color s) {
    if (s.a == 0) return Color::transparent();
    if (s.a == 255) return s;
    const auto p = [&](std::uint8_t ch) {
        return static_cast<std::uint8_t>(std::floor(ch * static_cast<double>(s.a) / 255.0 + 0.5));
    };
    return {p(s.r), p(s.g), p(s.b), s.a};
}

Color with_alpha(Color c, std::uint8_t alpha) {
    Color straight = unpremultiply(c);
    straight.a = alpha;
    return premultiply(straight);
}

Color scale_alpha(Color c, float factor) {
    const double k = std::clamp(static_cast<double>(factor), 0.0, 1.0);
    return finish_alpha({limit_byte(c.r * k), limit_byte(c.g * k), limit_byte(c.b * k), limit_byte(c.a * k)});
}

float relative_luminance(Color c) {
    const float r = channel_linear(c.r);
    const float g = channel_linear(c.g);
    const float b = channel_linear(c.b);
    return 0.2126f * r + 0.7152f * g + 0.0722f * b;
}

Color ensure_contrast(Color foreground, Color background) {
    const float lb = relative_luminance(background);
    const Color target = lb > 0.4f ? Color::black() : Color::white();
    Color current = foreground;
    for (int step = 0; step < 32; ++step) {
        const float lf = relative_luminance(current);
        const float ratio = (std::max(lf, lb) + 0.05f) / (std::min(lf, lb) + 0.05f);
        if (ratio >= 4.5f) return current;
        const Color next = lerp_color(current, target, 0.15f);
        // Byte rounding can stall the walk: a channel 3 short of its target would move by 0.45,
        // which rounds to nothing, so further steps would repeat the same colour.
        if (next == current) return next;
        current = next;
    }
    return current;
}

Color shade_color(Color c, bool toward_black, float amount) {
    if (c.a == 0) return Color::transparent();
    // The channels are premultiplied, so the target is too.
    const double target = (toward_black ? 0.0 : 255.0) * c.a / 255.0;
    const auto mix = [&](std::uint8_t ch) { return limit_byte(ch * (1.0 - amount) + target * amount); };
    Color out{mix(c.r), mix(c.g), mix(c.b), c.a};
    // No channel may exceed alpha in a premultiplied colour, and `amount` is not clamped, so an
    // overshoot is cut here.
    out.r = std::min(out.r, out.a);
    out.g = std::min(out.g, out.a);
    out.b = std::min(out.b, out.a);
    return out;
}

Color lerp_color(Color a, Color b, float t) {
    const double k = std::clamp(static_cast<double>(t), 0.0, 1.0);
    const auto mix = [&](std::uint8_t ca, std::uint8_t cb) { return limit_byte(cb * k + ca * (1.0 - k)); };
    return finish_alpha({mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), mix(a.a, b.a)});
}

Color mix_colors(Color a, Color b, float t) {
    const double k = t;
    // With t = 1.5, channels 100 and 200 extrapolate to 250; limit_byte catches results outside
    // the byte range.
    const auto mix = [&](std::uint8_t ca, std::uint8_t cb) { return limit_byte(cb * k + ca * (1.0 - k)); };
    return {mix(a.r, b.r), mix(a.g, b.g), mix(a.b, b.b), 255};
}

Color over(Color top, Color bottom) {
    // The share of `bottom` that shows through. {64, 0, 0, 128} over opaque white keeps 127 of
    // each white channel, giving {191, 127, 127, 255}.
    const double keep = (255.0 - top.a) / 255.0;
    const auto add = [&](std::uint8_t t, std::uint8_t b) {
        return static_cast<std::uint8_t>(std::min(255.0, std::round(b * keep) + t));
    };
    return {add(top.r, bottom.r), add(top.g, bottom.g), add(top.b, bottom.b), add(top.a, bottom.a)};
}

}  // namespace tv::kit
