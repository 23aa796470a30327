/*
 * Turns the controls of the modulation modules into line figures inside the screen's rectangle.
 * The chorus, classic phaser and tremolo figures move with the phase in the inputs; the studio
 * phaser and harmonic tremolo figures take no inputs and depend on their settings and the screen
 * alone. Where a figure builds its own points, it works in fractions of the area, scales them to
 * the rectangle and hands the list to a painter or glow helper. Nothing is kept between calls, so
 * the same arguments give the same picture.
 */
#include "ui/screens/screen_figures.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "fx/modulation/harmonic_tremolo.hpp"
#include "fx/modulation/stereo_phaser.hpp"
#include "studio/glow_effects.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::ui {

using studio::gamma_multiply;
using studio::studio_lerp_color;

using figure::gauss;

namespace {

using engine::ModuleKind;

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

// Chorus: three voices of one wave a third of a turn apart.
namespace chorus_look {
constexpr KindControl rate = kind_control(ModuleKind::Chorus, "rate");
constexpr KindControl depth = kind_control(ModuleKind::Chorus, "depth");
// The waves' speed follows the rate over a narrower span than the control's.
constexpr float slowest_hz = 0.1f, fastest_hz = 6.0f;
// Radians the wave moves per radian of phase: 0.835 at 0.1 Hz and 2.9 at 6 Hz, so even the slowest
// rate visibly moves.
constexpr float speed_gain = 0.35f, speed_base = 0.8f;
// Shares of the height to each side of the centre line. With depth and level at 1 they add up to
// 0.46, which keeps the wave just inside the area.
constexpr float depth_swing = 0.24f, base_swing = 0.14f, level_swing = 0.08f;
constexpr float lit_intensity = 0.88f, unlit_intensity = 0.36f;
constexpr int voices = 3;
constexpr std::size_t points = 96;
constexpr float cycles = 1.6f;
constexpr int middle_voice = 1;
constexpr float middle_width = 1.6f, side_width = 1.1f;
}  // namespace chorus_look

void chorus_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace chorus_look;
    const float x0 = s.rect.min.x, w = s.rect.width(), h = s.rect.height();
    const float cy = s.rect.center().y;
    const float speed = std::clamp(value_of(m, rate), slowest_hz, fastest_hz) * speed_gain + speed_base;
    const float amp = h * (depth_swing * held_of(m, depth) + base_swing + level_swing * in.level);
    const float intensity = s.lit ? lit_intensity : unlit_intensity;
    for (int v = 0; v < voices; ++v) {
        // The voices start 0, 2π/3 and 4π/3 into the wave, which spreads them evenly over one
        // turn.
        const float offset = static_cast<float>(v) * two_pi / static_cast<float>(voices);
        std::vector<Vec2> pts;
        pts.reserve(points);
        for (std::size_t i = 0; i < points; ++i) {
            const float t = figure::s_of(i, points);
            // Subtracting the phase term makes the wave travel to the right as the phase grows.
            pts.push_back({x0 + t * w, cy + std::sin(two_pi * cycles * t - speed * in.phase + offset) * amp});
        }
        // The blend is 0, 0.5 and 1 for the three voices: primary, halfway, secondary. The list is
        // given away here, which is why each voice builds a new one.
        draw_screen_curve(s, std::move(pts), studio_lerp_color(s.primary, s.secondary, 0.5f * static_cast<float>(v)),
                          v == middle_voice ? middle_width : side_width, intensity);
    }
}

// Classic phaser: two notches sweeping together, with the feedback's peak between them.
namespace phaser_look {
constexpr KindControl rate = kind_control(ModuleKind::Phaser, "rate");
constexpr KindControl depth = kind_control(ModuleKind::Phaser, "depth");
constexpr KindControl feedback = kind_control(ModuleKind::Phaser, "feedback");
// The sweep follows the rate up to a lower top than the control's.
constexpr float fastest_hz = 6.0f;
constexpr float speed_gain = 0.35f, speed_base = 0.7f;
constexpr float notch_depth = 0.65f, peak_height = 0.25f;
// Positions across the width at the low end of the sweep. Notches and peak share one reach, so the
// peak stays midway: 0.2, 0.35 and 0.5 become 0.55, 0.7 and 0.85 at the top.
constexpr float first_notch = 0.2f, second_notch = 0.5f, peak_at = 0.35f, sweep_reach = 0.35f;
constexpr float notch_width = 0.07f, peak_width = 0.09f;
// Heights as shares of the area. With depth and feedback at 1 the curve dips to about 0.22 and
// rises to about 0.78, so the two limits leave it unbent in that range.
constexpr float body = 0.62f, lowest = 0.08f, highest = 0.92f;
constexpr float marker_low = 0.1f, marker_high = 0.85f, marker_radius = 2.2f;
constexpr std::size_t points = 96;
constexpr figure::AreaLook fill{0.22f, 0.07f};
}  // namespace phaser_look

