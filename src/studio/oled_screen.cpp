/*
 * Turns point lists and a few parameters into meshes, lines and circles on a `Painter`. A trace
 * runs from `glow_polyline` through `paint_oled_polyline`, which asks `ribbon_normal` for the
 * sideways direction at each point and sends the ribbon out in chunks. `log_curve` places
 * frequencies with `log_axis_x`, while `dial` works out its geometry from `rect` alone. Nothing is
 * kept between calls, but draw order matters: halos go down before the cores that must stay on top
 * of them.
 */
#include "studio/oled_screen.hpp"

#include "studio/studio_color.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tv::studio {

using kit::MeshVertex;

namespace {

// Meshes are built in fixed stack buffers, long traces in overlapping chunks, so a
// frame of figures allocates nothing.
constexpr std::size_t chunk_points = 64;

// The direction from a to b turned by 90 degrees, so (1, 0) gives (0, 1). The negated comparison
// also catches a NaN length, so coincident or NaN points get a fixed unit vector instead of a
// division by zero.
Vec2 segment_normal(Vec2 a, Vec2 b) {
    const float dx = b.x - a.x;
    const float dy = b.y - a.y;
    const float len = std::sqrt(dx * dx + dy * dy);
    if (!(len > 1e-4f)) return {0.0f, -1.0f};
    return {-dy / len, dx / len};
}

Vec2 add(Vec2 a, Vec2 b, float k) { return {a.x + b.x * k, a.y + b.y * k}; }

// Position along the whole trace: with five points, index 1 gives 0.25 and index 4 gives 1. A
// single point gives 0 rather than dividing by zero.
float fraction_of(std::size_t i, std::size_t n) { return n > 1 ? static_cast<float>(i) / static_cast<float>(n - 1) : 0.0f; }

void stroke_circle(const Painter& p, Vec2 c, float r, float width, Color color) {
    constexpr int segments = 32;
    std::array<Vec2, segments> pts;
    for (int i = 0; i < segments; ++i) {
        const float a = 2.0f * std::numbers::pi_v<float> * static_cast<float>(i) / segments;
        pts[static_cast<std::size_t>(i)] = {c.x + r * std::cos(a), c.y + r * std::sin(a)};
    }
    // The points stop at 31/32 of a turn; the closed flag supplies the last side, so no point is
    // repeated.
    p.polyline(pts, true, width, color);
}

}  // namespace

// Needs at least two points, which is not checked here; `paint_oled_polyline` returns early for
// fewer. The end points have one neighbour and use that segment's normal, inner points the average
// of both.
Vec2 ribbon_normal(std::span<const Vec2> pts, std::size_t i) {
    const std::size_t n = pts.size();
    if (i == 0) return segment_normal(pts[0], pts[1]);
    if (i + 1 == n) return segment_normal(pts[n - 2], pts[n - 1]);
    const Vec2 p = segment_normal(pts[i - 1], pts[i]);
    const Vec2 q = segment_normal(pts[i], pts[i + 1]);
    const Vec2 s{p.x + q.x, p.y + q.y};
    const float len = std::sqrt(s.x * s.x + s.y * s.y);
    // Where the trace doubles back on itself the two normals cancel and leave no direction to
    // normalise, so the incoming segment's normal is used.
    if (!(len > 1e-4f)) return p;
    const Vec2 m{s.x / len, s.y / len};
    const float dot = std::abs(p.x * m.x + p.y * m.y);
    // At a bend the offset must grow by 1/dot for the edges to keep their distance from the centre
    // line. A right-angle turn has dot 0.707 and scale 1.41; a 120 degree turn would need 2 and is
    // cut to 1.65, which stops sharp peaks from growing spikes.
    const float scale = std::min(1.0f / std::max(dot, 0.45f), ribbon_miter_limit);
    return {m.x * scale, m.y * scale};
}

