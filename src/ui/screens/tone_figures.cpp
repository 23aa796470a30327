/*
 * Draws the moving screen pictures of the tone modules: pitch, boost, drive, amp, capture,
 * equaliser, cabinet and exciter. A figure reads its controls from the module state, turns them
 * into fractions of the screen's rect, samples a curve into a list of points and hands that to the
 * shared area and trace helpers or straight to the painter. Nothing is kept between calls: motion
 * comes from the phase, cycle, level and glow in the inputs, so the same arguments give the same
 * picture. Paint order is the layering, with glows and fills first and lines and dots last. An
 * unlit screen gets dimmer colours and drops most of the glow and wobble.
 */
#include "ui/screens/screen_figures.hpp"

#include "studio/glow_effects.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::ui {

using studio::gamma_multiply;
using studio::linear_multiply;
using studio::paint_radial_glow;
using studio::studio_lerp_color;
using studio::white_alpha;

using figure::gauss;

namespace {

using engine::ModuleKind;

constexpr float pi = std::numbers::pi_v<float>;
constexpr float two_pi = 2.0f * pi;
constexpr Color zone_red = Color::hex(0xF43F5E);
constexpr Color reel_face = Color::hex(0x12141E);
constexpr Color reel_hub = Color::hex(0xD8DCE8);
constexpr Color cone_face = Color::hex(0x10131C);
constexpr Color cone_cap = Color::hex(0x242A38);
constexpr kit::CornerRadii soft_corners = kit::CornerRadii::same(2);
constexpr std::size_t ring_points = 40;

// The angles stop one step, 9 degrees, short of a full turn, so the first point is not repeated at
// the end and the polyline's closing segment fills that gap.
void ring(const kit::Painter& p, Vec2 c, float r, float width, Color color) {
    std::array<Vec2, ring_points> pts;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const float a = two_pi * static_cast<float>(i) / static_cast<float>(pts.size());
        pts[i] = {c.x + std::cos(a) * r, c.y + std::sin(a) * r};
    }
    p.polyline(pts, true, width, color);
}

// Turns a place from 0 to 1 along a curve into the nearest point's index. The negative side is cut
// before the cast, since a negative number would wrap to a huge unsigned one, and the outer min
// holds anything past 1 on the last point. With last at 95, 0.5 gives 47.5 and rounds to 48.
std::size_t trace_index(float p, std::size_t last) {
    return std::min<std::size_t>(static_cast<std::size_t>(std::lround(std::max(p, 0.0f) * static_cast<float>(last))), last);
}

}  // namespace

// Pitch: the dry wave and the shifted wet wave, and a marker as far out as the shift.
namespace pitch_look {
constexpr KindControl semitones = kind_control(ModuleKind::Pitch, "semitones");
constexpr KindControl mix = kind_control(ModuleKind::Pitch, "mix");
constexpr std::size_t points = 96;
constexpr float level_swing = 0.14f, base_swing = 0.26f;
constexpr float dry_cycles = 1.5f, dry_speed = 1.5f, dry_swing = 0.62f;
// At no shift the wet wave has the same 1.5 cycles as the dry one, so the two differ then by
// height and speed alone.
constexpr float wet_cycles = 1.5f, least_wet_cycles = 0.6f, most_wet_cycles = 4.5f, wet_speed = 1.8f;
constexpr float dry_width = 1.1f, dry_lit = 0.4f, dry_unlit = 0.2f;
constexpr figure::TraceLook wet_trace{1.6f, 0.94f, 0.4f};
constexpr float marker_reach = 0.28f, marker_bob = 0.16f;
constexpr float glow_radius = 12.0f, glow_mix = 7.0f, glow_strength = 0.4f;
constexpr float dot_radius = 2.5f;
}  // namespace pitch_look

// Samples both waves in one loop over the same x positions, then places the marker from the same
// shift fraction that set the wet wave's frequency, so the wave and the marker agree.
void pitch_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace pitch_look;
    const float x0 = s.rect.min.x, w = s.rect.width(), h = s.rect.height();
    const Vec2 c = s.rect.center();
    // A signed fraction of the largest shift: 0 is no shift, 1 the top of the range, and a
    // downward shift is negative.
    const float st = held_of(m, semitones) / semitones.range.max;
    // Doubles at the top of the range whatever that range is, so the wave goes from 1.5 to 3
    // cycles there. At a fraction of -1 it halves to 0.75 cycles.
    const float ratio = std::exp2(st);
    const float wet_mix = held_of(m, mix);
    // Between 0.26 of the height in silence and 0.40 at level 1. Measured from the centre line,
    // that still leaves a tenth of the height free above and below.
    const float amp = (level_swing * in.level + base_swing) * h;
    std::vector<Vec2> dry;
    dry.reserve(points);
    std::vector<Vec2> wet;
    wet.reserve(points);
    const float f = std::clamp(wet_cycles * ratio, least_wet_cycles, most_wet_cycles);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = figure::s_of(i, points);
        const float a = two_pi * t;
        dry.push_back({x0 + t * w, c.y + std::sin(dry_cycles * a - dry_speed * in.phase) * amp * dry_swing});
        wet.push_back({x0 + t * w, c.y + std::sin(f * a - wet_speed * in.phase) * amp});
    }
    // The dry list is given away here and must not be read afterwards. Drawing it before the wet
    // trace keeps the wet wave on top.
    draw_screen_curve(s, std::move(dry), s.primary, dry_width, s.lit ? dry_lit : dry_unlit);
    figure::trace(s, wet, wet_trace);
    // A full upward shift puts the marker 0.28 of the width right of centre, and a downward shift
    // moves it left by the same rule.
    const float mx = c.x + marker_reach * w * st;
    const float my = c.y + marker_bob * h * std::sin(wet_speed * in.phase);
    if (s.lit) paint_radial_glow(s.painter, s.secondary, mx, my, glow_radius + glow_mix * wet_mix, glow_strength);
    s.glow_dot(studio_lerp_color(s.primary, s.secondary, wet_mix), mx, my, dot_radius);
}

