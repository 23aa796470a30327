/*
 * Turns icon shapes given in grid units into painter calls in screen coordinates. IconPen::make
 * fits the grid into a rectangle and fixes the scale, and each method then maps its points with
 * to_screen. Point lists pass through round_icon_corners first, while curves are sampled into
 * short segments. Open paths end in stroke_points and closed ones in stroke_closed; line builds
 * its own filled outline, and rectangles, fills and dots go straight to the painter. No path is
 * kept between calls, so primitives can be drawn in any order.
 */
#include "kit/icons/icon_pen.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace tv::kit {

namespace {

constexpr float pi = std::numbers::pi_v<float>;

// The centre of an axis-aligned stroke moved onto the pixel grid (a pixel centre for an odd
// whole number of pixels of width, a pixel edge for an even one): at most half a pixel away,
// and the stroke then inks whole rows instead of two grey ones.
float snap_stroke_centre(float v, float width_points) {
    const ImGuiContext* g = ImGui::GetCurrentContext();
    // Falls back to one pixel per point when there is no ImGui context or its scale is not
    // positive, which also keeps the division at the end valid.
    const float ppp = g != nullptr && g->IO.DisplayFramebufferScale.x > 0.0f ? g->IO.DisplayFramebufferScale.x : 1.0f;
    const float px = v * ppp;
    // At least one pixel, so a hairline counts as odd. At scale 2 a 1.42 wide stroke is 2.84
    // pixels, taken as 3; a centre at 10.3 is pixel 20.6, moves to 20.5 and returns as 10.25.
    const int whole = std::max(1, static_cast<int>(std::lround(width_points * ppp)));
    const float snapped = whole % 2 == 1 ? std::floor(px) + 0.5f : std::round(px);
    return snapped / ppp;
}

}  // namespace

// Uses the largest centred square: a 40 x 24 rectangle gives side 24, unit 1.2 and a stroke of
// 1.704.
std::optional<IconPen> IconPen::make(const Painter& painter, Rect rect, Color color) {
    const float side = std::min(rect.width(), rect.height());
    // Written as a negation so that a NaN side is refused along with zero and negative ones.
    if (!(side > 0.0f) || !std::isfinite(side)) return std::nullopt;
    const Vec2 c = rect.center();
    return IconPen(painter, {c.x - side * 0.5f, c.y - side * 0.5f}, side / icon_grid, color);
}

// Replaces each corner by six points on a circle touching both edges. For a right angle with long
// edges and rounding 1, the arc starts and ends 1 unit from the corner. A corner that cannot be
// rounded keeps its point, so the result never has fewer points than the input.
std::vector<IconPoint> round_icon_corners(std::span<const IconPoint> points, bool closed, float rounding) {
    std::vector<IconPoint> out;
    const std::size_t n = points.size();
    if (n < 3 || rounding <= 0.02f) {
        out.assign(points.begin(), points.end());
        return out;
    }
    out.reserve(n * 6);
    for (std::size_t i = 0; i < n; ++i) {
        const IconPoint p = points[i];
        // The ends of an open path have one real neighbour; the wrapped index below would pair
        // them with the opposite end.
        if (!closed && (i == 0 || i + 1 == n)) {
            out.push_back(p);
            continue;
        }
        const IconPoint a = points[(i + n - 1) % n];
        const IconPoint b = points[(i + 1) % n];
        const float l1 = std::hypot(a.x - p.x, a.y - p.y);
        const float l2 = std::hypot(b.x - p.x, b.y - p.y);
        // A repeated point has no edge direction, and its zero length would be a divisor below.
        if (l1 < 0.0001f || l2 < 0.0001f) {
            out.push_back(p);
            continue;
        }
        const float u1x = (a.x - p.x) / l1, u1y = (a.y - p.y) / l1;
        const float u2x = (b.x - p.x) / l2, u2y = (b.y - p.y) / l2;
        const float cosine = std::clamp(u1x * u2x + u1y * u2y, -1.0f, 1.0f);
        // Within about 5 degrees of straight on, or of folding back on itself, the corner stays as
        // it is.
        if (std::fabs(cosine) > 0.996f) {
            out.push_back(p);
            continue;
        }
        const float half = std::acos(cosine) * 0.5f;
        const float tan_half = std::tan(half);
        const float sin_half = std::sin(half);
        const float bx = u1x + u2x, by = u1y + u2y;
        const float bl = std::hypot(bx, by);
        if (tan_half < 0.0001f || sin_half < 0.0001f || bl < 0.0001f) {
            out.push_back(p);
            continue;
        }
        // Two corners share an edge, so each may use at most 45 percent of it and their arcs
        // cannot cross. On edges of length 2, a right angle with rounding 1 gets 0.9.
        const float d = std::min({rounding / tan_half, 0.45f * l1, 0.45f * l2});
        // The radius follows from the capped distance; using the requested rounding here would
        // break the tangency with the edges.
        const float r = tan_half * d;
        if (r < 0.03f) {
            out.push_back(p);
            continue;
        }
        // The centre lies on the bisector of the two edges, at this distance from the corner.
        const float dist = r / sin_half;
        const float cx = p.x + bx / bl * dist, cy = p.y + by / bl * dist;
        const IconPoint t1{p.x + u1x * d, p.y + u1y * d};
        const IconPoint t2{p.x + u2x * d, p.y + u2y * d};
        const float a1 = std::atan2(t1.y - cy, t1.x - cx);
        const float a2 = std::atan2(t2.y - cy, t2.x - cx);
        // The atan2 results jump at pi, so the difference is brought back to at most half a turn;
        // 270 degrees becomes -90 and the arc takes the short way round.
        float sweep = a2 - a1;
        while (sweep > pi) sweep -= 2 * pi;
        while (sweep < -pi) sweep += 2 * pi;
        for (int k = 0; k <= 5; ++k) {
            const float ang = a1 + sweep * static_cast<float>(k) / 5.0f;
            out.push_back({cx + std::cos(ang) * r, cy + std::sin(ang) * r});
        }
    }
    return out;
}

