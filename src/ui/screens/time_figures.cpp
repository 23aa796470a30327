#include "ui/screens/screen_figures.hpp"

#include "engine/module_catalogue.hpp"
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

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr Color frozen_blue = Color::hex(0x38BDF8);
constexpr std::uint8_t ping_pong = 2;

float frac(float x) { return x - std::floor(x); }

}  // namespace

void delay_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float w = x1 - x0, h = y1 - y0;
    const float cy = s.rect.center().y;
    const float time = std::clamp(m.values[0], 20.0f, 1800.0f);
    const float fb = std::clamp(m.values[1], 0.0f, 0.92f);
    const float mix = 0.65f * std::clamp(m.values[3], 0.0f, 1.0f) + 0.35f;
    const float mode = std::isfinite(m.values[5]) ? std::round(m.values[5]) : 0.0f;
    const float upper = y0 + 0.34f * h, lower = y1 - 0.3f * h;
    s.painter.line({x0, upper}, {x1, upper}, 0.75f, white_alpha(16));
    s.painter.line({x0, lower}, {x1, lower}, 0.75f, white_alpha(16));
    const float sp = std::clamp(time / 1200.0f * 0.08f + 0.1f, 0.09f, 0.14f);
    const float scroll = frac(2.4f * in.cycle) * sp;
    for (int i = 0; i < 7; ++i) {
        const float fi = static_cast<float>(i);
        const float a = std::pow(fb, fi) * mix;
        const float x = x0 + std::min(sp * fi + 0.08f + scroll, 0.95f) * w;
        const float yc = mode == ping_pong ? (i % 2 == 1 ? lower : upper) : cy;
        const Color c = studio_lerp_color(s.primary, s.secondary, fi / 6.0f);
        s.painter.line({x, yc - a * 0.18f * h}, {x, yc + a * 0.18f * h}, 2.0f, linear_multiply(c, s.lit ? 0.82f : 0.32f));
        if (s.lit && a > 0.12f) s.glow_dot(c, x, yc, 2.0f * a + 1.4f);
    }
}

void reverb_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float w = s.rect.width(), h = s.rect.height();
    const Vec2 c = s.rect.center();
    const float size = std::clamp(m.values[0], 0.1f, 1.0f);
    const float mix = std::clamp(m.values[4], 0.0f, 1.0f);
    const bool frozen = m.values[5] >= 0.5f;
    const float r0 = 0.46f * std::min(w / 2.0f, h);
    const Color base = frozen ? frozen_blue : s.primary;
    if (s.lit) studio::paint_radial_glow(s.painter, base, c.x, c.y, (0.38f * size + 1.0f) * r0, 0.3f * mix + 0.26f);
    for (int t = 0; t < 4; ++t) {
        const float ft = static_cast<float>(t);
        const float u = frac(0.25f * ft + (frozen ? 0.42f : in.cycle));
        const float ry = ((0.45f * size + 0.75f) * u + 0.28f) * r0;
        const float rx = 1.48f * ry;
        const float alpha = frozen ? 0.62f - 0.1f * ft : (1.0f - u) * (0.44f * mix + 0.42f);
        std::vector<Vec2> pts;
        pts.reserve(65);
        for (int j = 0; j < 65; ++j) {
            const float a = static_cast<float>(j) / 64.0f * two_pi;
            pts.push_back({c.x + std::cos(a) * rx, c.y + std::sin(a) * ry});
        }
        draw_screen_curve(s, std::move(pts), studio_lerp_color(base, s.secondary, u), 1.15f,
                          s.lit ? std::max(alpha, 0.1f) : 0.16f);
    }
    if (!s.lit) return;
    const float rho = frozen ? 0.0f : 0.55f * in.phase;
    const Color dust = linear_multiply(Color::white(), 0.7f);
    for (int i = 0; i < 7; ++i) {
        const float fi = static_cast<float>(i);
        s.painter.fill_circle({c.x + std::cos(2.001f * fi + rho) * 0.36f * w, c.y + std::sin(2.697f * fi - 0.7f * rho) * 0.32f * h},
                              frozen ? 1.7f : 1.2f, dust);
    }
}

void pattern_delay_figure(const OledScreen& s, const ModuleState& m) {
    const engine::ModuleKindInfo& info = engine::module_kind_info(engine::ModuleKind::PatternDelay);
    const float x0 = s.rect.min.x, x1 = s.rect.max.x, w = s.rect.width(), h = s.rect.height();
    const float cy = s.rect.center().y;
    const float source_value = m.get_param(info, "source").value_or(0.0f);
    const std::size_t source =
        std::isfinite(source_value) && source_value > 0.0f ? static_cast<std::size_t>(source_value) : 0;
    const float span = figure::pattern_time_span(m, source);
    const bool big = h > 42.0f && w > 100.0f;
    const float xs = big ? x0 + 16.0f : x0 + 4.0f, xe = x1 - 7.0f;
    const float hh = 0.29f * h;
    const Color ink = s.lit ? s.primary : gamma_multiply(s.primary, 0.46f);
    s.painter.line({xs, cy}, {xe, cy}, 0.8f, gamma_multiply(ink, 0.52f));
    const std::optional<float> feedback = m.get_param(info, "feedback");
    const kit::FontId font = kit::monospace_font(9.0f);
    for (std::size_t i = 0; i < 8; ++i) {
        const float time = m.values[14 + 3 * i];
        const float level = m.values[15 + 3 * i];
        const float pan = m.values[16 + 3 * i];
        if (!(time <= span)) continue;
        const float x = xs + time * (xe - xs) / span;
        s.painter.line({x, cy - (1.0f - std::max(pan, 0.0f)) * hh * level}, {x, cy + (1.0f + std::min(pan, 0.0f)) * hh * level},
                       1.4f, ink);
        s.painter.fill_circle({x, cy}, 2.0f, gamma_multiply(ink, level > 0.001f ? 1.0f : 0.3f));
        if (feedback && *feedback > 0.0f && i == source) {
            std::array<Vec2, 32> ring;
            for (std::size_t j = 0; j < ring.size(); ++j) {
                const float a = two_pi * static_cast<float>(j) / static_cast<float>(ring.size());
                ring[j] = {x + std::cos(a) * 4.3f, cy + std::sin(a) * 4.3f};
            }
            s.painter.polyline(ring, true, 0.9f, s.secondary);
        }
        if (big && level > 0.001f) {
            const char letter[2] = {static_cast<char>('A' + i), '\0'};
            const std::string_view text(letter, 1);
            const Vec2 size = kit::measure_text(text, font);
            kit::paint_text(s.painter, {x - size.x / 2.0f, cy - hh - 6.0f - size.y / 2.0f}, text, font, ink, s.rect.expand(2.0f));
        }
    }
}

}  // namespace tv::ui