// Boost: the gain's level with the tight cut's low slope and the mid push's bump.
namespace boost_look {
constexpr KindControl gain = kind_control(ModuleKind::Boost, "gain");
constexpr KindControl tight = kind_control(ModuleKind::Boost, "tight");
constexpr KindControl mid_push = kind_control(ModuleKind::Boost, "mid_push");
constexpr float gain_swing = 0.56f, gain_base = 0.22f;
// The slope of the tight cut can take up the left quarter of the screen at most. The small minimum
// is there for the division in the loop.
constexpr float cut_reach = 0.25f, least_cut = 0.02f, cut_bend = 1.8f;
constexpr float mid_centre = 0.33f;  // the push's place that draws no bump
constexpr std::size_t points = 84;
constexpr float wobble_speed = 2.4f, wobble_cycles = 5.0f, wobble_swing = 0.04f, wobble_base = 0.2f;
constexpr float lowest = 0.06f, highest = 0.92f;
constexpr figure::AreaLook fill{0.28f, 0.09f};
}  // namespace boost_look

// Builds the curve as a gain level plus a mid bump and a wobble, then multiplies the sum by the
// low slope, so the tight cut pulls down everything at the left end, not just the gain.
void boost_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace boost_look;
    const float x0 = s.rect.min.x, y1 = s.rect.max.y, w = s.rect.width(), h = s.rect.height();
    const float g = along_of(m, gain) * gain_swing + gain_base;
    const float lf = along_of(m, tight) * cut_reach;
    // Keeps the divisor above zero. With the tight control at its bottom lf is 0, no t lies below
    // it, and the slope is skipped altogether.
    const float lk = std::max(lf, least_cut);
    // Signed, from -0.33 to 0.67: a push below the neutral place makes a dip where a higher one
    // makes a bump.
    const float mid = along_of(m, mid_push) - mid_centre;
    std::vector<Vec2> pts;
    pts.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = figure::s_of(i, points);
        const float low = t < lf ? std::pow(t / lk, cut_bend) : 1.0f;
        const float bump = gauss(t, 0.52f, 0.22f) * mid * 0.36f;
        // Stays at zero on an unlit screen, which makes the curve stand still. At level 1 it moves
        // the curve by up to 0.048 of the height.
        const float wobble =
            s.lit ? std::sin(wobble_speed * in.phase - wobble_cycles * t) * wobble_swing * (in.level + wobble_base) : 0.0f;
        // Screen y grows downwards, so the height is taken off the bottom edge. The clamp keeps
        // the line visible even at the left end of a cut, where the slope is 0 and the curve rests
        // at 0.06 of the height.
        pts.push_back({x0 + t * w, y1 - std::clamp(low * (bump + g + wobble), lowest, highest) * h});
    }
    figure::area(s, pts, y1, fill);
    figure::trace(s, pts, figure::bold_trace);
}

// Drive: the clipping curve, harder on its upper half, with a dot riding it.
namespace drive_look {
constexpr KindControl drive = kind_control(ModuleKind::Drive, "drive");
constexpr KindControl tone = kind_control(ModuleKind::Drive, "tone");
constexpr float axis_width = 0.75f;
constexpr Color axis_line = white_alpha(18);
// The curve's hardness runs from 1.4 with the drive down to 9.9 with it full up, which turns a
// soft bend into nearly a step.
constexpr float hardness_swing = 8.5f, hardness_base = 1.4f;
constexpr std::size_t points = 96;
constexpr float upper_hardness = 1.15f, lower_hardness = 0.85f, lower_reach = 0.94f;
constexpr float swing = 0.42f;
constexpr figure::AreaLook fill{0.22f, 0.06f};
constexpr float least_level = 0.24f, level_gain = 0.66f, ride_base = 0.3f, ride_speed = 2.2f, ride_reach = 0.96f;
constexpr float dot_level = 1.2f, dot_radius = 2.6f;
}  // namespace drive_look

