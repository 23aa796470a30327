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

constexpr float pi = std::numbers::pi_v<float>;
constexpr float two_pi = 2.0f * pi;
constexpr Color zone_red = Color::hex(0xF43F5E);
constexpr Color reel_face = Color::hex(0x12141E);
constexpr Color reel_hub = Color::hex(0xD8DCE8);
constexpr Color cone_face = Color::hex(0x10131C);
constexpr Color cone_cap = Color::hex(0x242A38);

void ring(const kit::Painter& p, Vec2 c, float r, float width, Color color) {
    std::array<Vec2, 40> pts;
    for (std::size_t i = 0; i < pts.size(); ++i) {
        const float a = two_pi * static_cast<float>(i) / static_cast<float>(pts.size());
        pts[i] = {c.x + std::cos(a) * r, c.y + std::sin(a) * r};
    }
    p.polyline(pts, true, width, color);
}

std::size_t trace_index(float p, std::size_t last) {
    return std::min<std::size_t>(static_cast<std::size_t>(std::lround(std::max(p, 0.0f) * static_cast<float>(last))), last);
}

}  // namespace

void pitch_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, w = s.rect.width(), h = s.rect.height();
    const Vec2 c = s.rect.center();
    const float st = std::clamp(m.values[0], -12.0f, 12.0f) / 12.0f;
    const float ratio = std::exp2(st);
    const float mix = std::clamp(m.values[2], 0.0f, 1.0f);
    const float amp = (0.14f * in.level + 0.26f) * h;
    std::vector<Vec2> dry;
    dry.reserve(96);
    std::vector<Vec2> wet;
    wet.reserve(96);
    const float f = std::clamp(1.5f * ratio, 0.6f, 4.5f);
    for (std::size_t i = 0; i < 96; ++i) {
        const float t = figure::s_of(i, 96);
        const float a = two_pi * t;
        dry.push_back({x0 + t * w, c.y + std::sin(1.5f * a - 1.5f * in.phase) * amp * 0.62f});
        wet.push_back({x0 + t * w, c.y + std::sin(f * a - 1.8f * in.phase) * amp});
    }
    draw_screen_curve(s, std::move(dry), s.primary, 1.1f, s.lit ? 0.4f : 0.2f);
    figure::trace(s, wet, {1.6f, 0.94f, 0.4f});
    const float mx = c.x + 0.28f * w * st;
    const float my = c.y + 0.16f * h * std::sin(1.8f * in.phase);
    if (s.lit) paint_radial_glow(s.painter, s.secondary, mx, my, 12.0f + 7.0f * mix, 0.4f);
    s.glow_dot(studio_lerp_color(s.primary, s.secondary, mix), mx, my, 2.5f);
}

void boost_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y1 = s.rect.max.y, w = s.rect.width(), h = s.rect.height();
    const float g = std::clamp((std::clamp(m.values[0], -12.0f, 18.0f) + 12.0f) / 30.0f, 0.0f, 1.0f) * 0.56f + 0.22f;
    const float lf = std::clamp((m.values[1] - 30.0f) / 290.0f, 0.0f, 1.0f) * 0.25f;
    const float lk = std::max(lf, 0.02f);
    const float mid = std::clamp((m.values[2] + 6.0f) / 18.0f, 0.0f, 1.0f) - 0.33f;
    std::vector<Vec2> pts;
    pts.reserve(84);
    for (std::size_t i = 0; i < 84; ++i) {
        const float t = figure::s_of(i, 84);
        const float low = t < lf ? std::pow(t / lk, 1.8f) : 1.0f;
        const float bump = gauss(t, 0.52f, 0.22f) * mid * 0.36f;
        const float wobble = s.lit ? std::sin(2.4f * in.phase - 5.0f * t) * 0.04f * (in.level + 0.2f) : 0.0f;
        pts.push_back({x0 + t * w, y1 - std::clamp(low * (bump + g + wobble), 0.06f, 0.92f) * h});
    }
    figure::area(s, pts, y1, {0.28f, 0.09f});
    figure::trace(s, pts, figure::bold_trace);
}

