#pragma once

// The painted face of a rotary knob (the pointer interaction lives with the caller) and
// the arc stroke it is built from.

#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"

#include <string>
#include <string_view>

namespace tv::studio {

using kit::Color;
using kit::Rect;
using kit::Vec2;

inline constexpr float knob_sweep_start = -1.25f * 3.14159265358979f;  // lower left
inline constexpr float knob_sweep_end = 0.25f * 3.14159265358979f;     // lower right
inline constexpr float knob_min_arc_value = 0.003f;
inline constexpr float knob_min_origin_gap = 0.02f;
inline constexpr float knob_cap_ring_min_radius = 11.5f;
inline constexpr float knob_min_body_radius = 9.0f;
inline constexpr int knob_ticks = 11;
// The caption (proportional) and the value (monospace); both are set smaller, down to the
// least size, before they are cut. Toggle cells beside knobs write their texts alike.
inline constexpr float knob_caption_size = 11.0f;
inline constexpr float knob_value_size = 10.5f;
inline constexpr float knob_caption_min_size = 8.5f;

struct KnobFace {
    Rect rect;
    std::string_view caption;
    Color caption_color;
    float caption_band = 0.0f;
    float diameter = 0.0f;
    float value = 0.0f;
    float origin = 0.0f;
    float caption_width = 0.0f;
    bool from_origin = false;
    bool hovered = false;
    bool dragged = false;
    bool focused = false;
    std::string_view value_text;
    bool elide_by_layout = false;
};

// The screen angle (radians, y down) of a value fraction: 270° clockwise from lower left.
float knob_angle(float t);
// The value arc's angles, and whether it is shown at all.
struct KnobArc {
    float start = 0.0f;
    float end = 0.0f;
    bool shown = false;
};
KnobArc knob_value_arc(float value, float origin, bool from_origin);
// Whether tick i (0..10) lies within the shown arc.
bool knob_tick_lit(const KnobArc& arc, int tick);
// Track radius, centre and body radius of a face.
struct KnobGeometry {
    Vec2 center;
    float track_radius = 0.0f;
    float body_radius = 0.0f;
};
KnobGeometry knob_geometry(const KnobFace& face);

// Paints the face; a value or origin that is not finite paints as 0. When the caption had
// to be shortened, `full_caption` (when given) receives it whole.
void paint_knob(const kit::Painter& painter, const kit::KitTheme& theme, const KnobFace& face,
                std::string* full_caption = nullptr);

// Segments of an arc: ceil(0.55 × radius × |sweep|) within 6..42; 0 under 0.01 radians.
int arc_segments(float radius, float start, float end);
void paint_arc(const kit::Painter& painter, float width, Color color, Vec2 center, float radius, float start, float end);

}  // namespace tv::studio
