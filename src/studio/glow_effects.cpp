/*
 * Draws lighting effects straight onto a painter and keeps no state between calls. Soft light
 * comes from small triangle meshes whose vertex colours run to transparent, while the lamp's solid
 * parts are plain rectangles, circles and lines. The lamp paints its glow first and then layers
 * socket, glass, plate, filament and highlights over it, so the order of the calls decides what
 * covers what.
 */
#include "studio/glow_effects.hpp"

#include "studio/studio_color.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tv::studio {

using kit::CornerRadii;
using kit::MeshVertex;
using kit::Rect;
using kit::StrokeKind;
using kit::Vec2;

void paint_radial_glow(const kit::Painter& p, Color color, float cx, float cy, float radius, float intensity) {
    // The negated comparisons also turn NaN away, which a plain `radius <= 1` would let through.
    if (!(radius > 1.0f) || !(intensity > 0.002f)) return;
    const float i = std::min(intensity, 1.0f);
    std::array<MeshVertex, radial_glow_vertices> v;
    std::array<std::uint32_t, radial_glow_indices> idx;
    // Brightness falls in two steps: 0.44 at the centre, 0.16 at 52 % of the radius, nothing at
    // the rim.
    v[0] = {{cx, cy}, linear_multiply(color, 0.44f * i)};
    const Color inner = linear_multiply(color, 0.16f * i);
    constexpr std::uint32_t n = radial_glow_segments;
    for (std::uint32_t s = 0; s < n; ++s) {
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(s) / static_cast<float>(n);
        const float c = std::cos(a);
        const float sn = std::sin(a);
        v[1 + s] = {{cx + c * 0.52f * radius, cy + sn * 0.52f * radius}, inner};
        v[1 + n + s] = {{cx + c * radius, cy + sn * radius}, Color::transparent()};
    }
    std::size_t k = 0;
    for (std::uint32_t s = 0; s < n; ++s) {
        const std::uint32_t a = 1 + s;
        // The modulo closes the ring: for s = 27, a is 28 and b wraps to 1. Adding n moves from
        // the inner ring to the outer one, here to 56 and 29.
        const std::uint32_t b = 1 + (s + 1) % n;
        // Nine indices a segment: one triangle of the centre fan, then two for the band between
        // the rings.
        idx[k++] = 0;
        idx[k++] = a;
        idx[k++] = b;
        idx[k++] = a;
        idx[k++] = a + n;
        idx[k++] = b;
        idx[k++] = b;
        idx[k++] = a + n;
        idx[k++] = b + n;
    }
    p.mesh(v, idx);
}

void paint_glow_lamp(const kit::Painter& p, bool lit, float cx, float base, float width, float height, float intensity) {
    // An infinite or NaN intensity counts as 0, so a lit lamp then shows its dimmest state.
    const float k = std::isfinite(intensity) ? std::clamp(intensity, 0.0f, 1.0f) : 0.0f;
    const Rect glass{{cx - width / 2.0f, base - height}, {cx + width / 2.0f, base - 3.5f}};
    const Rect socket{{cx - 0.42f * width, base - 4.0f}, {cx + 0.42f * width, base}};
    if (lit) {
        // Painted before the body so that the light sits behind it. At k = 0 the glow still has
        // strength 0.42 and a radius of 1.35 widths; at k = 1 it has 0.97 and 2 widths.
        paint_radial_glow(p, studio_lerp_color(Color::hex(0xEA580C), Color::hex(0xFDE047), 0.65f * k), cx,
                          glass.center().y + 0.06f * height, (0.65f * k + 1.35f) * width, 0.55f * k + 0.42f);
    }
    p.fill_rect(socket, CornerRadii::same(2), Color::hex(0x2C303C));
    p.stroke_rect(socket, CornerRadii::same(2), 0.7f, white_alpha(36), StrokeKind::Inside);
    const auto glass_radius = static_cast<std::uint8_t>(std::clamp(std::round(0.46f * width), 0.0f, 255.0f));
    p.fill_rect(glass, CornerRadii::same(glass_radius), kit::with_alpha(Color::hex(0x0F111A), 220));
    const Rect plate{{glass.min.x + 0.25f * width, glass.min.y + 0.22f * height},
                     {glass.max.x - 0.25f * width, glass.max.y - 0.22f * height}};
    p.fill_rect(plate, CornerRadii::same(2), Color::hex(0x1E222E));
    if (lit) {
        const Color f = studio_lerp_color(Color::hex(0xF97316), Color::hex(0xFEF08A), k);
        const float half = 0.34f * plate.width();
        const Vec2 top{cx, plate.min.y + 1.5f};
        const Vec2 bottom{cx, plate.max.y - 1.5f};
        for (const Vec2 at : {top, bottom}) {
            p.fill_circle(at, 2.0f * k + 3.2f, linear_multiply(f, 0.32f * k + 0.28f));
            p.line({at.x - half, at.y}, {at.x + half, at.y}, 0.6f * k + 1.6f, f);
            const float inner = 0.48f * half;
            p.line({at.x - inner, at.y}, {at.x + inner, at.y}, 0.9f, white_strength(0.38f * k + 0.55f));
        }
        p.line(top, bottom, 0.9f, linear_multiply(f, 0.4f * k + 0.42f));
    }
    p.stroke_rect(glass, CornerRadii::same(glass_radius), 0.85f, white_alpha(lit ? 70 : 32), StrokeKind::Inside);
    const float rx = glass.min.x + 0.25f * width;
    p.line({rx, glass.min.y + 0.16f * height}, {rx, glass.max.y - 0.24f * height}, 1.0f, white_alpha(lit ? 64 : 26));
}

float glass_sheen_inset(float width) { return std::clamp(0.08f * width, 8.0f, 18.0f); }

void paint_glass_sheen(const kit::Painter& p, Rect r, Color color, float strength) {
    if (!(strength > 0.002f)) return;
    const float w = r.width();
    const float inset = glass_sheen_inset(w);
    // The inset is 8 for widths up to 100, so a rectangle 20 wide or narrower gets nothing.
    if (w <= 2.0f * inset + 4.0f) return;
    const float cy = r.min.y + 1.0f;
    const float y0 = cy - 0.55f;
    const float y1 = cy + 0.55f;
    const float xs[3] = {r.min.x + inset, (r.min.x + r.max.x) / 2.0f, r.max.x - inset};
    const Color mid = linear_multiply(color, std::min(strength, 1.0f));
    const std::array<MeshVertex, 6> v{{{{xs[0], y0}, Color::transparent()},
                                       {{xs[0], y1}, Color::transparent()},
                                       {{xs[1], y0}, mid},
                                       {{xs[1], y1}, mid},
                                       {{xs[2], y0}, Color::transparent()},
                                       {{xs[2], y1}, Color::transparent()}}};
    // Three columns of two vertices form two quads, four triangles in all; the middle column alone
    // carries colour, hence the fade to both sides.
    const std::array<std::uint32_t, 12> idx{0, 1, 2, 1, 3, 2, 2, 3, 4, 3, 5, 4};
    p.mesh(v, idx);
}

}  // namespace tv::studio
