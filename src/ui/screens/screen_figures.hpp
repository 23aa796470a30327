#pragma once

// The figures of the module screens, one per module kind, each a pure function of the
// module's controls, the inputs and the figure area.

#include "engine/rigs/rack_state.hpp"
#include "studio/oled_screen.hpp"
#include "ui/kinds/kind_controls.hpp"
#include "ui/screens/effect_screen.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace tv::ui {

using studio::OledScreen;
using engine::ModuleState;

void gate_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void compressor_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void pitch_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void boost_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void drive_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void amp_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void capture_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void equaliser_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void cabinet_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void exciter_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void limiter_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
// `band_hz` is the band's frequency control.
void dynamic_eq_figure(const OledScreen& s, const ModuleState& m, float band_hz, std::uint32_t sample_rate);
// `range_db` is the most attenuation the expander applies.
void expander_figure(const OledScreen& s, const ModuleState& m, float range_db);

void chorus_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void classic_phaser_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void studio_phaser_figure(const OledScreen& s, float center_hz, float depth, float offset, std::uint32_t sample_rate);
void tremolo_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void harmonic_tremolo_figure(const OledScreen& s, const ModuleState& m);
void delay_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void reverb_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in);
void pattern_delay_figure(const OledScreen& s, const ModuleState& m);

// Figure arithmetic shared by several figures.
namespace figure {
// x of point i of n across the area.
inline float s_of(std::size_t i, std::size_t n) { return static_cast<float>(i) / static_cast<float>(n - 1); }
// exp(−((s − c)/w)²): the bumps and notches of the response figures.
inline float gauss(float s, float c, float w) {
    const float d = (s - c) / w;
    return std::exp(-d * d);
}
// How the area under a trace fills, lit and unlit.
struct AreaLook {
    float lit_alpha;
    float unlit_alpha;
};
// How a trace glows: its width and its intensity lit and unlit.
struct TraceLook {
    float width;
    float lit_intensity;
    float unlit_intensity;
};
// The trace most figures draw, and its thinner and brighter kin.
inline constexpr TraceLook plain_trace{1.5f, 0.95f, 0.42f};
inline constexpr TraceLook bold_trace{1.6f, 0.95f, 0.42f};
// The area under a trace down to `floor`, in the screen's two colours.
void area(const OledScreen& s, std::span<const Vec2> points, float floor, AreaLook look);
// The glowing trace in the screen's two colours.
void trace(const OledScreen& s, std::span<const Vec2> points, TraceLook look);
// The compressor's transfer trace (84 points).
std::vector<Vec2> compressor_trace(Rect r, const ModuleState& m);
// The equaliser's response curve (96 points); the band index stops at the last band.
std::vector<Vec2> equaliser_curve(Rect r, const ModuleState& m);
// Right edge of the equaliser's high-pass zone; none at 25 Hz and below.
std::optional<float> equaliser_highpass_edge(Rect r, float hpf_hz);
// The cabinet's air term: smaller for the cabinets other than the three 4x12 models.
float cabinet_air_term(float air_db, float model);
// The expander's attenuation span in dB: whole 12 dB steps, at least one.
float expander_span_db(float range_db);
// The dynamic EQ's plot frequencies in ascending order, the band's own among them.
inline constexpr std::size_t dynamic_eq_plot_points = 50;
std::array<double, dynamic_eq_plot_points> dynamic_eq_frequencies(float band_hz, std::uint32_t sample_rate);
// A tap level at or below this is silent.
inline constexpr float pattern_tap_silent = 0.001f;
// The pattern delay's tap span (taps with a level, or the source tap).
float pattern_time_span(const ModuleState& m, std::size_t source);
}  // namespace figure

}  // namespace tv::ui
