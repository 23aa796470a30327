#pragma once

#include "engine/chain/rack_module.hpp"
#include "fx/dynamics/peak_guard_settings.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace tv::app {

// One row of the master panel's peak-guard section: fader positions 0..1.
struct PeakGuardRow {
    std::string_view label;
    float value_position;
    float default_position;
};

// Rows by index: "Ceiling", "Release", "Hold", "Auto Release".
std::array<PeakGuardRow, 4> peak_guard_rows(const fx::PeakGuardSettings& guard);
// One row; an index above 3 gives the last row.
PeakGuardRow peak_guard_row(const fx::PeakGuardSettings& guard, std::uint8_t index);

struct CurvePoint {
    float x;
    float y;
};

struct CurvePoints {
    CurvePoint open;   // at the open threshold
    CurvePoint close;  // at the close threshold
};

// Step s (0..64) of the expander screen's transfer curves: the input level runs from
// -96 dB at `left` to 0 dB at `right`; no attenuation lies on `top`, `full_db` of it
// on `bottom`.
CurvePoints screen_curve_points(engine::ControlValues expander_values, float left, float right, float top,
                                float bottom, float full_db, std::uint32_t step);

}  // namespace tv::app
