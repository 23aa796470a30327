#pragma once

// Glows and glass for the hardware look: a soft radial glow, a valve lamp and a sheen line.

#include "kit/paint/painter.hpp"

namespace tv::studio {

inline constexpr int radial_glow_segments = 28;
inline constexpr int radial_glow_vertices = 1 + 2 * radial_glow_segments;   // 57
inline constexpr int radial_glow_indices = 3 * 3 * radial_glow_segments;    // 252

// Nothing when the radius is at most 1 or the intensity at most 0.002.
void paint_radial_glow(const kit::Painter& painter, kit::Color color, float cx, float cy, float radius, float intensity);
// A valve standing on `base_y`, lit or dark.
void paint_glow_lamp(const kit::Painter& painter, bool lit, float cx, float base_y, float width, float height,
                     float intensity);
// A highlight along the top edge that fades toward both ends; nothing on narrow rectangles.
void paint_glass_sheen(const kit::Painter& painter, kit::Rect rect, kit::Color color, float strength);
// Horizontal inset of the sheen: 8 % of the width within 8..18.
float glass_sheen_inset(float width);

}  // namespace tv::studio