void drive_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const Vec2 c = s.rect.center();
    s.painter.line({x0, c.y}, {x1, c.y}, 0.75f, white_alpha(18));
    s.painter.line({c.x, y0}, {c.x, y1}, 0.75f, white_alpha(18));
    const float k = std::clamp(m.values[0] / 36.0f, 0.0f, 1.0f) * 8.5f + 1.4f;
    const float tone = std::clamp(m.values[1], 0.0f, 1.0f);
    std::vector<Vec2> pts;
    pts.reserve(96);
    for (std::size_t i = 0; i < 96; ++i) {
        const float t = figure::s_of(i, 96);
        const float u = 2.0f * t - 1.0f;
        const float v = u >= 0.0f ? std::tanh(1.15f * k * u) : 0.94f * std::tanh(0.85f * k * u);
        pts.push_back({x0 + t * w, c.y - v * 0.42f * h});
    }
    figure::area(s, pts, c.y, {0.22f, 0.06f});
    figure::trace(s, pts, figure::bold_trace);
    const float p = std::clamp((std::max(in.level, 0.24f) * 0.66f + 0.3f) * std::sin(2.2f * in.phase), -0.96f, 0.96f);
    const Vec2 at = pts[trace_index((p + 1.0f) * 0.5f, 95)];
    s.glow_dot(studio_lerp_color(s.primary, s.secondary, tone), at.x, at.y, 1.2f * in.level + 2.6f);
}

void amp_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float b = s.lit ? std::clamp(0.04f * std::sin(2.5f * in.phase) + 0.42f * in.glow +
                                           std::clamp(m.values[0] / 10.0f, 0.0f, 1.0f) * 0.44f + 0.24f,
                                       0.0f, 1.0f)
                          : 0.0f;
    const float small_w = std::clamp(0.09f * w, 8.5f, 16.0f), small_h = std::clamp(0.68f * h, 16.0f, 50.0f);
    const float power_w = std::clamp(0.118f * w, 10.5f, 20.0f), power_h = std::clamp(0.8f * h, 20.0f, 60.0f);
    s.painter.line({x0 + 3.0f, y1 - 2.0f}, {x0 + 0.52f * w, y1 - 2.0f}, 1.2f, white_alpha(26));
    const float pa = x0 + 0.12f * w, pb = x0 + 0.25f * w, pc = x0 + 0.41f * w;
    studio::paint_glow_lamp(s.painter, s.lit, pa, y1 - 2.0f, small_w, small_h, 0.9f * b);
    studio::paint_glow_lamp(s.painter, s.lit, pb, y1 - 2.0f, small_w, small_h, b);
    studio::paint_glow_lamp(s.painter, s.lit, pc, y1 - 2.0f, power_w, power_h, std::min(1.08f * b, 1.0f));
    if (s.lit && h > 44.0f) {
        for (int i = 0; i < 4; ++i) {
            const float fi = static_cast<float>(i);
            const float u = std::fmod(0.24f * fi + 1.5f * in.cycle, 1.0f);
            const float xf = std::fmod(0.31f * fi + 0.06f, 1.0f);
            const float ex = pa + xf * (pc - pa) + 3.0f * std::sin(two_pi * u + fi);
            const float ey = (y1 - 2.0f - 0.55f * small_h) - 0.5f * h * u;
            s.painter.fill_circle({ex, ey}, 0.6f * b + 1.1f,
                                  linear_multiply(s.secondary, (1.0f - u) * u * 4.0f * (0.45f * b + 0.28f)));
        }
    }
    const float tx0 = x0 + 0.54f * w, tx1 = x1 - 2.0f;
    if (!(tx1 - tx0 > 24.0f)) return;
    const float bh = (y1 - 4.0f) - (y0 + 4.0f);
    const float cyb = (y0 + 4.0f + y1 - 4.0f) * 0.5f;
    const auto n = [](float c) { return std::clamp((c + 12.0f) / 24.0f, 0.0f, 1.0f); };
    const float low = (n(m.values[5]) - 0.5f) * 0.4f + (n(m.values[1]) - 0.5f) * 0.55f;
    const float mid = (n(m.values[2]) - 0.5f) * 0.68f;
    const float high = (n(m.values[4]) - 0.5f) * 0.42f + (n(m.values[3]) - 0.5f) * 0.58f;
    std::vector<Vec2> pts;
    pts.reserve(84);
    for (std::size_t i = 0; i < 84; ++i) {
        const float t = figure::s_of(i, 84);
        const float mm = std::clamp(gauss(t, 0.84f, 0.24f) * high + gauss(t, 0.48f, 0.24f) * mid +
                                        gauss(t, 0.14f, 0.24f) * low,
                                    -0.85f, 0.85f);
        const float wobble = s.lit ? std::sin(8.0f * t + 2.0f * in.phase) * 0.035f * in.level : 0.0f;
        pts.push_back({tx0 + t * (tx1 - tx0), std::clamp(cyb - (mm + wobble) * bh * 0.44f, y0 + 6.0f, y1 - 6.0f)});
    }
    figure::area(s, pts, y1 - 4.0f, {0.24f, 0.07f});
    figure::trace(s, pts, figure::plain_trace);
}

