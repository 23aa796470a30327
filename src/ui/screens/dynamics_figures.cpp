/*
 * Draws the screen pictures of five dynamics effects: gate, compressor, limiter, dynamic EQ and
 * expander. Each figure function turns module values, and for the first three also the live screen
 * inputs, into points inside the screen's rectangle and paints them through the OledScreen, later
 * strokes covering earlier ones. Screen y grows downwards, so heights are subtracted from the
 * bottom or centre edge. The figure:: functions hold the geometry and scales apart from the
 * painting, and each effect keeps its proportions in a look namespace of its own.
 */
#include "ui/screens/screen_figures.hpp"

#include "app/state/panel_values.hpp"
#include "fx/dynamics/dynamic_eq.hpp"
#include "kit/controls/interact.hpp"
#include "kit/text/label.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

namespace tv::ui {

using studio::gamma_multiply;
using studio::linear_multiply;
using studio::white_alpha;

namespace {

using engine::ModuleKind;

constexpr Color gate_red = Color::hex(0xF43F5E);
constexpr Color ceiling_red = Color::hex(0xFB7185);
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr kit::CornerRadii soft_corners = kit::CornerRadii::same(2);
constexpr float max_alpha = 255.0f;

// A polyline broken into dashes measured along its length.
void dashed_polyline(const kit::Painter& p, std::span<const Vec2> pts, float dash, float gap, float width, Color c) {
    // The dash state carries over from one segment to the next, so corners do not restart the
    // pattern. With dash 4 and gap 3, a segment of length 5 draws 4, skips 1, and the next segment
    // begins with the remaining 2 of the gap. Dash and gap must not both be zero, or the inner
    // loop would make no progress.
    bool on = true;
    float left = dash;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        Vec2 a = pts[i - 1];
        const Vec2 b = pts[i];
        float seg = std::hypot(b.x - a.x, b.y - a.y);
        // Repeated points have length zero and are passed over, which also keeps the division by
        // seg away from zero.
        while (seg > 0.0f) {
            const float step = std::min(seg, left);
            const float t = step / seg;
            const Vec2 m{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t};
            if (on) p.line(a, m, width, c);
            a = m;
            seg -= step;
            left -= step;
            if (left <= 0.0f) {
                on = !on;
                left = on ? dash : gap;
            }
        }
    }
}

}  // namespace

// Gate: pulses under the threshold line, shut off from the top while it closes.
namespace gate_look {
constexpr KindControl threshold = kind_control(ModuleKind::Gate, "threshold");
// The line's scale runs past the control's top, so the line never meets the screen's top.
constexpr float scale_bottom_db = -80.0f;
constexpr float scale_top_db = -10.0f;
// Has to stay equal to scale_top_db minus scale_bottom_db: -10 - (-80) = 70.
constexpr float scale_span_db = 70.0f;
constexpr float line_low = 0.08f, line_high = 0.92f;
constexpr float shade_from = 0.03f;  // gating below this draws no shade
constexpr float shade_alpha = 52.0f;
constexpr std::size_t points = 96;
constexpr float pulse_cycles = 2.0f;
constexpr float pulse_speed = 2.2f;
constexpr float least_level = 0.28f, level_gain = 0.58f, pulse_base = 0.34f;
constexpr float gating_cut = 0.72f;
constexpr float pulse_low = 0.03f, pulse_high = 0.92f;
constexpr float edge = 2.0f;  // the trace stays this far inside the area
constexpr figure::AreaLook fill{0.28f, 0.09f};
constexpr float red_line_from = 0.25f;  // gating that turns the line red
constexpr float line_width = 1.1f, line_lit = 0.85f, line_unlit = 0.38f;
constexpr float dot_inset = 4.0f, dot_radius = 2.2f;
}  // namespace gate_look

