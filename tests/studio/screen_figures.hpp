#pragma once

// A frame's worth of module-screen figures: 21 screens, each with a 96-point glowing
// trace, the area under it, a radial glow, a dial and a frequency display. Shared by
// the allocation test and the benchmark.

#include "studio/glow_effects.hpp"
#include "studio/oled_screen.hpp"

#include <array>
#include <cmath>

namespace tv::studio::test {

inline constexpr int figure_screens = 21;
inline constexpr std::size_t figure_trace_points = 96;

inline void paint_screen_figures(const kit::Painter& painter, float phase) {
    constexpr kit::Color green = kit::Color::hex(0x34D399);
    constexpr kit::Color amber = kit::Color::hex(0xF59E0B);
    std::array<kit::Vec2, figure_trace_points> trace;
    for (int s = 0; s < figure_screens; ++s) {
        const float x0 = 8.0f + static_cast<float>(s % 3) * 196.0f;
        const float y0 = 8.0f + static_cast<float>(s / 3) * 84.0f;
        const OledScreen screen{painter, {{x0, y0}, {x0 + 180.0f, y0 + 72.0f}}, green, amber, s % 4 != 0};
        for (std::size_t i = 0; i < trace.size(); ++i) {
            const float t = static_cast<float>(i) / static_cast<float>(trace.size() - 1);
            trace[i] = {x0 + 6.0f + 168.0f * t, y0 + 36.0f + 24.0f * std::sin(6.283f * (2.0f * t + phase + 0.1f * s))};
        }
        OledScreen::area_fill(painter, trace, green, amber, y0 + 70.0f, 0.35f, 0.0f);
        screen.glow_polyline(trace, green, amber, 1.6f, 0.9f);
        paint_radial_glow(painter, amber, x0 + 150.0f, y0 + 20.0f, 18.0f, 0.7f);
        screen.dial(0.5f + 0.5f * std::sin(phase * 6.283f), 70.0f, std::sin(phase * 3.1f));
        screen.log_curve({80.0f, 400.0f, 2000.0f}, {200.0f, 1500.0f, 9000.0f}, 48000.0f);
    }
}

}  // namespace tv::studio::test