void capture_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, x1 = s.rect.max.x, w = s.rect.width(), h = s.rect.height();
    const Vec2 c = s.rect.center();
    const float g = std::clamp(m.values[0] / 36.0f, 0.0f, 1.0f);
    const float mix = std::clamp(m.values[3], 0.0f, 1.0f);
    const float r = std::clamp(0.32f * h, 8.0f, 21.0f);
    const std::array<Vec2, 2> reels{{{x0 + 0.28f * w, c.y + 2.0f}, {x1 - 0.28f * w, c.y + 2.0f}}};
    const float tape_y = c.y + 2.0f + 0.74f * r;
    s.painter.line({reels[0].x, tape_y}, {reels[1].x, tape_y}, 1.6f, linear_multiply(s.primary, s.lit ? 0.65f : 0.25f));
    for (int j = 0; j < 2; ++j) {
        const Vec2 rc = reels[static_cast<std::size_t>(j)];
        if (s.lit) paint_radial_glow(s.painter, j == 0 ? s.primary : s.secondary, rc.x, rc.y, 1.35f * r, 0.3f * g + 0.22f);
        s.painter.fill_circle(rc, r, reel_face);
        ring(s.painter, rc, r, 1.2f, linear_multiply(s.primary, s.lit ? 0.82f : 0.32f));
        const Color spoke = linear_multiply(s.secondary, s.lit ? 0.84f : 0.32f);
        for (int i = 0; i < 3; ++i) {
            const float a = static_cast<float>(i) * two_pi / 3.0f + 0.6f * static_cast<float>(j) + (1.4f * g + 1.2f) * in.phase;
            const Vec2 d{std::cos(a), std::sin(a)};
            s.painter.line({rc.x + d.x * 0.28f * r, rc.y + d.y * 0.28f * r}, {rc.x + d.x * 0.84f * r, rc.y + d.y * 0.84f * r},
                           1.3f, spoke);
        }
        s.painter.fill_circle(rc, 0.22f * r, reel_hub);
    }
    const float ww = 0.45f * (reels[1].x - reels[0].x);
    std::vector<Vec2> wave;
    wave.reserve(48);
    for (std::size_t i = 0; i < 48; ++i) {
        const float t = figure::s_of(i, 48);
        wave.push_back({c.x - ww / 2.0f + t * ww,
                        c.y - 10.0f + std::sin(two_pi * t + 2.5f * in.phase) * (3.5f * in.level + 4.5f * mix + 2.6f)});
    }
    draw_screen_curve(s, std::move(wave), s.secondary, 1.3f, s.lit ? 0.85f : 0.28f);
}

std::optional<float> figure::equaliser_highpass_edge(Rect r, float hpf_hz) {
    const float hpf = std::clamp(hpf_hz, 24.0f, 220.0f);
    if (!(hpf > 25.0f)) return std::nullopt;
    return r.min.x + std::clamp((hpf - 24.0f) / 196.0f, 0.0f, 1.0f) * 0.22f * r.width();
}