void classic_phaser_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace phaser_look;
    const float x0 = s.rect.min.x, y1 = s.rect.max.y, w = s.rect.width(), h = s.rect.height();
    const float hz = std::clamp(value_of(m, rate), rate.range.min, fastest_hz);
    // Maps the sine from -1..1 to 0..1, so the sweep only adds to the starting positions.
    const float sweep = 0.5f + 0.5f * std::sin(in.phase * (hz * speed_gain + speed_base));
    const float d = held_of(m, depth) * notch_depth;
    const float fb = held_of(m, feedback) * peak_height;
    const float k1 = first_notch + sweep_reach * sweep, k2 = second_notch + sweep_reach * sweep;
    const float p = peak_at + sweep_reach * sweep;
    std::vector<Vec2> pts;
    pts.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = figure::s_of(i, points);
        // The notches and the peak multiply the body level instead of adding to it, so a depth of
        // 0 removes the notches and a feedback of 0 the peak, and neither changes the rest of the
        // curve.
        const float v = body * (1.0f - d * gauss(t, k1, notch_width)) * (1.0f - d * gauss(t, k2, notch_width)) *
                        (1.0f + fb * gauss(t, p, peak_width));
        pts.push_back({x0 + t * w, y1 - std::clamp(v, lowest, highest) * h});
    }
    figure::area(s, pts, y1, fill);
    figure::trace(s, pts, figure::plain_trace);
    // The dots take the notch floor directly from the depth. At depth 1 that is 0.35 * 0.62, about
    // 0.22; the tail of the feedback's peak lifts the curve itself by less than two percent there.
    const float ny = y1 - std::clamp((1.0f - d) * body, marker_low, marker_high) * h;
    s.glow_dot(s.secondary, x0 + k1 * w, ny, marker_radius);
    s.glow_dot(s.secondary, x0 + k2 * w, ny, marker_radius);
}

void studio_phaser_figure(const OledScreen& s, float center_hz, float depth, float offset, std::uint32_t sample_rate) {
    const auto rate = static_cast<float>(sample_rate);
    const auto range = fx::phaser_sweep_range(rate, center_hz, depth, offset);
    // Without a sweep range there is nothing to plot, and the figure area stays as the frame left
    // it.
    if (!range) return;
    const auto band = [](const std::array<double, 3>& f) {
        return studio::FrequencyRange{static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2])};
    };
    // The sweep range and the plot get the same sample rate, so both refer to one frequency scale.
    s.log_curve(band((*range)[0]), band((*range)[1]), rate);
}

// Tremolo: a lamp pulsing at the rate beside a wave whose swell follows the depth.
namespace tremolo_look {
constexpr KindControl rate = kind_control(ModuleKind::Tremolo, "rate");
constexpr KindControl depth = kind_control(ModuleKind::Tremolo, "depth");
// The lamp and the swell follow the rate over a narrower span than the control's.
constexpr float slowest_hz = 0.5f, fastest_hz = 14.0f;
// The lamp's phase factor runs from 1.025 at 0.5 Hz to 4.4 at 14 Hz.
constexpr float lamp_rate = 0.25f, lamp_base = 0.9f, lamp_inset = 0.15f;
// The halo grows from 16 to 23 points with the lamp. Its strength goes from 0.24 with the lamp
// down to 0.94 with the lamp and the depth at 1, so it dims without going out.
constexpr float glow_radius = 16.0f, glow_grow = 7.0f, glow_depth = 0.38f, glow_pulse = 0.32f, glow_base = 0.24f;
constexpr float dot_radius = 3.2f, dot_grow = 1.2f;
constexpr std::size_t points = 112;
constexpr float swell_rate = 0.22f, swell_base = 1.2f, swell_speed = 2.0f;
// The wave covers 0.27 to 0.98 of the width, clear of the lamp's centre at 0.15.
constexpr float wave_start = 0.27f, wave_share = 0.71f, wave_cycles = 8.0f, wave_swing = 0.36f;
constexpr figure::TraceLook wave_trace{1.4f, 0.94f, 0.4f};
}  // namespace tremolo_look

