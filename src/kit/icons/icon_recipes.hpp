#pragma once

// Kit-internal: the recipe groups of the icon painter and the shorthands they share.

#include "kit/icons/icon_pen.hpp"
#include "kit/icons/kit_icon.hpp"

#include <cmath>
#include <initializer_list>
#include <vector>
#include <numbers>

namespace tv::kit::icon_recipes {

inline constexpr float pi = std::numbers::pi_v<float>;
// The rounding of small glyph strokes.
inline constexpr float glyph = 0.38f;

using Points = std::initializer_list<IconPoint>;

inline std::span<const IconPoint> pts(Points p) { return {p.begin(), p.size()}; }
inline void poly(const IconPen& pen, Points p, float rounding = glyph) { pen.polyline(pts(p), rounding); }
inline void outline(const IconPen& pen, Points p, float rounding = glyph) { pen.shape(pts(p), rounding); }
inline void solid(const IconPen& pen, Points p, float rounding = glyph) { pen.fill(pts(p), rounding); }
inline void ring(const IconPen& pen, float cx, float cy, float r) { pen.circle(40, cx, cy, r, r); }

// Point builders for outlines made of arcs and curves; each appends to `out`.
inline void arc_points(std::vector<IconPoint>& out, float cx, float cy, float rx, float ry, float start, float end,
                       int segments) {
    for (int i = 0; i <= segments; ++i) {
        const float a = start + (end - start) * static_cast<float>(i) / static_cast<float>(segments);
        out.push_back({cx + std::cos(a) * rx, cy + std::sin(a) * ry});
    }
}
// Appends the curve without its first point (it continues the outline).
inline void bezier_points(std::vector<IconPoint>& out, IconPoint p0, IconPoint p1, IconPoint p2, IconPoint p3,
                          int segments) {
    for (int i = 1; i <= segments; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(segments);
        const float u = 1 - t;
        out.push_back({u * u * u * p0.x + 3 * u * u * t * p1.x + 3 * u * t * t * p2.x + t * t * t * p3.x,
                       u * u * u * p0.y + 3 * u * u * t * p1.y + 3 * u * t * t * p2.y + t * t * t * p3.y});
    }
}

// Each group draws the ids of its range and reports whether it did.
bool paint_navigation(const IconPen& pen, KitIcon icon);  // 0 to 29
bool paint_layout(const IconPen& pen, KitIcon icon);      // 30 to 49
bool paint_files(const IconPen& pen, KitIcon icon);       // 50 to 73
bool paint_editing(const IconPen& pen, KitIcon icon);     // 74 to 99
bool paint_media(const IconPen& pen, KitIcon icon);       // 100 to 130
bool paint_status(const IconPen& pen, KitIcon icon);      // 131 to 152
bool paint_devices(const IconPen& pen, KitIcon icon);     // 153 to 176
bool paint_charts(const IconPen& pen, KitIcon icon);      // 177 to 194
bool paint_system(const IconPen& pen, KitIcon icon);      // 195 to 212
bool paint_people(const IconPen& pen, KitIcon icon);      // 213 to 229

}  // namespace tv::kit::icon_recipes
