#pragma once

// Drawing primitives of the module cards' small dark screens: glowing traces with
// feathered edges, dots, filled areas, a log-frequency range display and a two-arm dial.
// Pure painters: no state, no layout, meshes with per-vertex colours.

#include "kit/paint/painter.hpp"

#include <cstdint>
#include <span>

namespace tv::studio {

using kit::Color;
using kit::Painter;
using kit::Rect;
using kit::Vec2;

// A band on the log axis: low, centre and high frequency in Hz.
struct FrequencyRange {
    float low_hz = 0.0f;
    float center_hz = 0.0f;
    float high_hz = 0.0f;
};

struct OledScreen {
    Painter painter;
    Rect rect;
    Color primary;
    Color secondary;
    bool lit = false;

    void glow_polyline(std::span<const Vec2> points, Color start, Color end, float width, float intensity) const;
    void glow_dot(Color color, float x, float y, float radius) const;
    static void area_fill(const Painter& painter, std::span<const Vec2> points, Color start, Color end, float base_y,
                          float top_alpha, float bottom_alpha);
    // Nothing when 0.45 × rate is not above 25 Hz or a value is not finite; frequencies
    // outside the axis sit on its ends.
    void log_curve(const FrequencyRange& first, const FrequencyRange& second, float sample_rate_hz) const;
    void dial(float depth, float spread_deg, float balance) const;
};

inline constexpr float oled_axis_low_hz = 25.0f;
inline constexpr float oled_axis_high_share = 0.45f;  // of the sample rate
inline constexpr float oled_axis_inset = 0.08f;       // of the width, each side
inline constexpr float ribbon_miter_limit = 1.65f;

// A feathered ribbon: four vertices per point, three quads per segment.
void paint_oled_polyline(const Painter& painter, std::span<const Vec2> points, Color start, Color end, float half_width,
                         float feather, float alpha);
// The ribbon's unit normal at point i, scaled at bends (at most 1.65).
Vec2 ribbon_normal(std::span<const Vec2> points, std::size_t i);
// x of `hz` on the log axis from xl (25 Hz) to xr (0.45 × rate); none of the arguments is
// checked here (see `log_curve`).
float log_axis_x(float xl, float xr, float hz, float sample_rate_hz);

}  // namespace tv::studio