// Paints the shade first, then the pulses, then the threshold line with its dot, so the line stays
// readable over both. The gating input drives three things at once: how far the shade reaches
// down, how much the pulses shrink and whether the line turns red.
void gate_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace gate_look;
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float h = y1 - y0;
    if (s.lit && in.gating > shade_from) {
        // Opacity and depth grow together: gating 0.5 covers the upper half with alpha 26, and
        // gating 1 covers the whole screen with alpha 52.
        const auto alpha = static_cast<std::uint8_t>(std::clamp(shade_alpha * in.gating, 0.0f, max_alpha));
        s.painter.fill_rect({{x0, y0}, {x1, y0 + in.gating * h}}, soft_corners, kit::with_alpha(gate_red, alpha));
    }
    std::vector<Vec2> pts;
    pts.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = figure::s_of(i, points);
        // Cutting off the negative half of the sine leaves flat gaps between the pulses, and
        // squaring narrows them. Subtracting the phase moves the pulses to the right as it grows.
        const float v = std::pow(std::max(std::sin(pulse_cycles * two_pi * t - pulse_speed * in.phase), 0.0f), 2.0f);
        // Full gating takes away 72% of the height, leaving 28%. An unlit screen ignores level and
        // gating and draws pulses of a fixed height of 0.34.
        const float a = s.lit ? v * (std::max(in.level, least_level) * level_gain + pulse_base) * (1.0f - gating_cut * in.gating)
                              : v * pulse_base;
        // The inner clamp works in fractions of the height, the outer one in screen units, so the
        // trace keeps its distance from the edges on a very low screen too.
        pts.push_back({x0 + t * (x1 - x0), std::clamp(y1 - std::clamp(a, pulse_low, pulse_high) * h, y0 + edge, y1 - edge)});
    }
    figure::area(s, pts, y1, fill);
    figure::trace(s, pts, figure::plain_trace);
    const float db = value_of(m, threshold);
    // A threshold of -45 dB lies at (-45 + 80) / 70 = 0.5, the middle of the screen. The ends of
    // the scale give 0 and 1, which the outer clamp pulls in to 0.08 and 0.92.
    const float t =
        std::clamp((std::min(std::max(db, scale_bottom_db), scale_top_db) - scale_bottom_db) / scale_span_db, line_low, line_high);
    const float ty = y1 - t * h;
    const Color base = s.lit && in.gating > red_line_from ? ceiling_red : s.primary;
    s.painter.line({x0, ty}, {x1, ty}, line_width, linear_multiply(base, s.lit ? line_lit : line_unlit));
    s.glow_dot(s.primary, x1 - dot_inset, ty, dot_radius);
}

// Compressor: the transfer trace bending at the threshold, with the reduction bar at the right.
namespace comp_look {
constexpr KindControl threshold = kind_control(ModuleKind::Comp, "threshold");
constexpr KindControl ratio = kind_control(ModuleKind::Comp, "ratio");
constexpr float knee_low = 0.1f, knee_high = 0.88f;
constexpr float bar_room = 14.0f;  // the trace leaves this much width to the bar
constexpr float least_plot_width = 40.0f;
constexpr std::size_t points = 84;
constexpr float unity_width = 0.75f;
constexpr Color unity_line = white_alpha(20);
constexpr figure::AreaLook fill{0.22f, 0.07f};
constexpr float dot_level = 0.74f, dot_base = 0.2f, dot_end = 0.99f;
constexpr float dot_radius = 2.6f;
constexpr float bar_left = 7.0f, bar_right = 1.5f;  // from the right edge
constexpr float bar_edge = 2.0f;                     // from the top and the bottom
constexpr Color bar_well = white_alpha(14);
constexpr float least_bar = 1.0f;
}  // namespace comp_look

// The trace follows the diagonal up to the knee and from there rises at 1 / ratio of its
// steepness. The knee is kept between 0.1 and 0.88 so that a piece of both parts stays visible at
// the ends of the threshold's range.
std::vector<Vec2> figure::compressor_trace(Rect r, const ModuleState& m) {
    using namespace comp_look;
    const float k = std::clamp(along_of(m, threshold), knee_low, knee_high);
    const float pw = std::max(r.width() - bar_room, least_plot_width);
    // The share of the rise lost above the knee: ratio 4 gives 0.75, so with the knee at 0.5 the
    // point t = 0.9 is drawn at 0.9 - 0.4 * 0.75 = 0.6. Ratio 1 gives 0 and a straight line. The
    // ratio must not be zero.
    const float slope = 1.0f - 1.0f / held_of(m, ratio);
    std::vector<Vec2> pts;
    pts.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = s_of(i, points);
        pts.push_back({r.min.x + t * pw, r.max.y - std::clamp(t - std::max(t - k, 0.0f) * slope, 0.0f, 1.0f) * r.height()});
    }
    return pts;
}