// Plots output against input with the origin in the middle of the screen, then reuses the plotted
// points as the dot's track, so the dot cannot leave the line. The tone control changes nothing
// but the dot's colour.
void drive_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace drive_look;
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const Vec2 c = s.rect.center();
    s.painter.line({x0, c.y}, {x1, c.y}, axis_width, axis_line);
    s.painter.line({c.x, y0}, {c.x, y1}, axis_width, axis_line);
    const float k = along_of(m, drive) * hardness_swing + hardness_base;
    const float colour = held_of(m, tone);
    std::vector<Vec2> pts;
    pts.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = figure::s_of(i, points);
        // Stretches 0 to 1 across the screen into an input from -1 to 1, with silence on the
        // vertical axis.
        const float u = 2.0f * t - 1.0f;
        // The two halves have different hardness but both pass through 0 at u = 0, so they join
        // without a step. With the drive down, k is 1.4 and the ends reach tanh(1.61), about 0.92,
        // above and 0.94 * tanh(1.19), about 0.78, below.
        const float v = u >= 0.0f ? std::tanh(upper_hardness * k * u) : lower_reach * std::tanh(lower_hardness * k * u);
        pts.push_back({x0 + t * w, c.y - v * swing * h});
    }
    // The fill's base is the horizontal axis, not the bottom edge, so it lies between the curve
    // and the axis on both sides.
    figure::area(s, pts, c.y, fill);
    figure::trace(s, pts, figure::bold_trace);
    // The least level keeps the dot swinging in silence, by 0.24 * 0.66 + 0.3, about 0.46. At
    // level 1 the swing is exactly the 0.96 limit, so the clamp matters for louder input.
    const float p = std::clamp((std::max(in.level, least_level) * level_gain + ride_base) * std::sin(ride_speed * in.phase),
                               -ride_reach, ride_reach);
    // Maps the swing of -1 to 1 onto the point list. A p of 0.96 becomes 0.98 and picks point 93
    // of 0 to 95.
    const Vec2 at = pts[trace_index((p + 1.0f) * 0.5f, points - 1)];
    s.glow_dot(studio_lerp_color(s.primary, s.secondary, colour), at.x, at.y, dot_level * in.level + dot_radius);
}

// Amp: three glowing valves with embers rising from them, and the tone stack's curve.
namespace amp_look {
constexpr KindControl gain = kind_control(ModuleKind::Amp, "gain");
constexpr KindControl bass = kind_control(ModuleKind::Amp, "bass");
constexpr KindControl middle = kind_control(ModuleKind::Amp, "mid");
constexpr KindControl treble = kind_control(ModuleKind::Amp, "treble");
constexpr KindControl presence = kind_control(ModuleKind::Amp, "presence");
constexpr KindControl depth = kind_control(ModuleKind::Amp, "depth");
constexpr float flicker = 0.04f, flicker_speed = 2.5f, glow_gain = 0.42f, gain_glow = 0.44f, base_glow = 0.24f;
constexpr float small_of_width = 0.09f, small_least_w = 8.5f, small_most_w = 16.0f;
constexpr float small_of_height = 0.68f, small_least_h = 16.0f, small_most_h = 50.0f;
constexpr float power_of_width = 0.118f, power_least_w = 10.5f, power_most_w = 20.0f;
constexpr float power_of_height = 0.8f, power_least_h = 20.0f, power_most_h = 60.0f;
constexpr float shelf_left = 3.0f, shelf_end = 0.52f, shelf_lift = 2.0f, shelf_width = 1.2f;
constexpr Color shelf_line = white_alpha(26);
// Valve positions as fractions of the width. They stay left of the shelf's end at 0.52, and the
// tone curve begins at 0.54, so the two halves of the picture keep apart.
constexpr float first_valve = 0.12f, second_valve = 0.25f, power_valve = 0.41f;
constexpr float first_strength = 0.9f, power_strength = 1.08f;
constexpr float embers_from_height = 44.0f;
constexpr int embers = 4;
constexpr float ember_stagger = 0.24f, ember_speed = 1.5f, ember_spread = 0.31f, ember_offset = 0.06f;
constexpr float ember_sway = 3.0f, ember_start = 0.55f, ember_rise = 0.5f;
constexpr float ember_radius = 0.6f, ember_least_radius = 1.1f;
constexpr float ember_fade = 4.0f, ember_glow = 0.45f, ember_base = 0.28f;
constexpr float curve_start = 0.54f, curve_right = 2.0f, least_curve = 24.0f, curve_pad = 4.0f, curve_edge = 6.0f;
constexpr float depth_part = 0.4f, bass_part = 0.55f, mid_part = 0.68f, presence_part = 0.42f, treble_part = 0.58f;
constexpr std::size_t points = 84;
constexpr float most_swing = 0.85f, curve_swing = 0.44f;
constexpr float wobble_cycles = 8.0f, wobble_speed = 2.0f, wobble_swing = 0.035f;
constexpr figure::AreaLook fill{0.24f, 0.07f};
}  // namespace amp_look