std::vector<Vec2> collect_icon_points(std::span<const IconPoint> points, const IconPen& pen) {
    std::vector<Vec2> out;
    out.reserve(points.size());
    for (IconPoint p : points) out.push_back(pen.to_screen(p.x, p.y));
    return out;
}

void IconPen::stroke_points(std::span<const Vec2> screen) const {
    if (screen.size() < 2) return;
    if (stroke_ <= 0.0f || color_ == Color::transparent()) return;
    // Snapping is limited to a single horizontal or vertical segment. Equal points are excluded
    // because they would pass as both.
    if (screen.size() == 2 && screen[0] != screen[1] && (screen[0].x == screen[1].x || screen[0].y == screen[1].y)) {
        std::array<Vec2, 2> snapped{screen[0], screen[1]};
        if (snapped[0].y == snapped[1].y) snapped[0].y = snapped[1].y = snap_stroke_centre(snapped[0].y, stroke_);
        else snapped[0].x = snapped[1].x = snap_stroke_centre(snapped[0].x, stroke_);
        painter_.polyline(snapped, false, stroke_, color_);
        // A cap overlaps the end of the stroke, so with a translucent colour the overlap would be
        // blended twice and show as a spot.
        if (color_.a == 255) {
            painter_.fill_circle(snapped.front(), stroke_ * 0.5f, color_);
            painter_.fill_circle(snapped.back(), stroke_ * 0.5f, color_);
        }
        return;
    }
    painter_.polyline(screen, false, stroke_, color_);
    if (color_.a == 255) {
        painter_.fill_circle(screen.front(), stroke_ * 0.5f, color_);
        painter_.fill_circle(screen.back(), stroke_ * 0.5f, color_);
    }
}

void IconPen::stroke_closed(std::span<const Vec2> screen) const {
    if (screen.size() < 3) return;
    if (stroke_ <= 0.0f || color_ == Color::transparent()) return;
    painter_.polyline(screen, true, stroke_, color_);
}

void IconPen::polyline(std::span<const IconPoint> points, float rounding) const {
    const std::vector<Vec2> pts = collect_icon_points(round_icon_corners(points, false, rounding), *this);
    stroke_points(pts);
}

void IconPen::shape(std::span<const IconPoint> points, float rounding) const {
    const std::vector<IconPoint> rounded = round_icon_corners(points, true, rounding);
    if (rounded.size() < 3) return;
    stroke_closed(collect_icon_points(rounded, *this));
}

void IconPen::fill(std::span<const IconPoint> points, float rounding) const {
    const std::vector<IconPoint> rounded = round_icon_corners(points, true, rounding);
    // Rounding drops no points, so this catches inputs of fewer than three points, which enclose
    // no area.
    if (rounded.size() < 3) return;
    painter_.fill_polygon(collect_icon_points(rounded, *this), color_);
}

// Fills one convex outline with half-circle ends, so a translucent line has no overlapping caps.
// The width is in grid units, and the half width is held at 0.45 or more: at unit 0.5 the default
// gives 0.355 and is raised.
void IconPen::line(float x1, float y1, float x2, float y2, float width) const {
    const float hw = std::max(width * unit_ * 0.5f, 0.45f);
    Vec2 a = to_screen(x1, y1);
    Vec2 b = to_screen(x2, y2);
    // Must come before the length and direction are taken, and uses the width really drawn,
    // including the minimum.
    if (a.y == b.y && a.x != b.x) a.y = b.y = snap_stroke_centre(a.y, 2.0f * hw);
    else if (a.x == b.x && a.y != b.y) a.x = b.x = snap_stroke_centre(a.x, 2.0f * hw);
    const float len = std::hypot(b.x - a.x, b.y - a.y);
    // A zero-length line has no direction and becomes a dot.
    if (len < 0.001f) {
        painter_.fill_circle(a, hw, color_);
        return;
    }
    const float dir = std::atan2(b.y - a.y, b.x - a.x);
    Vec2 pts[14];
    // Seven points in 30 degree steps go round the far end; the next loop continues from the same
    // side round the near end, so the outline runs once around without crossing.
    for (int i = 0; i < 7; ++i) {
        const float ang = dir - pi / 2 + static_cast<float>(i) * pi / 6;
        pts[i] = {b.x + std::cos(ang) * hw, b.y + std::sin(ang) * hw};
    }
    for (int i = 0; i < 7; ++i) {
        const float ang = dir + pi / 2 + static_cast<float>(i) * pi / 6;
        pts[7 + i] = {a.x + std::cos(ang) * hw, a.y + std::sin(ang) * hw};
    }
    painter_.fill_convex(pts, color_);
}