void compressor_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace comp_look;
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float h = y1 - y0;
    const std::vector<Vec2> pts = figure::compressor_trace(s.rect, m);
    // Must match the width used in compressor_trace, otherwise the unity line no longer coincides
    // with the part of the trace below the knee.
    const float pw = std::max(s.rect.width() - bar_room, least_plot_width);
    s.painter.line({x0, y1}, {x0 + pw, y0}, unity_width, unity_line);
    figure::area(s, pts, y1, fill);
    figure::trace(s, pts, figure::bold_trace);
    constexpr std::size_t last = points - 1;
    // The dot picks one of the trace's own points, so it sits on the curve whatever the knee and
    // ratio. Level 0 gives index 17 (0.2 * 83 rounded) and level 1 gives 78 (0.94 * 83).
    const auto dot = std::min<std::size_t>(
        static_cast<std::size_t>(std::lround(std::clamp(dot_level * in.level + dot_base, 0.0f, dot_end) * static_cast<float>(last))), last);
    s.glow_dot(s.secondary, pts[dot].x, pts[dot].y, dot_radius);
    s.painter.fill_rect({{x1 - bar_left, y0 + bar_edge}, {x1 - bar_right, y1 - bar_edge}}, soft_corners, bar_well);
    // Reduction 1 fills the well exactly and the bar hangs from its top. On a screen 64 high the
    // well is 60 high, and a reduction of 0.5 draws 30. Bars of one unit or less are left out.
    const float bar = in.reduction * (h - 2.0f * bar_edge);
    if (s.lit && bar > least_bar)
        s.painter.fill_rect({{x1 - bar_left, y0 + bar_edge}, {x1 - bar_right, y0 + bar_edge + bar}}, soft_corners, s.primary);
}

// Limiter: a wave flattened under the ceiling line.
namespace limiter_look {
constexpr KindControl ceiling = kind_control(ModuleKind::Limiter, "ceiling");
// The line's scale: 12 dB up from the control's bottom, a little past its top.
constexpr float scale_span_db = 12.0f;
constexpr float line_low = 0.15f, line_high = 0.94f;
constexpr std::size_t points = 96;
constexpr float wave_cycles = 2.5f, wave_speed = 2.4f;
constexpr float wave_swing = 0.44f, wave_base = 0.4f, wave_level = 0.25f;
constexpr figure::AreaLook fill{0.26f, 0.08f};
constexpr float halo_width = 3.0f, halo_lit = 0.2f, halo_unlit = 0.07f;
constexpr float line_width = 1.2f, line_lit = 0.9f, line_unlit = 0.4f;
constexpr float least_headroom = 2.0f;  // the space above the line shades only from this height
constexpr float shade_lit = 0.07f, shade_unlit = 0.02f;
}  // namespace limiter_look

