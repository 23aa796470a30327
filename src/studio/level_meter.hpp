#pragma once

// The bar display of signal level: three colour zones, a faint peak bar behind the level,
// ticks, an optional peak-hold line, a clip cap and a caption. Pure display.

#include "kit/controls/interact.hpp"
#include "kit/theme/theme.hpp"

#include <optional>
#include <string>
#include <string_view>

namespace tv::studio {

inline constexpr float meter_default_length = 160.0f;
inline constexpr float meter_default_thickness = 12.0f;
inline constexpr float meter_zone_hot = 0.72f;   // success below, warning above
inline constexpr float meter_zone_over = 0.9f;   // danger above
inline constexpr float meter_floor_db = -60.0f;
inline constexpr float meter_clip_db = -0.05f;
inline constexpr float meter_clip_fraction = 0.995f;
inline constexpr float meter_peak_dim = 0.34f;
inline constexpr float meter_tick_step = 7.0f;
inline constexpr float meter_cap = 5.0f;
inline constexpr float meter_min_body = 8.0f;

struct LevelMeter {
    std::optional<float> peak_hold;
    std::optional<std::string> caption;
    float level = 0.0f;
    float peak = 0.0f;
    float length = meter_default_length;
    float thickness = meter_default_thickness;
    float min_caption_width = 0.0f;
    bool clip = false;
    bool vertical = false;

    static LevelMeter make(float level, float peak);
    kit::Response show(kit::Ui& ui) const;
};

// 0 at or below -60 dB or when not finite, else (dB + 60) / 60 within 0..1.
float meter_fraction_from_db(float db);
LevelMeter meter_levels_from_db(float level_db, float peak_db);

// Where a meter's parts lie inside its allocated rectangle.
struct MeterGeometry {
    kit::Rect cap;
    kit::Rect body;
    kit::Rect inner;
    float caption_column = 0.0f;
};
kit::Vec2 meter_size(const LevelMeter& meter, float caption_width);
// The caption column a horizontal meter takes for this caption (its text and the gap before
// the bar), at least `min_caption_width`: a caller that lays meters out in a fixed width
// gives the bar what the column does not take.
float meter_caption_column(std::string_view caption, float min_caption_width);
MeterGeometry meter_geometry(const LevelMeter& meter, kit::Rect allocated, float caption_column);
// The zone rectangles filled up to `fraction` (none when it is at most 0.002 or the inner
// length is at most 1), with their zone index 0..2.
struct ZoneFill {
    kit::Rect rect;
    int zone = 0;
};
int meter_zone_fills(const LevelMeter& meter, kit::Rect inner, float fraction, ZoneFill (&out)[3]);

inline constexpr float stat_row_height = 34.0f;
inline constexpr float stat_row_min_width = 100.0f;
inline constexpr float stat_cell_gap = 5.0f;
inline constexpr float stat_cell_min_width = 46.0f;

void stat_pair_row(kit::Ui& ui, std::string_view label_a, std::string_view value_a, std::string_view label_b,
                   std::string_view value_b, bool flag_b);

}  // namespace tv::studio
