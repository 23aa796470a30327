#include "ui/screens/screen_figures.hpp"

#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui::figure {

void area(const OledScreen& s, std::span<const Vec2> points, float floor, float lit_alpha, float unlit_alpha) {
    OledScreen::area_fill(s.painter, points, s.primary, s.secondary, floor, s.lit ? lit_alpha : unlit_alpha, 0.01f);
}

void trace(const OledScreen& s, std::span<const Vec2> points, float width, float lit_intensity,
           float unlit_intensity) {
    s.glow_polyline(points, s.primary, s.secondary, width, s.lit ? lit_intensity : unlit_intensity);
}

float pattern_time_span(const ModuleState& m, std::size_t source) {
    float longest = 1.0f;
    for (std::size_t i = 0; i < 8; ++i) {
        const float time = m.values[14 + 3 * i];
        const float level = m.values[15 + 3 * i];
        if ((level > 0.001f || i == source) && std::isfinite(time)) longest = std::max(longest, time);
    }
    return std::ceil(longest);
}

}  // namespace tv::ui::figure