// The ceiling height c serves both as the place of the line and as the cut applied to the wave, so
// the flattened crests meet the line exactly.
void limiter_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace limiter_look;
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float h = y1 - y0;
    // A ceiling 6 dB above the control's minimum gives 6 / 12 = 0.5. At the minimum itself the
    // quotient is 0 and the line is held at 0.15.
    const float c = std::clamp((held_of(m, ceiling) - ceiling.range.min) / scale_span_db, line_low, line_high);
    const float cy = y1 - c * h;
    std::vector<Vec2> pts;
    pts.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = figure::s_of(i, points);
        // The absolute value turns 2.5 cycles into five humps. At level 0 they run from 0.4 to
        // 0.84 of the height, and level 1 lifts them by 0.25. A ceiling below 0.4 therefore
        // flattens the whole wave.
        const float v = std::abs(std::sin(two_pi * wave_cycles * t - wave_speed * in.phase)) * wave_swing + wave_base +
                        wave_level * in.level;
        pts.push_back({x0 + t * (x1 - x0), y1 - std::min(v, c) * h});
    }
    figure::area(s, pts, y1, fill);
    figure::trace(s, pts, figure::plain_trace);
    // The wide faint stroke goes first so that the thin line lies on top of it as its core.
    s.painter.line({x0, cy}, {x1, cy}, halo_width, linear_multiply(ceiling_red, s.lit ? halo_lit : halo_unlit));
    s.painter.line({x0, cy}, {x1, cy}, line_width, linear_multiply(ceiling_red, s.lit ? line_lit : line_unlit));
    // With the line at its highest, 0.94, a screen 30 high leaves only 1.8 above it and gets no
    // shade.
    if (cy > y0 + least_headroom)
        s.painter.fill_rect({{x0, y0}, {x1, cy}}, soft_corners, linear_multiply(ceiling_red, s.lit ? shade_lit : shade_unlit));
}

// Dynamic EQ: the static and the most dynamic response over a log frequency axis.
namespace dynamic_eq_look {
constexpr double lowest_rate = 8000.0, highest_rate = 384000.0;
// At 48 kHz the axis ends at 23520 Hz and the band is limited to 21600 Hz. From about 49 kHz
// upwards the axis stops at axis_top_hz instead.
constexpr double top_of_rate = 0.49;   // the axis ends below half the rate
constexpr double band_of_rate = 0.45;  // and the band stays below that
constexpr double axis_top_hz = 24000.0, axis_bottom_hz = 20.0;
constexpr float axis_bottom_hz_f = 20.0f;
constexpr std::size_t even_points = figure::dynamic_eq_plot_points - 1;  // the band's own is the last
// Counts the steps, not the points: 49 points, 0 to 48, reach from the bottom of the axis to its
// top.
constexpr double even_steps = 48.0;
constexpr float span_step_db = 12.0f;  // the level scale grows in whole steps
constexpr float inset = 3.0f, least_plot = 2.0f;
constexpr float axis_width = 1.0f, axis_strength = 0.23f;
constexpr float band_lit = 0.25f, band_unlit = 0.1f;
constexpr float still_width = 1.15f, still_strength = 0.72f;
constexpr float most_width = 1.6f, most_lit = 0.9f, most_unlit = 0.48f;
}  // namespace dynamic_eq_look

// Spaces the frequencies evenly in the logarithm, then adds the band's own frequency so that a
// narrow peak is not missed between two even points. At 48 kHz the even point 24 lies at the
// geometric middle of 20 and 23520 Hz, about 686 Hz.
std::array<double, figure::dynamic_eq_plot_points> figure::dynamic_eq_frequencies(float band_hz,
                                                                                  std::uint32_t sample_rate) {
    using namespace dynamic_eq_look;
    const double fs = std::clamp(static_cast<double>(sample_rate), lowest_rate, highest_rate);
    const double fmax = std::min(top_of_rate * fs, axis_top_hz);
    const double span = std::log(fmax) - std::log(axis_bottom_hz);
    std::array<double, dynamic_eq_plot_points> f{};
    for (std::size_t i = 0; i < even_points; ++i)
        f[i] = std::exp(static_cast<double>(i) / even_steps * span + std::log(axis_bottom_hz));
    const double band = std::isfinite(band_hz) ? static_cast<double>(band_hz) : axis_bottom_hz;
    // The limit to fmax matters at high rates: at 96 kHz the band could reach 43200 Hz while the
    // axis ends at 24000 Hz.
    f[even_points] = std::min(std::clamp(band, axis_bottom_hz, band_of_rate * fs), fmax);
    // The band's point was put in last. Sorting moves it to its place, as the curves and the mesh
    // join neighbouring entries and need x to ascend.
    std::sort(f.begin(), f.end());
    return f;
}