std::vector<Vec2> figure::equaliser_curve(Rect r, const ModuleState& m) {
    const float y0 = r.min.y, y1 = r.max.y, h = r.height();
    const float cy = r.center().y;
    std::vector<Vec2> pts;
    pts.reserve(96);
    for (std::size_t i = 0; i < 96; ++i) {
        const float t = s_of(i, 96);
        const float p = 7.0f * t;
        // The eighth band is the last: at the right end the curve stays on it.
        const auto k = std::min<std::size_t>(static_cast<std::size_t>(std::floor(p)), 6);
        const float d = p - static_cast<float>(k);
        const float bk = m.values[k];
        const float g = bk + (m.values[k + 1] - bk) * d * d * (3.0f - 2.0f * d);
        pts.push_back({r.min.x + t * r.width(), std::clamp(cy - g / 12.0f * 0.42f * h, y0 + 3.0f, y1 - 3.0f)});
    }
    return pts;
}

void equaliser_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float cy = s.rect.center().y;
    if (const auto xh = figure::equaliser_highpass_edge(s.rect, m.values[8])) {
        s.painter.fill_rect({{x0, y0}, {*xh, y1}}, kit::CornerRadii::same(2), kit::with_alpha(zone_red, s.lit ? 26 : 10));
        s.painter.line({*xh, y0}, {*xh, y1}, 1.0f, kit::with_alpha(zone_red, 130));
    }
    for (int i = 0; i < 28; ++i) {
        const float fi = static_cast<float>(i);
        const float hh = (fi + 0.5f) / 28.0f;
        const float pos = 7.0f * hh;
        const auto k = std::min<std::size_t>(static_cast<std::size_t>(pos), 6);
        const float gain = m.values[k] + (m.values[k + 1] - m.values[k]) * (pos - static_cast<float>(k));
        const float t = std::sin(0.65f * fi + 2.1f * in.phase);
        const float v = std::max((gain / 24.0f + 1.0f) * ((0.5f * t + 0.5f) * 0.5f * in.level + 0.18f), 0.04f);
        const float top = y1 - std::min(v, 0.9f) * h;
        const float bx = x0 + fi * w / 28.0f;
        const float bw = std::max(w / 28.0f - 1.5f, 1.5f);
        const Color c = studio_lerp_color(s.primary, s.secondary, hh);
        if (s.lit) {
            s.painter.fill_rect({{bx, top}, {bx + bw, y1}}, kit::CornerRadii::same(1), linear_multiply(c, 0.28f));
            if (h > 40.0f) {
                const float cap = std::max(y0, top - 1.8f);
                s.painter.fill_rect({{bx, cap}, {bx + bw, cap + 1.6f}}, {}, linear_multiply(c, 0.8f));
            }
        } else {
            s.painter.fill_rect({{bx, top}, {bx + bw, y1}}, kit::CornerRadii::same(1), linear_multiply(c, 0.09f));
        }
    }
    s.painter.line({x0, cy}, {x1, cy}, 0.75f, white_alpha(22));
    const std::vector<Vec2> curve = figure::equaliser_curve(s.rect, m);
    figure::trace(s, curve, {1.5f, 0.96f, 0.42f});
    if (h > 42.0f) {
        for (int j = 0; j < 8; ++j) {
            const float f = static_cast<float>(j) / 7.0f;
            const float y = std::clamp(cy - m.values[static_cast<std::size_t>(j)] / 12.0f * 0.42f * h, y0 + 3.0f, y1 - 3.0f);
            Color c = studio_lerp_color(s.primary, s.secondary, f);
            if (!s.lit) c = linear_multiply(c, 0.45f);
            s.painter.fill_circle({x0 + f * w, y}, 2.0f, c);
        }
    }
}

float figure::cabinet_air_term(float air_db, float model) {
    const float air = std::clamp(air_db, -6.0f, 6.0f);
    const auto index = std::isfinite(model) && model > 0.0f ? static_cast<int>(model) : 0;
    return 0.025f * air + (index <= 2 ? 0.15f : 0.08f);
}

