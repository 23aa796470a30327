/*
 * Draws the echo, room and tap figures of the time-based modules. The delay and reverb figures
 * move with the cycle and, for the reverb's dust, the phase of the inputs; the pattern delay takes
 * no inputs and is a still plot of its taps over time. Each figure reads its controls, turns them
 * into positions in the rectangle and paints back to front, so later strokes cover earlier ones.
 * An unlit screen gets fainter strokes and no glowing dots, halo or dust. Nothing is kept between
 * calls.
 */
#include "ui/screens/screen_figures.hpp"

#include "engine/catalogue/module_catalogue.hpp"
#include "kit/controls/interact.hpp"
#include "kit/text/label.hpp"
#include "studio/glow_effects.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace tv::ui {

using studio::gamma_multiply;
using studio::linear_multiply;
using studio::studio_lerp_color;
using studio::white_alpha;

namespace {

using engine::ModuleKind;

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr Color frozen_blue = Color::hex(0x38BDF8);

// Rounding down instead of towards zero keeps negative values in step: -0.25 gives 0.75.
float frac(float x) { return x - std::floor(x); }

}  // namespace

// Delay: echo ticks fading with the feedback, scrolling; ping-pong ones alternate sides.
namespace delay_look {
constexpr ModuleKind kind = ModuleKind::Delay;
constexpr KindControl time = kind_control(kind, "time");
constexpr KindControl feedback = kind_control(kind, "feedback");
constexpr KindControl mix = kind_control(kind, "mix");
constexpr KindControl mode = kind_control(kind, "mode");
// The index is looked up by the choice's label, so the comparison below holds no number of its
// own.
constexpr float ping_pong = choice_index(kind, "mode", "Ping-Pong");
constexpr float mix_share = 0.65f, mix_base = 0.35f;
constexpr float upper_lane = 0.34f, lower_lane = 0.3f, lane_width = 0.75f;
constexpr Color lane_line = white_alpha(16);
// Tick spacing as a share of the width: 0.1 at 0 ms, 0.12 at 300 ms and 0.14 from 600 ms on, where
// the upper limit holds it.
constexpr float spacing_ms = 1200.0f, spacing_gain = 0.08f, spacing_base = 0.1f;
constexpr float least_spacing = 0.09f, most_spacing = 0.14f;
constexpr float scroll_speed = 2.4f;
constexpr int ticks = 7;
constexpr float last_tick = ticks - 1;
constexpr float first_at = 0.08f, last_at = 0.95f;
constexpr float tick_reach = 0.18f, tick_width = 2.0f, tick_lit = 0.82f, tick_unlit = 0.32f;
constexpr float dot_from = 0.12f, dot_gain = 2.0f, dot_base = 1.4f;
}  // namespace delay_look

void delay_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace delay_look;
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float cy = s.rect.center().y;
    const float ms = held_of(m, time);
    const float fb = held_of(m, feedback);
    const float wet = mix_share * held_of(m, mix) + mix_base;
    // Rounding gives a whole choice index that can be compared exactly; a mode that is not finite
    // counts as 0.
    const float chosen = std::isfinite(value_of(m, mode)) ? std::round(value_of(m, mode)) : 0.0f;
    const float upper = y0 + upper_lane * h, lower = y1 - lower_lane * h;
    s.painter.line({x0, upper}, {x1, upper}, lane_width, lane_line);
    s.painter.line({x0, lower}, {x1, lower}, lane_width, lane_line);
    const float sp = std::clamp(ms / spacing_ms * spacing_gain + spacing_base, least_spacing, most_spacing);
    // The shift grows to one spacing and starts over, 2.4 times per cycle. At a cycle of 0.25 the
    // ticks stand 0.6 of a spacing to the right.
    const float scroll = frac(scroll_speed * in.cycle) * sp;
    for (int i = 0; i < ticks; ++i) {
        const float fi = static_cast<float>(i);
        // Each echo is the one before times the feedback: 1, 0.5, 0.25 and so on at 0.5 and full
        // wet. At a feedback of 0 the first tick still shows, since 0 to the power 0 is 1 here.
        const float a = std::pow(fb, fi) * wet;
        // The last tick needs the cap: at the widest spacing it starts at 0.92 and the scroll
        // would carry it past the right edge.
        const float x = x0 + std::min(sp * fi + first_at + scroll, last_at) * w;
        // Ping-pong starts on the upper lane and puts odd ticks on the lower one; other modes keep
        // every tick on the centre line.
        const float yc = chosen == ping_pong ? (i % 2 == 1 ? lower : upper) : cy;
        const Color c = studio_lerp_color(s.primary, s.secondary, fi / last_tick);
        s.painter.line({x, yc - a * tick_reach * h}, {x, yc + a * tick_reach * h}, tick_width,
                       linear_multiply(c, s.lit ? tick_lit : tick_unlit));
        // Faint echoes get no dot: at a feedback of 0.5 and full wet the first four ticks have
        // one, the fifth at 0.0625 does not.
        if (s.lit && a > dot_from) s.glow_dot(c, x, yc, dot_gain * a + dot_base);
    }
}