void dynamic_eq_figure(const OledScreen& s, const ModuleState& m, float band_hz, std::uint32_t sample_rate) {
    using namespace dynamic_eq_look;
    const float px0 = s.rect.min.x + inset, px1 = s.rect.max.x - inset;
    const float py0 = s.rect.min.y + inset, py1 = s.rect.max.y - inset;
    const float pw = px1 - px0, bh = py1 - py0;
    // The negated comparisons also turn away a NaN size, which a plain less-than test would let
    // through.
    if (!(pw >= least_plot) || !(bh >= least_plot)) return;
    const float cy = (py0 + py1) * 0.5f;
    // Rate limit, axis top and band limit repeat those of dynamic_eq_frequencies. If they drifted
    // apart, points would fall outside the plot, or the scale would be taken at a frequency that
    // is not drawn.
    const double fs = std::clamp(static_cast<double>(sample_rate), lowest_rate, highest_rate);
    const double fmax = std::min(top_of_rate * fs, axis_top_hz);
    const double axis = std::log(fmax) - std::log(axis_bottom_hz);
    const std::array<double, figure::dynamic_eq_plot_points> freqs = figure::dynamic_eq_frequencies(band_hz, sample_rate);
    const auto rate = static_cast<float>(fs);
    const double band = std::min(
        std::clamp(static_cast<double>(std::isfinite(band_hz) ? band_hz : axis_bottom_hz_f), axis_bottom_hz, band_of_rate * fs),
        fmax);
    const auto at_band = fx::dynamic_eq_response_levels(m.values, rate, band);
    const float peak = std::max(std::abs(at_band[0]), std::abs(at_band[1]));
    // The scale is set by the larger of the two levels at the band: a peak of 13 dB gives two
    // steps, 24 dB, and a flat response still gets 12 dB.
    const float span =
        std::isfinite(peak) ? std::max(std::ceil(peak / span_step_db), 1.0f) * span_step_db : span_step_db;

    std::vector<Vec2> still;
    std::vector<Vec2> most;
    still.reserve(freqs.size());
    most.reserve(freqs.size());
    for (double f : freqs) {
        const auto lv = fx::dynamic_eq_response_levels(m.values, rate, f);
        const float x = px0 + static_cast<float>((std::log(f) - std::log(axis_bottom_hz)) / axis) * pw;
        // A level equal to span reaches the plot's top edge. With a span of 24, a level of 12 lies
        // a quarter of the plot's height above the centre.
        still.push_back({x, cy - lv[0] / span * bh / 2.0f});
        most.push_back({x, cy - lv[1] / span * bh / 2.0f});
    }
    s.painter.line({px0, cy}, {px1, cy}, axis_width, gamma_multiply(s.primary, axis_strength));
    const Color band_fill = gamma_multiply(s.primary, s.lit ? band_lit : band_unlit);
    std::vector<kit::MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(2 * freqs.size());
    constexpr std::size_t indices_per_step = 6;  // two triangles
    indices.reserve(indices_per_step * (freqs.size() - 1));
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        // Each frequency adds its still vertex at an even index and its most vertex at the odd
        // index after it, an order the triangle indices below depend on.
        vertices.push_back({still[i], band_fill});
        vertices.push_back({most[i], band_fill});
        if (i == 0) continue;
        const auto b = static_cast<std::uint32_t>(2 * i);
        // The strip between two neighbouring frequencies becomes two triangles sharing one
        // diagonal. For i = 1 they are 0, 1, 2 and 1, 3, 2.
        indices.insert(indices.end(), {b - 2, b - 1, b, b - 1, b + 1, b});
    }
    s.painter.mesh(vertices, indices);
    s.painter.polyline(still, false, still_width, gamma_multiply(s.primary, still_strength));
    s.glow_polyline(most, s.primary, s.primary, most_width, s.lit ? most_lit : most_unlit);
}