// Draws the valves and embers on the left from a single brightness, then the tone curve on the
// right. The curve comes last because the function returns early when there is no room for it.
void amp_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace amp_look;
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    // One brightness drives the valves, the embers' size and the embers' strength. The parts can
    // add up to 1.14 at full gain and glow, hence the clamp, and an unlit screen forces it to 0.
    const float b = s.lit ? std::clamp(flicker * std::sin(flicker_speed * in.phase) + glow_gain * in.glow +
                                           along_of(m, gain) * gain_glow + base_glow,
                                       0.0f, 1.0f)
                          : 0.0f;
    // The valves scale with the screen between fixed limits, so they neither vanish on a small
    // module nor swell on a large one. A width of 120 gives 10.8 here.
    const float small_w = std::clamp(small_of_width * w, small_least_w, small_most_w);
    const float small_h = std::clamp(small_of_height * h, small_least_h, small_most_h);
    const float power_w = std::clamp(power_of_width * w, power_least_w, power_most_w);
    const float power_h = std::clamp(power_of_height * h, power_least_h, power_most_h);
    const float shelf = y1 - shelf_lift;
    s.painter.line({x0 + shelf_left, shelf}, {x0 + shelf_end * w, shelf}, shelf_width, shelf_line);
    const float pa = x0 + first_valve * w, pb = x0 + second_valve * w, pc = x0 + power_valve * w;
    studio::paint_glow_lamp(s.painter, s.lit, pa, shelf, small_w, small_h, first_strength * b);
    studio::paint_glow_lamp(s.painter, s.lit, pb, shelf, small_w, small_h, b);
    // The larger valve burns a little brighter than the others, so its strength needs its own cap:
    // from a brightness of about 0.93 it would pass 1.
    studio::paint_glow_lamp(s.painter, s.lit, pc, shelf, power_w, power_h, std::min(power_strength * b, 1.0f));
    // Embers rise by half the height from above the valves' middle, so a low screen goes without
    // them.
    if (s.lit && h > embers_from_height) {
        for (int i = 0; i < embers; ++i) {
            const float fi = static_cast<float>(i);
            // How far this ember is through its rise, from 0 up to 1, where it starts again. The
            // stagger sets the four off at 0, 0.24, 0.48 and 0.72, so they don't climb in a row.
            const float u = std::fmod(ember_stagger * fi + ember_speed * in.cycle, 1.0f);
            // Gives fixed starting places of 0.06, 0.37, 0.68 and 0.99 between the first and the
            // last valve, without a random source, so an ember keeps its column from frame to
            // frame.
            const float xf = std::fmod(ember_spread * fi + ember_offset, 1.0f);
            const float ex = pa + xf * (pc - pa) + ember_sway * std::sin(two_pi * u + fi);
            const float ey = (shelf - ember_start * small_h) - ember_rise * h * u;
            // (1 - u) * u * 4 is 0 at both ends of the rise and 1 halfway. The ember is therefore
            // invisible at the moment it jumps from the top back to the start.
            s.painter.fill_circle({ex, ey}, ember_radius * b + ember_least_radius,
                                  linear_multiply(s.secondary, (1.0f - u) * u * ember_fade * (ember_glow * b + ember_base)));
        }
    }
    const float tx0 = x0 + curve_start * w, tx1 = x1 - curve_right;
    // Leaves out the tone curve when its strip is 24 or narrower, which happens at a screen width
    // of about 56. The negated test also returns when the width is not a number.
    if (!(tx1 - tx0 > least_curve)) return;
    const float bh = (y1 - curve_pad) - (y0 + curve_pad);
    const float cyb = (y0 + curve_pad + y1 - curve_pad) * 0.5f;
    // Readings run from 0 to 1, and the lines below subtract 0.5, so controls at the middle of
    // their travel give a flat curve.
    const auto n = [&](KindControl c) { return along_of(m, c); };
    // Two controls share the low end with unequal weight: bass moves it by up to 0.275 either way
    // and depth by up to 0.2. Presence and treble share the high end in the same manner.
    const float low = (n(depth) - 0.5f) * depth_part + (n(bass) - 0.5f) * bass_part;
    const float mid = (n(middle) - 0.5f) * mid_part;
    const float high = (n(presence) - 0.5f) * presence_part + (n(treble) - 0.5f) * treble_part;
    std::vector<Vec2> pts;
    pts.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = figure::s_of(i, points);
        // The three bumps overlap, so neighbouring bands turned up together add in between. The
        // clamp bounds that sum before it is scaled to the strip's height.
        const float mm = std::clamp(gauss(t, 0.84f, 0.24f) * high + gauss(t, 0.48f, 0.24f) * mid +
                                        gauss(t, 0.14f, 0.24f) * low,
                                    -most_swing, most_swing);
        const float wobble = s.lit ? std::sin(wobble_cycles * t + wobble_speed * in.phase) * wobble_swing * in.level : 0.0f;
        // The edge limits hold the line inside the screen on low modules. They stay in order, as
        // std::clamp requires, while the rect is at least 12 high.
        pts.push_back({tx0 + t * (tx1 - tx0), std::clamp(cyb - (mm + wobble) * bh * curve_swing, y0 + curve_edge, y1 - curve_edge)});
    }
    figure::area(s, pts, y1 - curve_pad, fill);
    figure::trace(s, pts, figure::plain_trace);
}

// Capture: two tape reels turning with the gain, and the wave on the tape between them.
namespace capture_look {
constexpr KindControl gain = kind_control(ModuleKind::Capture, "gain");
constexpr KindControl mix = kind_control(ModuleKind::Capture, "mix");
// The reel radius follows the height alone, within these limits, while the places of the reels
// follow the width.
constexpr float reel_of_height = 0.32f, least_reel = 8.0f, most_reel = 21.0f;
constexpr float reel_inset = 0.28f, reel_drop = 2.0f;
constexpr float tape_drop = 0.74f, tape_width = 1.6f, tape_lit = 0.65f, tape_unlit = 0.25f;
constexpr std::size_t reels = 2;
constexpr float glow_reach = 1.35f, glow_gain = 0.3f, glow_base = 0.22f;
constexpr float rim_width = 1.2f, rim_lit = 0.82f, rim_unlit = 0.32f;
constexpr float spoke_lit = 0.84f, spoke_unlit = 0.32f, spoke_width = 1.3f;
constexpr int spokes = 3;
constexpr float reel_offset = 0.6f, turn_gain = 1.4f, turn_base = 1.2f;
constexpr float spoke_inner = 0.28f, spoke_outer = 0.84f, hub = 0.22f;
constexpr float wave_share = 0.45f;  // of the span between the reels
constexpr std::size_t wave_points = 48;
constexpr float wave_lift = 10.0f, wave_speed = 2.5f;
constexpr float wave_level = 3.5f, wave_mix = 4.5f, wave_base = 2.6f;
constexpr float wave_width = 1.3f, wave_lit = 0.85f, wave_unlit = 0.28f;
}  // namespace capture_look