// Reverb: rings spreading from the centre as large as the room, and dust drifting; frozen,
// they stand still in blue.
namespace reverb_look {
constexpr KindControl size = kind_control(ModuleKind::Reverb, "size");
constexpr KindControl mix = kind_control(ModuleKind::Reverb, "mix");
constexpr KindControl freeze = kind_control(ModuleKind::Reverb, "freeze");
constexpr float smallest_size = 0.1f;  // even the smallest room draws rings
constexpr float room_of_screen = 0.46f;
constexpr float glow_size = 0.38f, glow_mix = 0.3f, glow_base = 0.26f;
constexpr int rings = 4;
constexpr float ring_stagger = 0.25f, frozen_at = 0.42f;
// In units of the base radius, a ring's height radius grows from 0.28 to 1.48 when the size is 1.
// The aspect widens the ring into an ellipse.
constexpr float ring_size = 0.45f, ring_growth = 0.75f, ring_base = 0.28f, ring_aspect = 1.48f;
constexpr float frozen_alpha = 0.62f, frozen_fade = 0.1f, ring_mix = 0.44f, ring_alpha = 0.42f;
constexpr int ring_steps = 64;
constexpr float ring_step_count = ring_steps;
constexpr float ring_width = 1.15f, least_ring_alpha = 0.1f, unlit_ring = 0.16f;
constexpr float drift = 0.55f, dust_strength = 0.7f;
constexpr int motes = 7;
// Angle steps in radians, different for x and y, so the motes scatter instead of lining up on one
// ellipse.
constexpr float mote_x_step = 2.001f, mote_y_step = 2.697f, mote_y_drift = 0.7f;
constexpr float mote_x_reach = 0.36f, mote_y_reach = 0.32f;
constexpr float frozen_mote = 1.7f, mote = 1.2f;
}  // namespace reverb_look

void reverb_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace reverb_look;
    const float w = s.rect.width(), h = s.rect.height();
    const Vec2 c = s.rect.center();
    const float room = std::clamp(value_of(m, size), smallest_size, size.range.max);
    const float wet = held_of(m, mix);
    const bool frozen = value_of(m, freeze) >= 0.5f;
    // Half the width or the height, whichever is smaller, sets the scale, so the rings follow the
    // tighter side.
    const float r0 = room_of_screen * std::min(w / 2.0f, h);
    const Color base = frozen ? frozen_blue : s.primary;
    if (s.lit) studio::paint_radial_glow(s.painter, base, c.x, c.y, (glow_size * room + 1.0f) * r0, glow_mix * wet + glow_base);
    for (int t = 0; t < rings; ++t) {
        const float ft = static_cast<float>(t);
        // The rings sit a quarter of the cycle apart, and one that reaches 1 starts again at the
        // centre. A cycle going from 1 back to 0 causes no jump. Frozen, they stay at 0.42, 0.67,
        // 0.92 and 0.17.
        const float u = frac(ring_stagger * ft + (frozen ? frozen_at : in.cycle));
        const float ry = ((ring_size * room + ring_growth) * u + ring_base) * r0;
        const float rx = ring_aspect * ry;
        // Moving rings fade as they spread. Frozen ones go by their index instead: 0.62, 0.52,
        // 0.42 and 0.32.
        const float alpha = frozen ? frozen_alpha - frozen_fade * ft : (1.0f - u) * (ring_mix * wet + ring_alpha);
        std::vector<Vec2> pts;
        pts.reserve(ring_steps + 1);
        // The last step repeats the starting angle to close the ring, because the curve helper
        // takes no closed flag.
        for (int j = 0; j <= ring_steps; ++j) {
            const float a = static_cast<float>(j) / ring_step_count * two_pi;
            pts.push_back({c.x + std::cos(a) * rx, c.y + std::sin(a) * ry});
        }
        // The floor keeps a ring at the end of its spread faintly visible; unlit, all rings share
        // one strength.
        draw_screen_curve(s, std::move(pts), studio_lerp_color(base, s.secondary, u), ring_width,
                          s.lit ? std::max(alpha, least_ring_alpha) : unlit_ring);
    }
    if (!s.lit) return;
    // The dust uses the phase, not the cycle that moves the rings. A fixed 0 holds it still while
    // frozen.
    const float rho = frozen ? 0.0f : drift * in.phase;
    const Color dust = linear_multiply(Color::white(), dust_strength);
    for (int i = 0; i < motes; ++i) {
        const float fi = static_cast<float>(i);
        s.painter.fill_circle({c.x + std::cos(mote_x_step * fi + rho) * mote_x_reach * w,
                               c.y + std::sin(mote_y_step * fi - mote_y_drift * rho) * mote_y_reach * h},
                              frozen ? frozen_mote : mote, dust);
    }
}

