/*
 * Decides from the audio, meter, looper and take state whether live figures move and how soon a
 * displayed time needs a redraw.
 */
#include "ui/shell/live_figures.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

constexpr std::uint8_t looper_recording = 1;
constexpr std::uint8_t looper_overdubbing = 3;
constexpr std::uint8_t looper_playing = 2;

}  // namespace

bool signal_heard(const engine::MeterValues& meters) {
    // The comparison is strict, so a level of exactly -60 dB counts as silence.
    return meters.input_db > meter_floor_db || meters.output_db > meter_floor_db;
}

bool figures_move(const app::AppView& view) {
    return view.audio.running && !view.audio.not_running_text && !view.audio.bypassed && signal_heard(view.meters);
}

std::optional<double> running_times_redraw_after(const app::AppView& view) {
    if (!view.audio.running || view.audio.not_running_text) return std::nullopt;
    std::optional<double> after;
    const std::uint8_t s = view.looper.state;
    if (s == looper_recording || s == looper_playing || s == looper_overdubbing) after = moving_figure_interval_s;
    if (view.take.recording && std::isfinite(view.take.seconds)) {
        // The take's clock shows the nearest whole second: it changes at each half.
        const double t = std::max(static_cast<double>(view.take.seconds), 0.0);
        // At 3.2 s the next change is at 3.5, so 0.3 s away; at 3.7 s it is at 4.5, so 0.8 s. Just
        // before a half, the 0.033 s minimum applies.
        const double next = std::max(std::floor(t + 0.5) + 0.5 - t, moving_figure_interval_s);
        after = after ? std::min(*after, next) : next;
    }
    return after;
}

}  // namespace tv::ui