// Paints from back to front: the tape, then for each reel its glow, face, rim, spokes and hub, and
// finally the wave. Gain sets the glow and the turning speed, and the mix and level set the wave's
// height.
void capture_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace capture_look;
    const float x0 = s.rect.min.x, x1 = s.rect.max.x, w = s.rect.width(), h = s.rect.height();
    const Vec2 c = s.rect.center();
    const float g = along_of(m, gain);
    const float wet = held_of(m, mix);
    const float r = std::clamp(reel_of_height * h, least_reel, most_reel);
    const std::array<Vec2, reels> at{{{x0 + reel_inset * w, c.y + reel_drop}, {x1 - reel_inset * w, c.y + reel_drop}}};
    // The tape runs 0.74 of a radius below the reel centres, so its ends lie within the reels. It
    // is drawn before them and the faces cover those ends.
    const float tape_y = c.y + reel_drop + tape_drop * r;
    s.painter.line({at[0].x, tape_y}, {at[1].x, tape_y}, tape_width, linear_multiply(s.primary, s.lit ? tape_lit : tape_unlit));
    for (std::size_t j = 0; j < reels; ++j) {
        const Vec2 rc = at[j];
        if (s.lit) paint_radial_glow(s.painter, j == 0 ? s.primary : s.secondary, rc.x, rc.y, glow_reach * r, glow_gain * g + glow_base);
        s.painter.fill_circle(rc, r, reel_face);
        ring(s.painter, rc, r, rim_width, linear_multiply(s.primary, s.lit ? rim_lit : rim_unlit));
        const Color spoke = linear_multiply(s.secondary, s.lit ? spoke_lit : spoke_unlit);
        for (int i = 0; i < spokes; ++i) {
            // Spokes stand a third of a turn apart, and the second reel is offset by 0.6 radians
            // so the two don't look like copies. Both turn the same way, at 1.2 times the phase
            // with no gain and 2.6 times at full gain.
            const float a = static_cast<float>(i) * two_pi / static_cast<float>(spokes) + reel_offset * static_cast<float>(j) +
                            (turn_gain * g + turn_base) * in.phase;
            const Vec2 d{std::cos(a), std::sin(a)};
            // Spokes start at 0.28 of the radius, just outside the hub's 0.22, and end at 0.84,
            // short of the rim.
            s.painter.line({rc.x + d.x * spoke_inner * r, rc.y + d.y * spoke_inner * r},
                           {rc.x + d.x * spoke_outer * r, rc.y + d.y * spoke_outer * r}, spoke_width, spoke);
        }
        s.painter.fill_circle(rc, hub * r, reel_hub);
    }
    const float ww = wave_share * (at[1].x - at[0].x);
    std::vector<Vec2> wave;
    wave.reserve(wave_points);
    for (std::size_t i = 0; i < wave_points; ++i) {
        const float t = figure::s_of(i, wave_points);
        // One full cycle across the wave's width, centred 10 above the middle of the screen and so
        // clear of the tape line below. The swing is in screen units, not a share of the height:
        // 2.6 at rest and up to 10.6 with level and mix both at 1.
        wave.push_back({c.x - ww / 2.0f + t * ww, c.y - wave_lift + std::sin(two_pi * t + wave_speed * in.phase) *
                                                                        (wave_level * in.level + wave_mix * wet + wave_base)});
    }
    draw_screen_curve(s, std::move(wave), s.secondary, wave_width, s.lit ? wave_lit : wave_unlit);
}

// Equaliser: a spectrum of bars leaning with the bands, the bands' curve, and the high-pass zone.
namespace eq_look {
constexpr ModuleKind kind = ModuleKind::Eq;
constexpr std::size_t band_count = 8;
// The order matters: a band's index is its place from left to right, and the curve, the bars and
// the dots all blend or step between neighbours in this list.
constexpr std::array<KindControl, band_count> bands{
    kind_control(kind, "b80"),  kind_control(kind, "b160"), kind_control(kind, "b320"), kind_control(kind, "b640"),
    kind_control(kind, "b1k2"), kind_control(kind, "b2k5"), kind_control(kind, "b5k"),  kind_control(kind, "b10k")};
constexpr KindControl highpass = kind_control(kind, "hpf");
constexpr float band_steps = band_count - 1;
constexpr std::size_t last_step = band_count - 2;  // the step that ends on the last band
// The first band's range sets the vertical scale for the whole picture, so the eight bands are
// expected to share one range.
constexpr float band_top_db = bands[0].range.max;
constexpr float band_span_db = bands[0].range.max - bands[0].range.min;
constexpr float zone_from_hz = 25.0f;  // a high-pass at or below this draws no zone
constexpr float zone_reach = 0.22f;    // of the width, at the highest high-pass
constexpr std::uint8_t zone_lit = 26, zone_unlit = 10, zone_edge = 130;
constexpr float zone_edge_width = 1.0f;
constexpr std::size_t curve_points = 96;
constexpr float curve_swing = 0.42f, curve_edge = 3.0f;
constexpr figure::TraceLook curve_trace{1.5f, 0.96f, 0.42f};
constexpr int bars = 28;
constexpr float bar_count = bars;
constexpr float bar_stagger = 0.65f, bar_speed = 2.1f, bar_level = 0.5f, bar_base = 0.18f;
constexpr float least_bar = 0.04f, most_bar = 0.9f;
constexpr float bar_gap = 1.5f, least_bar_width = 1.5f;
constexpr kit::CornerRadii bar_corners = kit::CornerRadii::same(1);
constexpr float bar_lit = 0.28f, bar_unlit = 0.09f;
constexpr float caps_from_height = 40.0f, cap_lift = 1.8f, cap_height = 1.6f, cap_strength = 0.8f;
constexpr float centre_width = 0.75f;
constexpr Color centre_line = white_alpha(22);
constexpr float dots_from_height = 42.0f, dot_unlit = 0.45f, dot_radius = 2.0f;
}  // namespace eq_look

