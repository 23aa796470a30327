#pragma once

#include "app/actions/action.hpp"
#include "ui/rack/drag_number.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace tv::app {
struct AppView;
struct UiState;
}  // namespace tv::app

namespace tv::kit {
class Context;
class Ui;
}  // namespace tv::kit

namespace tv::ui {

inline constexpr float master_level_min_db = -24.0f;
inline constexpr float master_level_max_db = 12.0f;
inline constexpr float master_meter_thickness = 8.0f;
inline constexpr float master_meter_caption_width = 42.0f;
inline constexpr float peak_silence_db = -59.0f;

// "+1.5 dB", "0.0 dB", "-3.0 dB" in the interface language.
std::string master_level_text(const kit::Context& context, float db);
// The meters' length in a column of this width: Wm − 42 within 64..640.
float master_meter_length(float column_width);
// max(reduction, 0) with one decimal and " dB"; a value that is not finite reads 0.0 dB.
std::string gain_reduction_text(const kit::Context& context, float reduction_db);
// A host's acknowledged latency decides when present (none but 0 is true peak); else the
// guard's own mode.
bool peak_in_true_peak_units(std::optional<std::uint32_t> host_latency, bool guard_true_peak);
// "—" at −59 dB and below (and for a value that is not finite), else "-0.4 dBTP".
std::string peak_text(const kit::Context& context, float peak_db, bool true_peak_units);

// Drag start: begin the level edit and send the value; a change alone sends it; a drag
// stop ends the edit. The level goes out unrounded.
void emit_master_level_actions(const DragNumberResponse& response, app::FrameActions& actions, float level_db);

// Level field, tempo row, OUT and IN meters, gain reduction and peak.
void draw_master_meter(kit::Ui& ui, const app::AppView& view, const app::UiState& state, app::FrameActions& actions);

// The rack page's "Output" block (desktop only) with the tuner, then `cards` always.
void draw_output_meter(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions,
                       const std::function<void(kit::Ui&)>& cards);

// The right rail: master column, a rule and the signal-flow strip, dimmed while bypassed.
void draw_studio_rail_master(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions);

}  // namespace tv::ui
