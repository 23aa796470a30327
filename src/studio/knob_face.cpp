/*
 * Turns a value fraction into angles along a 270-degree sweep and paints a knob from them. One
 * angle function serves the value arc, the ticks and the pointer, which keeps them lined up. The
 * painting takes its positions from the geometry helper and its arc from the value helper, then
 * works from back to front: caption, ticks, track, value arc, shadow, body, pointer, value text
 * and focus outline. No state is kept; hover, drag and focus arrive as flags in the face.
 */
#include "studio/knob_face.hpp"

#include "kit/controls/interact.hpp"
#include "kit/text/label.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::studio {

using kit::CornerRadii;
using kit::StrokeKind;

namespace {

// Also sizes the point array in paint_arc, so the clamp in arc_segments must use this same limit.
constexpr int max_arc_segments = 42;
// In radians, about 0.4 % of the sweep: it keeps rounding from leaving a tick dark at the arc's
// very end.
constexpr float tick_slack = 0.02f;

float clean(float v) { return std::isfinite(v) ? v : 0.0f; }

Vec2 polar(Vec2 c, float r, float a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

}  // namespace

// A weighted mean of the two ends: 0.5 gives -0.5π, straight up. `t` is not clamped, so a fraction
// outside 0..1 turns past the ends.
float knob_angle(float t) { return t * knob_sweep_end + (1.0f - t) * knob_sweep_start; }

KnobArc knob_value_arc(float value, float origin, bool from_origin) {
    const float v = clean(value);
    if (from_origin) {
        const float o = clean(origin);
        // The value may lie on either side of the origin, so the angles are sorted: value 0.25
        // with origin 0.5 gives -0.875π to -0.5π.
        const float a = knob_angle(o);
        const float b = knob_angle(v);
        // This gap is in radians, unlike the plain arc's threshold below, which is a value
        // fraction.
        return {std::min(a, b), std::max(a, b), std::abs(b - a) > knob_min_origin_gap};
    }
    return {knob_sweep_start, knob_angle(v), v > knob_min_arc_value};
}

bool knob_tick_lit(const KnobArc& arc, int tick) {
    // Without this a knob at 0 would light tick 0, because a hidden arc still carries its start
    // and end.
    if (!arc.shown) return false;
    const float a = knob_angle(static_cast<float>(tick) / 10.0f);
    return a >= arc.start - tick_slack && a <= arc.end + tick_slack;
}

KnobGeometry knob_geometry(const KnobFace& f) {
    KnobGeometry g;
    g.track_radius = f.diameter / 2.0f - 2.0f;
    g.center = {f.rect.center().x, f.rect.min.y + f.caption_band + f.diameter / 2.0f + 2.0f};
    // Diameter 40 gives a track radius of 18 and a body radius of 12.6; below a diameter of about
    // 32.8 the body stays at 9.
    g.body_radius = std::max(g.track_radius - 5.4f, knob_min_body_radius);
    return g;
}

int arc_segments(float radius, float start, float end) {
    const float sweep = std::abs(end - start);
    if (!(sweep >= 0.01f)) return 0;
    // Radius 18 over the full sweep asks for 47 segments and gets 42; over half the sweep it gets
    // 24.
    return std::clamp(static_cast<int>(std::ceil(0.55f * radius * sweep)), 6, max_arc_segments);
}

void paint_arc(const kit::Painter& p, float width, Color color, Vec2 c, float r, float start, float end) {
    const int n = arc_segments(r, start, end);
    if (n == 0 || !(width > 0.0f) || color.a == 0) return;
    std::array<Vec2, max_arc_segments + 1> pts;
    for (int i = 0; i <= n; ++i)
        pts[static_cast<std::size_t>(i)] = polar(c, r, start + (end - start) * static_cast<float>(i) / static_cast<float>(n));
    p.polyline(std::span(pts.data(), static_cast<std::size_t>(n + 1)), false, width, color);
}

void paint_knob(const kit::Painter& p, const kit::KitTheme& t, const KnobFace& f, std::string* full_caption) {
    const Rect r = f.rect;
    if (!f.caption.empty()) {
        const float room = std::max(f.caption_width, 0.0f);
        // A long caption is set smaller before it is cut.
        const kit::FittedText fitted =
            kit::fit_text(f.caption, kit::proportional_font(knob_caption_size), room - 2.0f, knob_caption_min_size);
        const std::string& shown = fitted.text;
        const kit::FontId& font = fitted.font;
        // Left untouched when the caption was not shortened, so a caller that reuses the string
        // has to clear it first.
        if (fitted.shortened && full_caption != nullptr) *full_caption = std::string(f.caption);
        const Vec2 s = kit::measure_text(shown, font);
        const float cx = r.center().x;
        const float cy = r.min.y + f.caption_band / 2.0f - 1.0f;
        const Rect clip{{cx - room / 2.0f, r.min.y}, {cx + room / 2.0f, r.max.y}};
        kit::paint_text(p, {cx - s.x / 2.0f, cy - s.y / 2.0f}, shown, font, f.caption_color, clip);
    }
    const KnobGeometry g = knob_geometry(f);
    const float R = g.track_radius;
    const float ri = g.body_radius;
    const Vec2 c = g.center;
    // Made finite here because the pointer uses it too; the origin gets the same treatment inside
    // knob_value_arc.
    const float value = clean(f.value);
    const KnobArc arc = knob_value_arc(value, f.origin, f.from_origin);

    for (int i = 0; i < knob_ticks; ++i) {
        const bool major = i == 0 || i == 5 || i == 10;
        const float a = knob_angle(static_cast<float>(i) / 10.0f);
        const float r0 = R + (major ? 2.2f : 2.6f);
        const float r1 = R + (major ? 5.0f : 4.1f);
        const Color col = knob_tick_lit(arc, i) ? kit::lerp_color(t.accent_strong, t.accent, 0.35f)
                                                : linear_multiply(t.text_muted, major ? 0.65f : 0.38f);
        p.line(polar(c, r0, a), polar(c, r1, a), major ? 1.3f : 1.0f, col);
    }
    paint_arc(p, 2.2f, kit::lerp_color(t.background, t.border, t.dark ? 0.58f : 0.72f), c, R, knob_sweep_start,
              knob_sweep_end);
    const bool active = f.hovered || f.dragged;
    const Color value_color = active ? kit::lerp_color(t.accent, Color::white(), t.dark ? 0.16f : 0.08f) : t.accent;
    if (arc.shown) {
        paint_arc(p, 4.8f, kit::with_alpha(value_color, t.dark ? 44 : 24), c, R, arc.start, arc.end);
        paint_arc(p, 2.6f, value_color, c, R, arc.start, arc.end);
    }

    if (t.dark) {
        p.fill_circle(c, ri + 1.8f, black_alpha(125));
        // Shifted down by 1.8, this second disc shows below the body as its shadow.
        p.fill_circle({c.x, c.y + 1.8f}, ri + 0.3f, black_alpha(105));
    } else {
        p.fill_circle(c, ri + 1.8f, kit::lerp_color(t.surface, t.border, 0.62f));
        p.fill_circle({c.x, c.y + 1.8f}, ri + 0.3f, black_alpha(34));
    }
    Color body = kit::lerp_color(t.raised, Color::hex(t.dark ? 0x2E3442 : 0xE4E8EE), 0.55f);
    if (active) body = kit::lerp_color(body, t.accent_wash, 0.35f);
    const Rect body_rect{{c.x - ri, c.y - ri}, {c.x + ri, c.y + ri}};
    // A corner radius of half the side turns the square into a disc; the clamp keeps the rounded
    // value within the eight bits of the cast.
    const CornerRadii round = CornerRadii::same(static_cast<std::uint8_t>(std::clamp(std::round(ri), 0.0f, 255.0f)));
    kit::paint_gradient_rect(p, body_rect, round, body, body);
    kit::paint_inner_highlight(p, body_rect, round, white_alpha(t.dark ? 36 : 155));
    const Color ring = f.dragged   ? t.accent
                       : f.hovered ? kit::lerp_color(body, t.accent, 0.45f)
                                   : kit::lerp_color(body, t.border, t.dark ? 0.78f : 0.82f);
    p.stroke_rect(body_rect, round, 1.1f, ring, StrokeKind::Middle);
    if (ri >= knob_cap_ring_min_radius) {
        const float rc = 0.68f * ri;
        const Rect cap{{c.x - rc, c.y - rc}, {c.x + rc, c.y + rc}};
        const auto cap_round = CornerRadii::same(static_cast<std::uint8_t>(std::clamp(std::round(rc), 0.0f, 255.0f)));
        p.stroke_rect(cap, cap_round, 0.85f, t.dark ? white_alpha(16) : kit::lerp_color(body, t.border, 0.55f),
                      StrokeKind::Middle);
    }
    const float a = knob_angle(value);
    const Color pointer = active ? t.accent : Color::hex(t.dark ? 0xECF0F6 : 0x1C222C);
    const Vec2 tip = polar(c, ri - 2.0f, a);
    // The body radius is at least 9, so the tip at ri - 2 lies beyond the pointer's inner end at
    // 0.24 ri.
    p.line(polar(c, 0.24f * ri, a), tip, 2.1f, pointer);
    p.fill_circle(tip, 1.45f, pointer);

    if (!f.value_text.empty()) {
        // The value text may spread over the caption's width where that exceeds the rectangle's.
        const float half = std::max(r.width(), f.caption_width) / 2.0f;
        const kit::FittedText fitted =
            kit::fit_text(f.value_text, kit::monospace_font(knob_value_size), 2.0f * half - 2.0f, knob_caption_min_size);
        const kit::FontId& font = fitted.font;
        const Vec2 s = kit::measure_text(fitted.text, font);
        const Rect clip{{r.center().x - half, r.min.y}, {r.center().x + half, r.max.y}};
        kit::paint_text(p, {c.x - s.x / 2.0f, r.max.y - 7.0f - s.y / 2.0f}, fitted.text, font,
                        f.dragged ? t.accent_strong : t.text, clip);
    }
    if (f.focused) p.stroke_rect(r.expand(-1.0f), CornerRadii::same(6), 1.5f, t.accent, StrokeKind::Inside);
}

}  // namespace tv::studio
