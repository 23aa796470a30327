/*
 * Scales and blends 8-bit colours in two ways: the gamma functions work on the stored bytes
 * directly, while the linear ones decode a byte, scale it and encode it again. Decoding is one
 * table lookup; encoding takes a coarse guess and corrects it against the rounding midpoints. The
 * tables are built on first use and only read afterwards.
 */
#include "studio/studio_color.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::studio {

namespace {

double srgb_to_linear(double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); }

// The curve is looked up: figures convert colours per vertex every frame.
constexpr int coarse_steps = 4096;

struct SrgbTables {
    std::array<float, 256> linear{};
    // Linear value where the stored byte k turns into k + 1 (the sRGB midpoint).
    std::array<float, 256> rounding{};
    // A first guess of the byte for a linear value, corrected against `rounding`.
    std::array<std::uint8_t, coarse_steps + 1> coarse{};
    SrgbTables() {
        for (int k = 0; k < 256; ++k) {
            linear[static_cast<std::size_t>(k)] = static_cast<float>(srgb_to_linear(k / 255.0));
            // The last entry is a sentinel above the highest input of 1, so the search for a byte
            // stops at 255 and cannot run past the array.
            rounding[static_cast<std::size_t>(k)] = k < 255 ? static_cast<float>(srgb_to_linear((k + 0.5) / 255.0)) : 2.0f;
        }
        // `b` is not reset between steps: the midpoints rise with k, so one pass over the bytes
        // fills the whole table.
        int b = 0;
        for (int i = 0; i <= coarse_steps; ++i) {
            const float v = static_cast<float>(i) / coarse_steps;
            while (v >= rounding[static_cast<std::size_t>(b)]) ++b;
            coarse[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(b);
        }
    }
    std::uint8_t encode(float v) const {
        // After the clamp the index is at most 4096, which is why `coarse` has one entry more than
        // `coarse_steps`. The guess belongs to the grid point at or below c, so the true byte may
        // lie higher. Near black the curve is steepest, yet a step there spans only 255 × 12.92 /
        // 4096, about 0.8 of a byte.
        const float c = v < 0.0f ? 0.0f : v > 1.0f ? 1.0f : v;
        int b = coarse[static_cast<std::size_t>(c * coarse_steps)];
        while (b < 255 && c >= rounding[static_cast<std::size_t>(b)]) ++b;
        while (b > 0 && c < rounding[static_cast<std::size_t>(b - 1)]) --b;
        return static_cast<std::uint8_t>(b);
    }
};

const SrgbTables& tables() {
    static const SrgbTables t;
    return t;
}

// Nearest byte of a non-negative value, clamped.
std::uint8_t byte_of(float v) { return v >= 255.0f ? 255 : v > 0.0f ? static_cast<std::uint8_t>(v + 0.5f) : 0; }

}  // namespace

Color linear_multiply(Color c, float k) {
    // Written as a negated test so that a NaN factor also gives transparent.
    if (!(k > 0.0f)) return Color::transparent();
    const SrgbTables& t = tables();
    // Colour is scaled in linear light but alpha as a plain number: white at k = 0.5 gives
    // channels of 188 and alpha 128, and the minimum below brings the channels down to 128.
    const Color out{t.encode(t.linear[c.r] * k), t.encode(t.linear[c.g] * k), t.encode(t.linear[c.b] * k),
                    byte_of(static_cast<float>(c.a) * k)};
    if (out.a == 0) return Color::transparent();
    // Premultiplied channels never exceed alpha.
    return {std::min(out.r, out.a), std::min(out.g, out.a), std::min(out.b, out.a), out.a};
}

Color gamma_multiply(Color c, float k) {
    const auto ch = [&](std::uint8_t v) {
        const float x = static_cast<float>(v) * k + 0.5f;
        // The clamp has to come before the cast, since converting an out-of-range float to a byte
        // is undefined.
        return static_cast<std::uint8_t>(std::clamp(x, 0.0f, 255.0f));
    };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

Color gamma_blend(Color a, Color b, float t) {
    const auto ch = [&](std::uint8_t x, std::uint8_t y) {
        // `t` is not clamped here; outside 0..1 the blend extrapolates and only the result is
        // limited to a byte.
        return kit::limit_byte(static_cast<double>(x) * (1.0 - t) + static_cast<double>(y) * t);
    };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

Color white_strength(float k) { return linear_multiply(Color::white(), std::clamp(k, 0.0f, 1.0f)); }

Color studio_lerp_color(Color a, Color b, float t) {
    // A NaN or infinite `t` counts as 0 and yields `a`; `std::clamp` alone would let NaN through.
    const float k = std::isfinite(t) ? std::clamp(t, 0.0f, 1.0f) : 0.0f;
    const auto ch = [&](std::uint8_t x, std::uint8_t y) {
        return kit::limit_byte(static_cast<double>(x) + (static_cast<double>(y) - x) * k);
    };
    const Color s{ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
    if (s.a == 0) return Color::transparent();
    // At full alpha the factor would be 1, so the trip through the tables is skipped.
    if (s.a == 255) return s;
    const float alpha = static_cast<float>(s.a) / 255.0f;
    const SrgbTables& tb = tables();
    return {tb.encode(tb.linear[s.r] * alpha), tb.encode(tb.linear[s.g] * alpha), tb.encode(tb.linear[s.b] * alpha), s.a};
}

}  // namespace tv::studio