// Angles are in radians and y grows downwards, so 0 to pi is the lower half and pi to 2 pi the
// upper. There is one point more than segments so that both end angles are reached: 12 segments
// over half a turn give 13 points, 15 degrees apart.
void IconPen::arc(int segments, float cx, float cy, float rx, float ry, float start, float end) const {
    const int n = std::max(segments, 6);
    std::vector<Vec2> pts;
    pts.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float a = start + (end - start) * static_cast<float>(i) / static_cast<float>(n);
        pts.push_back(to_screen(cx + std::cos(a) * rx, cy + std::sin(a) * ry));
    }
    stroke_points(pts);
}

// Takes a single radius, so the curve is circular; it differs from arc in that and in its lower
// minimum of 4 segments.
void IconPen::ellipse(int segments, float cx, float cy, float r, float start, float end) const {
    const int n = std::max(segments, 4);
    std::vector<Vec2> pts;
    pts.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const float a = start + (end - start) * static_cast<float>(i) / static_cast<float>(n);
        pts.push_back(to_screen(cx + std::cos(a) * r, cy + std::sin(a) * r));
    }
    stroke_points(pts);
}

void IconPen::circle(int segments, float cx, float cy, float rx, float ry) const {
    const int n = std::max(segments, 12);
    std::vector<Vec2> pts;
    pts.reserve(static_cast<std::size_t>(n));
    // Stops before n because the closed stroke joins the last point to the first; a point at the
    // full turn would repeat the first.
    for (int i = 0; i < n; ++i) {
        const float a = 2 * pi * static_cast<float>(i) / static_cast<float>(n);
        pts.push_back(to_screen(cx + std::cos(a) * rx, cy + std::sin(a) * ry));
    }
    stroke_closed(pts);
}

std::uint8_t IconPen::radius_points(float radius) const {
    // Clamped before the cast, since a float outside the range of the integer type has no defined
    // conversion. At unit 1.2 a radius of 2 becomes 2, and 0.3 becomes 0, a square corner.
    return static_cast<std::uint8_t>(std::clamp(std::round(unit_ * radius), 0.0f, 127.0f));
}

void IconPen::rounded_rect(float x1, float y1, float x2, float y2, float radius) const {
    painter_.stroke_rect({to_screen(x1, y1), to_screen(x2, y2)}, CornerRadii::same(radius_points(radius)), stroke_,
                         color_, StrokeKind::Inside);
}

// Differs from rounded_rect in the stroke placement alone: Middle instead of Inside.
void IconPen::rounded_rect_b(float x1, float y1, float x2, float y2, float radius) const {
    painter_.stroke_rect({to_screen(x1, y1), to_screen(x2, y2)}, CornerRadii::same(radius_points(radius)), stroke_,
                         color_, StrokeKind::Middle);
}

void IconPen::fill_rounded_rect(float x1, float y1, float x2, float y2, float radius) const {
    painter_.fill_rect({to_screen(x1, y1), to_screen(x2, y2)}, CornerRadii::same(radius_points(radius)), color_);
}

void IconPen::cubic(int segments, float x0, float y0, float x1, float y1, float x2, float y2, float x3,
                    float y3) const {
    const int n = std::max(segments, 8);
    std::vector<Vec2> pts;
    pts.reserve(static_cast<std::size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        // The weights are exact at t = 0 and t = 1, so the curve begins and ends on its outer
        // points; halfway they are 1/8, 3/8, 3/8 and 1/8.
        const float t = static_cast<float>(i) / static_cast<float>(n);
        const float u = 1 - t;
        const float x = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
        const float y = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
        pts.push_back(to_screen(x, y));
    }
    stroke_points(pts);
}

void IconPen::dot(float cx, float cy, float k) const {
    // The radius has a floor of 0.75 on screen, which keeps dots visible in small icons: 0.8 at
    // unit 0.5 would be 0.4.
    painter_.fill_circle(to_screen(cx, cy), std::max(k * unit_, 0.75f), color_);
}

void IconPen::disc(float cx, float cy, float r) const { painter_.fill_circle(to_screen(cx, cy), r * unit_, color_); }

}  // namespace tv::kit
