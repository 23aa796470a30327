/*
 * Fills the area under a figure's curve and glows its trace, each at the strength the screen's lit
 * flag picks, and works out how much time the pattern delay's axis covers.
 */
#include "ui/screens/screen_figures.hpp"

#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui::figure {

namespace {

// The area's fade towards its floor.
constexpr float area_fade = 0.01f;

}  // namespace

void area(const OledScreen& s, std::span<const Vec2> points, float floor, AreaLook look) {
    OledScreen::area_fill(s.painter, points, s.primary, s.secondary, floor, s.lit ? look.lit_alpha : look.unlit_alpha,
                          area_fade);
}

void trace(const OledScreen& s, std::span<const Vec2> points, TraceLook look) {
    s.glow_polyline(points, s.primary, s.secondary, look.width, s.lit ? look.lit_intensity : look.unlit_intensity);
}

float pattern_time_span(const ModuleState& m, std::size_t source) {
    // Starting at 1 keeps the result usable as a divisor when no tap counts.
    float longest = 1.0f;
    for (std::size_t i = 0; i < ui::pattern_taps.size(); ++i) {
        const float time = value_of(m, ui::pattern_taps[i].time);
        const float level = value_of(m, ui::pattern_taps[i].level);
        // The source tap counts even when silent: at 5.2, with the others silent, it gives 6.
        if ((level > pattern_tap_silent || i == source) && std::isfinite(time)) longest = std::max(longest, time);
    }
    return std::ceil(longest);
}

}  // namespace tv::ui::figure