// Finds the x where the high-pass zone ends, or nothing when no zone should be drawn. The
// frequency is held to the control's range first, then its linear place in that range is scaled to
// at most 0.22 of the width. The negated test also gives no zone for a value that is not a number.
std::optional<float> figure::equaliser_highpass_edge(Rect r, float hpf_hz) {
    using namespace eq_look;
    const float hpf = std::clamp(hpf_hz, highpass.range.min, highpass.range.max);
    if (!(hpf > zone_from_hz)) return std::nullopt;
    return r.min.x +
           std::clamp((hpf - highpass.range.min) / (highpass.range.max - highpass.range.min), 0.0f, 1.0f) * zone_reach *
               r.width();
}

// Spreads the eight bands evenly over the width and blends neighbouring gains into a smooth line,
// without drawing it.
std::vector<Vec2> figure::equaliser_curve(Rect r, const ModuleState& m) {
    using namespace eq_look;
    const float y0 = r.min.y, y1 = r.max.y, h = r.height();
    const float cy = r.center().y;
    std::vector<Vec2> pts;
    pts.reserve(curve_points);
    for (std::size_t i = 0; i < curve_points; ++i) {
        const float t = s_of(i, curve_points);
        const float p = band_steps * t;
        // The eighth band is the last: at the right end the curve stays on it.
        const auto k = std::min<std::size_t>(static_cast<std::size_t>(std::floor(p)), last_step);
        // How far the point is from band k to the next. At the right end p is 7, k is held at 6
        // and this becomes 1, which yields the eighth band without reading past the array.
        const float d = p - static_cast<float>(k);
        const float bk = value_of(m, bands[k]);
        // d * d * (3 - 2d) goes from 0 to 1 with no slope at either end, so the line passes
        // through each band's exact gain and levels off there with no kink. A quarter of the way
        // along, it has covered about 0.16 of the difference.
        const float g = bk + (value_of(m, bands[k + 1]) - bk) * d * d * (3.0f - 2.0f * d);
        pts.push_back({r.min.x + t * r.width(), std::clamp(cy - g / band_top_db * curve_swing * h, y0 + curve_edge, y1 - curve_edge)});
    }
    return pts;
}

// Layers the picture from back to front: zone, bars, centre line, curve, dots. Bars move with the
// level and lean with the gains, while the curve and the dots show the settings and stand still.
void equaliser_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace eq_look;
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float cy = s.rect.center().y;
    if (const auto xh = figure::equaliser_highpass_edge(s.rect, value_of(m, highpass))) {
        s.painter.fill_rect({{x0, y0}, {*xh, y1}}, soft_corners, kit::with_alpha(zone_red, s.lit ? zone_lit : zone_unlit));
        s.painter.line({*xh, y0}, {*xh, y1}, zone_edge_width, kit::with_alpha(zone_red, zone_edge));
    }
    for (int i = 0; i < bars; ++i) {
        const float fi = static_cast<float>(i);
        // The bar's middle, not its left edge, picks the gain and the colour. It runs from about
        // 0.018 to 0.982 over the 28 bars.
        const float hh = (fi + 0.5f) / bar_count;
        const float pos = band_steps * hh;
        const auto k = std::min<std::size_t>(static_cast<std::size_t>(pos), last_step);
        const float lower = value_of(m, bands[k]);
        // A straight blend between neighbouring bands, unlike the eased one in the curve, so a
        // bar's gain can differ slightly from the line above it.
        const float gain = lower + (value_of(m, bands[k + 1]) - lower) * (pos - static_cast<float>(k));
        const float t = std::sin(bar_stagger * fi + bar_speed * in.phase);
        // The gain scales the moving height: 0 dB leaves it alone, and a boost of half the span
        // makes it 1.5 times as tall. At 0 dB a bar stands at 0.18 in silence and moves between
        // 0.18 and 0.68 at level 1. The floor leaves a stub visible under a deep cut.
        const float v = std::max((gain / band_span_db + 1.0f) * ((0.5f * t + 0.5f) * bar_level * in.level + bar_base), least_bar);
        const float top = y1 - std::min(v, most_bar) * h;
        const float bx = x0 + fi * w / bar_count;
        // Takes a gap out of the bar's slot, but never goes below 1.5 wide. On screens narrower
        // than 84 the gap shrinks instead of the bar.
        const float bw = std::max(w / bar_count - bar_gap, least_bar_width);
        const Color c = studio_lerp_color(s.primary, s.secondary, hh);
        if (s.lit) {
            s.painter.fill_rect({{bx, top}, {bx + bw, y1}}, bar_corners, linear_multiply(c, bar_lit));
            if (h > caps_from_height) {
                // The cap floats 1.8 above the bar and is 1.6 tall, which leaves a thin gap
                // between them.
                const float cap = std::max(y0, top - cap_lift);
                s.painter.fill_rect({{bx, cap}, {bx + bw, cap + cap_height}}, {}, linear_multiply(c, cap_strength));
            }
        } else {
            s.painter.fill_rect({{bx, top}, {bx + bw, y1}}, bar_corners, linear_multiply(c, bar_unlit));
        }
    }
    s.painter.line({x0, cy}, {x1, cy}, centre_width, centre_line);
    const std::vector<Vec2> curve = figure::equaliser_curve(s.rect, m);
    figure::trace(s, curve, curve_trace);
    if (h > dots_from_height) {
        for (std::size_t j = 0; j < band_count; ++j) {
            const float f = static_cast<float>(j) / band_steps;
            // Uses the same scale and limits as the curve, which is what puts the dots on the
            // line. A change to one has to be made in the other.
            const float y = std::clamp(cy - value_of(m, bands[j]) / band_top_db * curve_swing * h, y0 + curve_edge, y1 - curve_edge);
            Color c = studio_lerp_color(s.primary, s.secondary, f);
            if (!s.lit) c = linear_multiply(c, dot_unlit);
            s.painter.fill_circle({x0 + f * w, y}, dot_radius, c);
        }
    }
}

