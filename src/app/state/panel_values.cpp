/*
 * Turns peak-guard settings and expander controls into the numbers the panels draw: fader
 * positions and screen points. The functions keep no state.
 */
#include "app/state/panel_values.hpp"

#include "engine/modules/graph_modules.hpp"

#include <algorithm>

namespace tv::app {

namespace {

float guard_member(const fx::PeakGuardSettings& guard, std::uint8_t index) {
    switch (index) {
        case fx::peak_guard_ceiling_control: return guard.ceiling_db;
        case fx::peak_guard_release_control: return guard.release_ms;
        case fx::peak_guard_hold_control: return guard.hold_ms;
        // Stands for the adaptive control, since peak_guard_row clamps the index before it asks.
        default: return guard.adaptive_percent;
    }
}

}  // namespace

PeakGuardRow peak_guard_row(const fx::PeakGuardSettings& guard, std::uint8_t index) {
    // Has to come before the table read, which a larger index would take past the end.
    index = std::min<std::uint8_t>(index, fx::peak_guard_adaptive_control);
    const fx::PeakGuardControl& control = fx::peak_guard_controls[index];
    return PeakGuardRow{control.label, fx::peak_guard_position_from_value(index, guard_member(guard, index)),
                        fx::peak_guard_position_from_value(index, control.default_value)};
}

std::array<PeakGuardRow, 4> peak_guard_rows(const fx::PeakGuardSettings& guard) {
    return {peak_guard_row(guard, 0), peak_guard_row(guard, 1), peak_guard_row(guard, 2), peak_guard_row(guard, 3)};
}

CurvePoints screen_curve_points(engine::ControlValues expander_values, float left, float right, float top,
                                float bottom, float full_db, std::uint32_t step) {
    // The factor is exactly 1/64, so step 64 gives 1 without rounding. Step 32 gives 0.5, which is
    // -48 dB.
    const float t = static_cast<float>(step) * 0.015625f;
    const double level_db = static_cast<double>(t) * 96.0 - 96.0;
    const auto [a_open, a_close] = engine::expander_attenuation_points(expander_values, level_db);
    const float x = t * right + (1.0f - t) * left;
    const auto y_of = [&](float attenuation) {
        // The share is not clamped: with full_db at 40, an attenuation of 10 lies a quarter of the
        // way down and 50 lies beyond the bottom.
        const float share = attenuation / full_db;
        return share * bottom + (1.0f - share) * top;
    };
    return CurvePoints{{x, y_of(a_open)}, {x, y_of(a_close)}};
}

}  // namespace tv::app