void cabinet_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float lc = std::clamp(m.values[0], 40.0f, 220.0f);
    const float hc = std::clamp(m.values[1], 3200.0f, 12000.0f);
    const float thump = std::clamp(m.values[2], -6.0f, 6.0f);
    const float r = std::clamp(0.22f * h, 6.0f, 16.5f);
    const float wobble = s.lit ? std::sin(7.0f * in.phase) * (1.8f * in.level + 0.6f) : 0.0f;
    const float cx = x0 + 0.17f * w;
    const std::array<std::pair<float, float>, 2> cones{
        {{y0 + 0.29f * h, std::max(r + 0.4f * wobble, 4.0f)}, {y1 - 0.29f * h, std::max(r - 0.4f * wobble, 4.0f)}}};
    for (const auto& [cy, ru] : cones) {
        if (s.lit) paint_radial_glow(s.painter, s.primary, cx, cy, 1.38f * ru, 0.36f * in.level + 0.18f);
        s.painter.fill_circle({cx, cy}, ru, cone_face);
        ring(s.painter, {cx, cy}, ru, 1.2f, linear_multiply(s.primary, s.lit ? 0.8f : 0.32f));
        ring(s.painter, {cx, cy}, 0.68f * ru, 0.75f, white_alpha(26));
        s.painter.fill_circle({cx, cy}, 0.34f * ru, cone_cap);
        ring(s.painter, {cx, cy}, 0.34f * ru, 0.85f, linear_multiply(s.secondary, s.lit ? 0.74f : 0.28f));
    }
    const float rx0 = x0 + 0.35f * w, rx1 = x1 - 2.0f;
    const float bh = (y1 - 4.0f) - (y0 + 4.0f);
    const float lf = std::clamp((lc - 40.0f) / 180.0f, 0.0f, 1.0f) * 0.22f, lk = std::max(lf, 0.02f);
    const float hf = std::clamp((hc - 3200.0f) / 8800.0f, 0.0f, 1.0f) * 0.36f + 0.56f, hs = std::max(1.0f - hf, 0.05f);
    const float thump_t = 0.032f * thump + 0.14f;
    const float air_t = figure::cabinet_air_term(m.values[3], m.values[6]);
    std::vector<Vec2> pts;
    pts.reserve(96);
    for (std::size_t i = 0; i < 96; ++i) {
        const float t = figure::s_of(i, 96);
        const float low = t < lf ? std::pow(t / lk, 2.2f) : 1.0f;
        const float high = t > hf ? std::clamp(1.0f - std::pow((t - hf) / hs, 1.8f), 0.04f, 1.0f) : 1.0f;
        const float v = (gauss(t, 0.62f, 0.16f) * air_t + gauss(t, 0.18f, 0.12f) * thump_t + 0.52f) * low * high;
        pts.push_back({rx0 + t * (rx1 - rx0), (y1 - 4.0f) - std::clamp(v, 0.04f, 0.94f) * bh});
    }
    figure::area(s, pts, y1 - 4.0f, {0.26f, 0.08f});
    figure::trace(s, pts, figure::plain_trace);
}

void exciter_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float amount = std::clamp(m.values[0], 0.0f, 1.0f);
    const float tone = std::clamp(m.values[1], 0.0f, 1.0f);
    const Vec2 o{x0 + w * (0.34f * tone + 0.22f), y1 - 4.0f};
    const float len = h * (0.52f * amount + 0.55f + 0.2f * in.level);
    const float dot = 0.8f * amount + 1.5f;
    const float glow = s.lit ? 0.14f : 0.04f;
    for (int k = 0; k < 7; ++k) {
        const float f = static_cast<float>(k) / 6.0f;
        const float a = 0.68f * pi * f - 0.84f * pi + 0.04f * std::sin(1.4f * in.phase + static_cast<float>(k));
        const Vec2 end{std::clamp(o.x + std::cos(a) * len, x0 + 2.0f, x1 - 2.0f),
                       std::clamp(o.y + std::sin(a) * len, y0 + 4.0f, y1 - 4.0f)};
        const Color c = studio_lerp_color(s.primary, s.secondary, f);
        s.painter.line(o, end, 2.8f, linear_multiply(c, glow));
        if (s.lit) {
            s.painter.line(o, end, 1.1f, linear_multiply(c, 0.84f));
            s.painter.fill_circle(end, dot, linear_multiply(Color::white(), 0.75f));
        } else {
            s.painter.line(o, end, 1.1f, linear_multiply(c, 0.34f));
        }
    }
    s.glow_dot(s.primary, o.x, o.y, 2.6f);
}

}  // namespace tv::ui