void paint_oled_polyline(const Painter& painter, std::span<const Vec2> pts, Color start, Color end, float half_width,
                         float feather, float alpha) {
    const std::size_t n = pts.size();
    if (n < 2 || !(alpha > 0.002f)) return;
    const float a = std::min(alpha, 1.0f);
    const float outer = half_width + feather;
    std::array<MeshVertex, chunk_points * 4> vertices;
    std::array<std::uint32_t, (chunk_points - 1) * 18> indices;
    // Chunks advance by 63 points but hold 64, so neighbours share a point and no segment is lost.
    // With 100 points they cover 0..63 and 63..99.
    for (std::size_t first = 0; first + 1 < n; first += chunk_points - 1) {
        const std::size_t count = std::min(chunk_points, n - first);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t i = first + j;
            // Normal and colour come from the index in the whole trace, not in the chunk, so the
            // shared point gets identical vertices in both meshes and no seam shows.
            const Vec2 nrm = ribbon_normal(pts, i);
            const Color c = linear_multiply(studio_lerp_color(start, end, fraction_of(i, n)), a);
            // Across the ribbon the colours run transparent, full, full, transparent;
            // interpolation between them makes the soft edge.
            vertices[4 * j + 0] = {add(pts[i], nrm, outer), Color::transparent()};
            vertices[4 * j + 1] = {add(pts[i], nrm, half_width), c};
            vertices[4 * j + 2] = {add(pts[i], nrm, -half_width), c};
            vertices[4 * j + 3] = {add(pts[i], nrm, -outer), Color::transparent()};
        }
        std::size_t k = 0;
        for (std::uint32_t j = 0; j + 1 < count; ++j) {
            const std::uint32_t b = 4 * j;
            for (std::uint32_t q = 0; q < 3; ++q) {
                // Joins vertices b..b+3 of one point to b+4..b+7 of the next. For q = 0 the two
                // triangles are (b, b+1, b+4) and (b+1, b+5, b+4).
                indices[k++] = b + q;
                indices[k++] = b + q + 1;
                indices[k++] = b + 4 + q;
                indices[k++] = b + q + 1;
                indices[k++] = b + 5 + q;
                indices[k++] = b + 4 + q;
            }
        }
        painter.mesh(std::span(vertices.data(), count * 4), std::span(indices.data(), k));
    }
}

void OledScreen::glow_polyline(std::span<const Vec2> pts, Color start, Color end, float width, float intensity) const {
    if (pts.size() < 2) return;
    // For width 2 the core is 0.84 to each side and the halo fades out at 0.588 + 4.4 = 4.988. The
    // 0.45 floor takes over below a width of about 1.07 and keeps thin traces visible.
    const float core = std::max(0.42f * width, 0.45f);
    paint_oled_polyline(painter, pts, start, end, 0.7f * core, 2.2f * width, 0.24f * intensity);
    paint_oled_polyline(painter, pts, start, end, core, 0.9f, intensity);
}

void OledScreen::glow_dot(Color color, float x, float y, float r) const {
    if (lit) {
        painter.fill_circle({x, y}, 2.4f * r, linear_multiply(color, 0.16f));
        painter.fill_circle({x, y}, 1.4f * r, linear_multiply(color, 0.42f));
        painter.fill_circle({x, y}, r, Color::white());
    } else {
        painter.fill_circle({x, y}, 0.8f * r, linear_multiply(color, 0.5f));
    }
}

// Hangs a strip of quads from the trace to the horizontal line `base_y`, two vertices per point,
// with the same overlapping chunks as the ribbon.
void OledScreen::area_fill(const Painter& painter, std::span<const Vec2> pts, Color start, Color end, float base_y,
                           float top_alpha, float bottom_alpha) {
    const std::size_t n = pts.size();
    if (n < 2) return;
    const float ta = std::clamp(top_alpha, 0.0f, 1.0f);
    const float ba = std::clamp(bottom_alpha, 0.0f, 1.0f);
    std::array<MeshVertex, chunk_points * 2> vertices;
    std::array<std::uint32_t, (chunk_points - 1) * 6> indices;
    for (std::size_t first = 0; first + 1 < n; first += chunk_points - 1) {
        const std::size_t count = std::min(chunk_points, n - first);
        for (std::size_t j = 0; j < count; ++j) {
            const std::size_t i = first + j;
            const Color c = studio_lerp_color(start, end, fraction_of(i, n));
            vertices[2 * j] = {pts[i], linear_multiply(c, ta)};
            vertices[2 * j + 1] = {{pts[i].x, base_y}, linear_multiply(c, ba)};
        }
        std::size_t k = 0;
        for (std::uint32_t j = 0; j + 1 < count; ++j) {
            const std::uint32_t b = 2 * j;
            indices[k++] = b;
            indices[k++] = b + 1;
            indices[k++] = b + 2;
            indices[k++] = b + 1;
            indices[k++] = b + 3;
            indices[k++] = b + 2;
        }
        painter.mesh(std::span(vertices.data(), count * 2), std::span(indices.data(), k));
    }
}

