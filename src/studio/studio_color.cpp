#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>

namespace tv::studio {

namespace {

float to_linear(std::uint8_t byte) {
    const float v = static_cast<float>(byte) / 255.0f;
    return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

std::uint8_t from_linear(float v) {
    const float c = std::clamp(v, 0.0f, 1.0f);
    const float s = c <= 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 1.0f / 2.4f) - 0.055f;
    return kit::limit_byte(static_cast<double>(s) * 255.0);
}

}  // namespace

Color linear_multiply(Color c, float k) {
    if (!(k > 0.0f)) return Color::transparent();
    const Color out{from_linear(to_linear(c.r) * k), from_linear(to_linear(c.g) * k), from_linear(to_linear(c.b) * k),
                    kit::limit_byte(c.a * static_cast<double>(k))};
    if (out.a == 0) return Color::transparent();
    // Premultiplied channels never exceed alpha.
    return {std::min(out.r, out.a), std::min(out.g, out.a), std::min(out.b, out.a), out.a};
}

Color gamma_multiply(Color c, float k) {
    const auto ch = [&](std::uint8_t v) {
        const float x = static_cast<float>(v) * k + 0.5f;
        return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 255.0f));
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

Color gamma_blend(Color a, Color b, float t) {
    const auto ch = [&](std::uint8_t x, std::uint8_t y) {
        return kit::limit_byte(static_cast<double>(x) * (1.0 - t) + static_cast<double>(y) * t);
    };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

Color white_strength(float k) { return linear_multiply(Color::white(), std::clamp(k, 0.0f, 1.0f)); }

Color studio_lerp_color(Color a, Color b, float t) {
    const float k = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    const auto ch = [&](std::uint8_t x, std::uint8_t y) {
        return kit::limit_byte(static_cast<double>(x) + (static_cast<double>(y) - x) * k);
    };
    const Color s{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
    if (s.a == 0) return Color::transparent();
    if (s.a == 255) return s;
    const float alpha = static_cast<float>(s.a) / 255.0f;
    return {from_linear(to_linear(s.r) * alpha), from_linear(to_linear(s.g) * alpha), from_linear(to_linear(s.b) * alpha),
            s.a};
}

}  // namespace tv::studio