// Expander: the opening and, dashed, the closing attenuation against the sidechain level.
namespace expander_look {
constexpr float span_step_db = 12.0f;  // the attenuation scale grows in whole steps
constexpr float inset = 3.0f, least_plot = 6.0f;
constexpr float labelled_width = 120.0f, labelled_height = 42.0f;  // room for the scale's numbers
constexpr float label_top = 2.0f, label_left = 14.0f, label_bottom = 12.0f;
constexpr float grid_width = 1.0f, grid_strength = 0.34f;
constexpr std::uint32_t points = 65;
constexpr float open_width = 1.7f, open_lit = 0.92f, open_unlit = 0.48f;
constexpr float dash = 4.0f, dash_gap = 3.0f, close_width = 1.35f;
constexpr float text_size = 8.0f, ink_strength = 0.8f, text_clip = 2.0f;
constexpr float text_below = 2.0f, text_left = 3.0f;
}  // namespace expander_look

// A range of 30 dB gives 36. Zero, negative and non-finite ranges give one step of 12, so the
// result is never zero and can be divided by.
float figure::expander_span_db(float range_db) {
    using expander_look::span_step_db;
    if (!std::isfinite(range_db)) return span_step_db;
    return std::max(std::ceil(range_db / span_step_db), 1.0f) * span_step_db;
}

void expander_figure(const OledScreen& s, const ModuleState& m, float range_db) {
    using namespace expander_look;
    float px0 = s.rect.min.x + inset, px1 = s.rect.max.x - inset;
    float py0 = s.rect.min.y + inset, py1 = s.rect.max.y - inset;
    if (!(px1 - px0 >= least_plot) || !(py1 - py0 >= least_plot)) return;
    // Decided on the size before the margins are taken off. At the smallest labelled size, 120 by
    // 42, a plot of 106 by 28 remains.
    const bool labelled = px1 - px0 >= labelled_width && py1 - py0 >= labelled_height;
    if (labelled) {
        py0 += label_top;
        px0 += label_left;
        py1 -= label_bottom;
    }
    const float span = figure::expander_span_db(range_db);
    const Color grid = gamma_multiply(s.primary, grid_strength);
    for (float y : {py0, (py0 + py1) * 0.5f, py1}) s.painter.line({px0, y}, {px1, y}, grid_width, grid);

    std::vector<Vec2> open;
    std::vector<Vec2> close;
    open.reserve(points);
    close.reserve(points);
    bool differ = false;
    for (std::uint32_t i = 0; i < points; ++i) {
        // The points come back in screen coordinates, as the plot's edges and the span go in.
        // Moving the edges for the labels therefore moves the curves and the grid together.
        const app::CurvePoints c = app::screen_curve_points(m.values, px0, px1, py0, py1, span, i);
        open.push_back({c.open.x, c.open.y});
        close.push_back({c.close.x, c.close.y});
        // One differing height is enough to show the dashed curve. When both curves coincide
        // everywhere only the opening one is drawn.
        differ = differ || c.open.y != c.close.y;
    }
    s.glow_polyline(open, s.primary, s.primary, open_width, s.lit ? open_lit : open_unlit);
    if (differ)
        dashed_polyline(s.painter, close, dash, dash_gap, close_width, gamma_multiply(s.primary, s.lit ? open_lit : open_unlit));
    if (!labelled) return;
    const kit::FontId font = kit::monospace_font(text_size);
    const Color ink = gamma_multiply(s.primary, ink_strength);
    const Rect clip = s.rect.expand(text_clip);
    // right makes x the text's right edge instead of its left, and bottom makes y its lower edge
    // instead of its upper.
    const auto text = [&](std::string_view t, float x, float y, bool right, bool bottom) {
        const Vec2 size = kit::measure_text(t, font);
        kit::paint_text(s.painter, {right ? x - size.x : x, bottom ? y - size.y : y}, t, font, ink, clip);
    };
    // The escape takes exactly four hex digits, so this is the minus sign U+2212 followed by 96.
    text("\u221296", px0, py1 + text_below, false, false);
    text("0", px1, py1 + text_below, true, false);
    text("0", px0 - text_left, py0, true, false);
    // span is a whole multiple of 12, so the cast to int loses nothing.
    text(std::to_string(static_cast<int>(span)), px0 - text_left, py1, true, true);
}

}  // namespace tv::ui