// Pattern delay: each tap a tick at its time, as tall as its level and leaning with its pan;
// the feedback tap ringed, and on a big screen each sounding tap lettered.
namespace pattern_look {
constexpr KindControl source_tap = kind_control(ModuleKind::PatternDelay, "source");
constexpr KindControl feedback = kind_control(ModuleKind::PatternDelay, "feedback");
constexpr float big_height = 42.0f, big_width = 100.0f;
constexpr float big_start = 16.0f, small_start = 4.0f, end_inset = 7.0f;
constexpr float tick_reach = 0.29f;
constexpr float unlit_ink = 0.46f, axis_width = 0.8f, axis_strength = 0.52f;
constexpr float text_size = 9.0f;
constexpr float tick_width = 1.4f, foot_radius = 2.0f, silent_foot = 0.3f;
constexpr std::size_t ring_points = 32;
constexpr float ring_radius = 4.3f, ring_width = 0.9f;
constexpr float letter_lift = 6.0f, text_clip = 2.0f;
}  // namespace pattern_look

void pattern_delay_figure(const OledScreen& s, const ModuleState& m) {
    using namespace pattern_look;
    const float x0 = s.rect.min.x, x1 = s.rect.max.x, w = s.rect.width(), h = s.rect.height();
    const float cy = s.rect.center().y;
    const float source_value = value_of(m, source_tap);
    // Checked before the cast, because converting a negative or non-finite float to an unsigned
    // index is undefined. A fraction is cut off, so 2.7 selects tap 2.
    const std::size_t source =
        std::isfinite(source_value) && source_value > 0.0f ? static_cast<std::size_t>(source_value) : 0;
    // At least 1, so the division by it below cannot be by zero.
    const float span = figure::pattern_time_span(m, source);
    const bool big = h > big_height && w > big_width;
    const float xs = big ? x0 + big_start : x0 + small_start, xe = x1 - end_inset;
    const float hh = tick_reach * h;
    const Color ink = s.lit ? s.primary : gamma_multiply(s.primary, unlit_ink);
    s.painter.line({xs, cy}, {xe, cy}, axis_width, gamma_multiply(ink, axis_strength));
    const float loop = value_of(m, feedback);
    const kit::FontId font = kit::monospace_font(text_size);
    for (std::size_t i = 0; i < pattern_taps.size(); ++i) {
        const float time = value_of(m, pattern_taps[i].time);
        const float level = value_of(m, pattern_taps[i].level);
        const float pan = value_of(m, pattern_taps[i].pan);
        // Skips silent taps later than the span and, through the negated comparison, a time that
        // is not a number.
        if (!(time <= span)) continue;
        const float x = xs + time * (xe - xs) / span;
        // Pan shortens one half of the tick: at 0 both halves are equal, at 1 only the lower half
        // is left, and at -0.5 the lower half is half as long as the upper.
        s.painter.line({x, cy - (1.0f - std::max(pan, 0.0f)) * hh * level}, {x, cy + (1.0f + std::min(pan, 0.0f)) * hh * level},
                       tick_width, ink);
        const bool sounding = level > figure::pattern_tap_silent;
        // A silent tap within the span has hardly any tick, so its dimmed foot is what marks its
        // time.
        s.painter.fill_circle({x, cy}, foot_radius, gamma_multiply(ink, sounding ? 1.0f : silent_foot));
        // The ring shows only while feedback is on; a source index beyond the last tap matches
        // none and draws no ring.
        if (loop > 0.0f && i == source) {
            std::array<Vec2, ring_points> ring;
            for (std::size_t j = 0; j < ring.size(); ++j) {
                const float a = two_pi * static_cast<float>(j) / static_cast<float>(ring.size());
                ring[j] = {x + std::cos(a) * ring_radius, cy + std::sin(a) * ring_radius};
            }
            // Closed by the flag, so the points stop one step short of the full turn.
            s.painter.polyline(ring, true, ring_width, s.secondary);
        }
        if (big && sounding) {
            const char letter[2] = {static_cast<char>('A' + i), '\0'};
            const std::string_view text(letter, 1);
            const Vec2 size = kit::measure_text(text, font);
            // Centred on the tap at a height that ignores the level, so the letters form one row
            // above the tallest tick. The clip is two points wider than the area on each side.
            kit::paint_text(s.painter, {x - size.x / 2.0f, cy - hh - letter_lift - size.y / 2.0f}, text, font, ink,
                            s.rect.expand(text_clip));
        }
    }
}

}  // namespace tv::ui