// Equal frequency ratios take equal widths. At a rate of 48000 the axis ends at 21600 Hz, and
// about 735 Hz, the geometric mean of the ends, lands halfway.
float log_axis_x(float xl, float xr, float hz, float rate) {
    return xl + (xr - xl) * std::log(hz / oled_axis_low_hz) / std::log(oled_axis_high_share * rate / oled_axis_low_hz);
}

void OledScreen::log_curve(const FrequencyRange& first, const FrequencyRange& second, float rate) const {
    const float top_hz = oled_axis_high_share * rate;
    // With the top at exactly 25 Hz the axis would divide by log(1) = 0, and below that the clamp
    // in `x_of` would have its bounds reversed.
    if (!std::isfinite(rate) || !(top_hz > oled_axis_low_hz)) return;
    for (const FrequencyRange* r : {&first, &second})
        if (!std::isfinite(r->low_hz) || !std::isfinite(r->center_hz) || !std::isfinite(r->high_hz)) return;
    const float w = rect.width();
    const float h = rect.height();
    const float xl = rect.min.x + oled_axis_inset * w;
    const float xr = rect.max.x - oled_axis_inset * w;
    const float k = lit ? 0.96f : 0.52f;
    const auto x_of = [&](float hz) { return log_axis_x(xl, xr, std::clamp(hz, oled_axis_low_hz, top_hz), rate); };
    const float dot_r = std::clamp(0.055f * h, 1.6f, 3.8f);
    for (int j = 0; j < 2; ++j) {
        const FrequencyRange& r = j == 0 ? first : second;
        const float y = rect.min.y + h * (0.31f + 0.38f * static_cast<float>(j));
        const Color c = gamma_multiply(j == 0 ? primary : secondary, k);
        painter.line({xl, y}, {xr, y}, 0.7f, gamma_multiply(c, 0.28f));
        painter.line({x_of(r.low_hz), y}, {x_of(r.high_hz), y}, 1.8f, c);
        painter.fill_circle({x_of(r.center_hz), y}, dot_r, c);
    }
}

void OledScreen::dial(float depth, float spread_deg, float balance) const {
    const float w = rect.width();
    const float h = rect.height();
    const float r = 0.43f * std::min(h, w / 2.0f);
    const Vec2 c{rect.center().x, rect.center().y + 0.28f * r};
    const float k = lit ? 0.96f : 0.55f;
    // Balance dims one ring at a time: positive values the secondary one, negative values the
    // primary one. At 1 or -1 the dimmed ring keeps 0.23 of its strength.
    stroke_circle(painter, c, 0.49f * r, 1.45f, gamma_multiply(secondary, (1.0f - std::max(balance, 0.0f) * 0.77f) * k));
    stroke_circle(painter, c, 0.28f * r, 1.45f, gamma_multiply(primary, (1.0f + std::min(balance, 0.0f) * 0.77f) * k));
    // Depth 0 gives arms of 0.65 r, depth 1 arms of 1.25 r.
    const float len = (0.6f * depth + 0.65f) * r;
    const float dot_r = std::clamp(0.14f * r, 1.8f, 4.2f);
    for (const float sign : {-1.0f, 1.0f}) {
        // `spread_deg` is the full angle between the arms, each taking half of it from straight
        // up: 90 puts them at -45 and 45 degrees.
        const float theta = sign * spread_deg / 2.0f * std::numbers::pi_v<float> / 180.0f;
        const Vec2 tip{c.x + std::sin(theta) * len, c.y - std::cos(theta) * len};
        painter.line(c, tip, 0.85f, gamma_multiply(secondary, 0.48f * k));
        painter.fill_circle(tip, dot_r, gamma_multiply(primary, k));
    }
}

}  // namespace tv::studio
