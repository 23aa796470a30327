#pragma once

#include "kit/paint/painter.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tv::kit {

// A constant point list of the icon tables, in grid units.
struct IconPoint {
    float x = 0.0f;
    float y = 0.0f;
};

inline constexpr float icon_grid = 20.0f;
inline constexpr float icon_stroke_units = 1.42f;

// Draws icon recipes on the 20 x 20 grid into a square of the painter. Built per call.
class IconPen {
public:
    static std::optional<IconPen> make(const Painter& painter, Rect rect, Color color);

    float unit() const { return unit_; }
    float stroke_width() const { return stroke_; }
    Vec2 origin() const { return origin_; }
    Color color() const { return color_; }
    Vec2 to_screen(float x, float y) const { return {x * unit_ + origin_.x, y * unit_ + origin_.y}; }

    void polyline(std::span<const IconPoint> points, float rounding) const;
    void shape(std::span<const IconPoint> points, float rounding) const;
    void fill(std::span<const IconPoint> points, float rounding) const;
    void line(float x1, float y1, float x2, float y2, float width = icon_stroke_units) const;
    void arc(int segments, float cx, float cy, float rx, float ry, float start, float end) const;
    void ellipse(int segments, float cx, float cy, float r, float start, float end) const;
    void circle(int segments, float cx, float cy, float rx, float ry) const;
    void rounded_rect(float x1, float y1, float x2, float y2, float radius) const;
    void rounded_rect_b(float x1, float y1, float x2, float y2, float radius) const;
    void fill_rounded_rect(float x1, float y1, float x2, float y2, float radius) const;
    void cubic(int segments, float x0, float y0, float x1, float y1, float x2, float y2, float x3, float y3) const;
    void dot(float cx, float cy, float k) const;
    // A filled disc of a radius in grid units (no minimum).
    void disc(float cx, float cy, float r) const;

    // The stroking step of the open primitives: a path with the pen's stroke, round
    // caps only when the colour is opaque.
    void stroke_points(std::span<const Vec2> screen) const;
    void stroke_closed(std::span<const Vec2> screen) const;

    const Painter& painter() const { return painter_; }

private:
    IconPen(const Painter& painter, Vec2 origin, float unit, Color color)
        : painter_(painter), origin_(origin), unit_(unit), stroke_(icon_stroke_units * unit), color_(color) {}
    std::uint8_t radius_points(float radius) const;

    Painter painter_;
    Vec2 origin_;
    float unit_;
    float stroke_;
    Color color_;
};

std::vector<IconPoint> round_icon_corners(std::span<const IconPoint> points, bool closed, float rounding);
std::vector<Vec2> collect_icon_points(std::span<const IconPoint> points, const IconPen& pen);

}  // namespace tv::kit