// Cabinet: two speaker cones pumping with the level, and the cabinet's response.
namespace cab_look {
constexpr ModuleKind kind = ModuleKind::Cab;
constexpr KindControl low_cut = kind_control(kind, "low_cut");
constexpr KindControl high_cut = kind_control(kind, "high_cut");
constexpr KindControl thump = kind_control(kind, "resonance");
constexpr KindControl air = kind_control(kind, "air");
constexpr KindControl model = kind_control(kind, "model");
// Used as a boundary: indexes up to this one count as 4x12 cabinets. It depends on the order of
// the model choices, so a 4x12 added behind this one would be treated as another kind.
constexpr float last_four_by_twelve = choice_index(kind, "model", "Recto OS 4×12");  // the 4x12 models come first
constexpr float air_gain = 0.025f, four_by_twelve_air = 0.15f, other_air = 0.08f;
constexpr float cone_of_height = 0.22f, least_cone = 6.0f, most_cone = 16.5f;
constexpr float pump_speed = 7.0f, pump_level = 1.8f, pump_base = 0.6f, pump_share = 0.4f, least_pumped = 4.0f;
constexpr float cone_inset = 0.17f, cone_drop = 0.29f;
constexpr std::size_t cones = 2;
constexpr float glow_reach = 1.38f, glow_level = 0.36f, glow_base = 0.18f;
constexpr float rim_width = 1.2f, rim_lit = 0.8f, rim_unlit = 0.32f;
constexpr float surround = 0.68f, surround_width = 0.75f;
constexpr Color surround_line = white_alpha(26);
constexpr float dust_cap = 0.34f, cap_width = 0.85f, cap_lit = 0.74f, cap_unlit = 0.28f;
constexpr float curve_start = 0.35f, curve_right = 2.0f, curve_pad = 4.0f;
constexpr float low_reach = 0.22f, least_low = 0.02f, low_bend = 2.2f;
constexpr float high_reach = 0.36f, high_base = 0.56f, least_high = 0.05f, high_bend = 1.8f, least_roll = 0.04f;
constexpr float thump_gain = 0.032f, thump_base = 0.14f;
constexpr float body = 0.52f, lowest = 0.04f, highest = 0.94f;
constexpr std::size_t points = 96;
constexpr figure::AreaLook fill{0.26f, 0.08f};
}  // namespace cab_look

// Gives the height of the response's air bump: 0.025 for each dB held in the control's range, plus
// 0.15 for a 4x12 model or 0.08 for the rest.
float figure::cabinet_air_term(float air_db, float cabinet) {
    using namespace cab_look;
    const float held = std::clamp(air_db, air.range.min, air.range.max);
    // The choice arrives as a float and is cut down to a whole index. The finite test comes before
    // the cast because converting infinity or a non-number to int is undefined; those, and
    // anything not above 0, count as the first model.
    const auto index = std::isfinite(cabinet) && cabinet > 0.0f ? static_cast<int>(cabinet) : 0;
    return air_gain * held + (index <= static_cast<int>(last_four_by_twelve) ? four_by_twelve_air : other_air);
}

