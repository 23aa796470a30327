#pragma once

#include "app/state/app_frames.hpp"

#include <optional>

namespace tv::ui {

// Below this level a meter shows nothing: a signal under it is silence on screen.
inline constexpr float meter_floor_db = -60.0f;
// While live figures move they are drawn at most this often.
inline constexpr double moving_figure_interval_s = 0.033;

// Whether either meter shows a signal (a NaN level shows none).
bool signal_heard(const engine::MeterValues& meters);

// Whether the rack's live figures (screens, pulses, the breathing footswitch LEDs) move:
// the audio runs, the rack is not bypassed and a signal is heard. A figure of silence
// stands still, so a silent rack asks for no frames of its own.
bool figures_move(const app::AppView& view);

// Seconds until a time shown on screen changes by itself (the looper's progress, the
// take's clock), or none when no such time runs.
std::optional<double> running_times_redraw_after(const app::AppView& view);

}  // namespace tv::ui