void tremolo_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace tremolo_look;
    const float x0 = s.rect.min.x, w = s.rect.width(), h = s.rect.height();
    const float cy = s.rect.center().y;
    const float hz = std::clamp(value_of(m, rate), slowest_hz, fastest_hz);
    const float deep = held_of(m, depth);
    const float lamp = 0.5f + 0.5f * std::sin(in.phase * (lamp_rate * hz + lamp_base));
    const Vec2 at{x0 + lamp_inset * w, cy};
    // The halo goes down before the dot, which would otherwise be veiled by it.
    if (s.lit)
        studio::paint_radial_glow(s.painter, s.secondary, at.x, at.y, glow_radius + glow_grow * lamp,
                                  (glow_depth * deep + glow_pulse) * lamp + glow_base);
    s.glow_dot(studio_lerp_color(s.primary, s.secondary, lamp), at.x, at.y, dot_radius + dot_grow * lamp);
    std::vector<Vec2> pts;
    pts.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = figure::s_of(i, points);
        const float a = two_pi * t;
        // The number of swells across the wave follows the rate, from 1.31 at 0.5 Hz to 4.28 at 14
        // Hz. The swells move right with the phase while the eight fast cycles under them stand
        // still.
        const float e = std::sin(a * (swell_rate * hz + swell_base) - swell_speed * in.phase);
        // The swell scales the fast wave between 1 and 1 - depth: a depth of 0 leaves it even, 0.5
        // halves it at the lowest point, and 1 closes it there.
        pts.push_back({x0 + w * (wave_start + wave_share * t),
                       cy + std::sin(wave_cycles * a) * (1.0f - deep * (0.5f - 0.5f * e)) * wave_swing * h});
    }
    figure::trace(s, pts, wave_trace);
}

// Harmonic tremolo: the bass and the treble band's target gain over one cycle, and with a
// stereo phase the other channel's, fainter.
namespace harmonic_look {
constexpr ModuleKind kind = ModuleKind::HarmonicTremolo;
constexpr KindControl low_depth = kind_control(kind, "low_depth");
constexpr KindControl high_depth = kind_control(kind, "high_depth");
constexpr KindControl band_phase = kind_control(kind, "phase");
constexpr KindControl stereo_phase = kind_control(kind, "stereo_phase");
constexpr KindControl symmetry = kind_control(kind, "symmetry");
constexpr KindControl shape = kind_control(kind, "shape");
constexpr float degrees_per_turn = 360.0f;
constexpr float inset_x = 4.0f, inset_y = 5.0f;
constexpr float unlit = 0.4f;
constexpr int steps = 96;
constexpr float step_count = steps;
// Below this width, in points and after the insets, the other channel's curves are left out.
constexpr float second_from_width = 60.0f;
constexpr float second_width = 1.0f, second_strength = 0.46f, first_width = 1.6f;
constexpr float centre_strength = 0.17f;
}  // namespace harmonic_look

void harmonic_tremolo_figure(const OledScreen& s, const ModuleState& m) {
    using namespace harmonic_look;
    const float low = value_of(m, low_depth), high = value_of(m, high_depth), between = value_of(m, band_phase);
    const float stereo = value_of(m, stereo_phase), sym = value_of(m, symmetry), wave = value_of(m, shape);
    const float x0 = s.rect.min.x + inset_x, x1 = s.rect.max.x - inset_x;
    const float y0 = s.rect.min.y + inset_y, y1 = s.rect.max.y - inset_y;
    // Written as negated comparisons so that a size that is not a number also returns, as does an
    // area the insets use up.
    if (!(x1 > x0) || !(y1 > y0)) return;
    const float w = x1 - x0, h = y1 - y0;
    const float cy = (y0 + y1) * 0.5f;
    const float v = s.lit ? 1.0f : unlit;
    struct Band {
        float depth;
        float offset;
        Color color;
    };
    // Offsets are in turns: a band phase of 180 degrees starts the treble curve at 0.5, while the
    // bass curve is the reference at 0.
    const std::array<Band, 2> bands{{{low, 0.0f, s.primary}, {high, between / degrees_per_turn, s.secondary}}};
    std::vector<Vec2> pts;
    pts.reserve(steps + 1);
    // The curves share one point list; clearing it keeps its storage, so up to four curves need a
    // single allocation.
    const auto curve = [&](float offset, float depth, float width, Color color) {
        pts.clear();
        // Runs to 96 inclusive, 97 points, so the curve ends exactly on the right inset.
        for (int i = 0; i <= steps; ++i) {
            const float t = static_cast<float>(i) / step_count;
            // The phase can pass one turn: 180 degrees between the bands plus 90 of stereo runs
            // from 0.75 to 1.75.
            const auto g = static_cast<float>(fx::lfo_gain_at_phase(offset + t, depth, sym, wave));
            // A gain of 1 lies on the top inset and 0 on the bottom one. Nothing is clamped here,
            // so the curve stays inside only for gains from 0 to 1.
            pts.push_back({x0 + t * w, y1 - g * h});
        }
        s.painter.polyline(pts, false, width, color);
    };
    for (const Band& b : bands) {
        // The other channel is drawn first, so that a band's own brighter curve lies on top where
        // they cross.
        if (stereo != 0.0f && w >= second_from_width)
            curve(b.offset + stereo / degrees_per_turn, b.depth, second_width, gamma_multiply(b.color, second_strength * v));
        curve(b.offset, b.depth, first_width, gamma_multiply(b.color, v));
    }
    // Marks a gain of one half as a bar one point high, laid over the curves.
    s.painter.fill_rect({{x0, cy}, {x1, cy + 1.0f}}, {}, gamma_multiply(s.secondary, centre_strength * v));
}

}  // namespace tv::ui