// Draws the cones on the left from the height and the level, then the response on the right as a
// body with two bumps, multiplied by a roll-off at each end.
void cabinet_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace cab_look;
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float resonance = held_of(m, thump);
    const float r = std::clamp(cone_of_height * h, least_cone, most_cone);
    const float wobble = s.lit ? std::sin(pump_speed * in.phase) * (pump_level * in.level + pump_base) : 0.0f;
    const float cx = x0 + cone_inset * w;
    // Pairs of centre height and radius. The wobble is added to the upper cone and taken from the
    // lower, so one swells as the other shrinks, by about 1 unit at level 1. The minimum keeps a
    // radius from collapsing under a strong swing.
    const std::array<std::pair<float, float>, cones> at{
        {{y0 + cone_drop * h, std::max(r + pump_share * wobble, least_pumped)},
         {y1 - cone_drop * h, std::max(r - pump_share * wobble, least_pumped)}}};
    for (const auto& [cy, ru] : at) {
        if (s.lit) paint_radial_glow(s.painter, s.primary, cx, cy, glow_reach * ru, glow_level * in.level + glow_base);
        s.painter.fill_circle({cx, cy}, ru, cone_face);
        ring(s.painter, {cx, cy}, ru, rim_width, linear_multiply(s.primary, s.lit ? rim_lit : rim_unlit));
        ring(s.painter, {cx, cy}, surround * ru, surround_width, surround_line);
        s.painter.fill_circle({cx, cy}, dust_cap * ru, cone_cap);
        ring(s.painter, {cx, cy}, dust_cap * ru, cap_width, linear_multiply(s.secondary, s.lit ? cap_lit : cap_unlit));
    }
    const float rx0 = x0 + curve_start * w, rx1 = x1 - curve_right;
    const float bh = (y1 - curve_pad) - (y0 + curve_pad);
    // The low cut's slope ends at lf, up to 0.22 of the curve's width. lk is the same length kept
    // above zero for the division, and at lf = 0 the slope is never used.
    const float lf = along_of(m, low_cut) * low_reach, lk = std::max(lf, least_low);
    // The high roll-off starts between 0.56 and 0.92 of the width, and hs is the length left to
    // its right. Dividing by it makes the roll-off end exactly at the right edge wherever it
    // starts.
    const float hf = along_of(m, high_cut) * high_reach + high_base, hs = std::max(1.0f - hf, least_high);
    const float thump_t = thump_gain * resonance + thump_base;
    const float air_t = figure::cabinet_air_term(value_of(m, air), value_of(m, model));
    std::vector<Vec2> pts;
    pts.reserve(points);
    for (std::size_t i = 0; i < points; ++i) {
        const float t = figure::s_of(i, points);
        const float low = t < lf ? std::pow(t / lk, low_bend) : 1.0f;
        // With hf at 0.56 the remaining length is 0.44, so at t = 0.78, halfway, the factor is 1 -
        // 0.5^1.8, about 0.71. It would reach 0 at the right edge, where the floor holds it at
        // 0.04.
        const float high = t > hf ? std::clamp(1.0f - std::pow((t - hf) / hs, high_bend), least_roll, 1.0f) : 1.0f;
        // The cuts multiply the whole sum, so they also pull down the thump and air bumps where
        // they overlap.
        const float v = (gauss(t, 0.62f, 0.16f) * air_t + gauss(t, 0.18f, 0.12f) * thump_t + body) * low * high;
        pts.push_back({rx0 + t * (rx1 - rx0), (y1 - curve_pad) - std::clamp(v, lowest, highest) * bh});
    }
    figure::area(s, pts, y1 - curve_pad, fill);
    figure::trace(s, pts, figure::plain_trace);
}

// Exciter: a fan of rays from a point the tone moves, as long as the amount.
namespace exciter_look {
constexpr KindControl amount = kind_control(ModuleKind::Exciter, "amount");
constexpr KindControl tone = kind_control(ModuleKind::Exciter, "tone");
constexpr float origin_tone = 0.34f, origin_base = 0.22f, origin_lift = 4.0f;
constexpr float reach_amount = 0.52f, reach_base = 0.55f, reach_level = 0.2f;
constexpr float dot_amount = 0.8f, dot_base = 1.5f;
constexpr float glow_lit = 0.14f, glow_unlit = 0.04f;
constexpr int rays = 7;
constexpr float last_ray = rays - 1;
constexpr float fan = 0.68f, fan_start = 0.84f, shimmer = 0.04f, shimmer_speed = 1.4f;
constexpr float side_edge = 2.0f, end_edge = 4.0f;
constexpr float glow_width = 2.8f, ray_width = 1.1f, ray_lit = 0.84f, ray_unlit = 0.34f, spark = 0.75f;
constexpr float origin_dot = 2.6f;
}  // namespace exciter_look

// Fans seven rays out of one point near the bottom. The tone slides that point sideways, the
// amount and the level lengthen the rays, and the phase makes them sway a little.
void exciter_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    using namespace exciter_look;
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float much = held_of(m, amount);
    const float place = held_of(m, tone);
    // The point moves from 0.22 to 0.56 of the width as the tone goes from 0 to 1.
    const Vec2 o{x0 + w * (origin_tone * place + origin_base), y1 - origin_lift};
    const float len = h * (reach_amount * much + reach_base + reach_level * in.level);
    const float dot = dot_amount * much + dot_base;
    const float glow = s.lit ? glow_lit : glow_unlit;
    for (int k = 0; k < rays; ++k) {
        const float f = static_cast<float>(k) / last_ray;
        // The fan spans -0.84 pi to -0.16 pi, about -151 to -29 degrees. Negative angles point up
        // because screen y grows downwards, so the middle ray, at -0.5 pi, stands upright. Adding
        // the ray's number to the shimmer keeps the rays from swaying in step.
        const float a = fan * pi * f - fan_start * pi + shimmer * std::sin(shimmer_speed * in.phase + static_cast<float>(k));
        // A ray can be longer than the screen is high, so its end is held inside the rect. The two
        // axes are limited separately, which means a held ray also tilts a little from its angle.
        const Vec2 end{std::clamp(o.x + std::cos(a) * len, x0 + side_edge, x1 - side_edge),
                       std::clamp(o.y + std::sin(a) * len, y0 + end_edge, y1 - end_edge)};
        const Color c = studio_lerp_color(s.primary, s.secondary, f);
        // A wide, faint line goes under the thin one to give it a soft edge.
        s.painter.line(o, end, glow_width, linear_multiply(c, glow));
        if (s.lit) {
            s.painter.line(o, end, ray_width, linear_multiply(c, ray_lit));
            s.painter.fill_circle(end, dot, linear_multiply(Color::white(), spark));
        } else {
            s.painter.line(o, end, ray_width, linear_multiply(c, ray_unlit));
        }
    }
    // Drawn last so that it covers the spot where the seven rays start.
    s.glow_dot(s.primary, o.x, o.y, origin_dot);
}

}  // namespace tv::ui
