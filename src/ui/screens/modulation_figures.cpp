#include "ui/screens/screen_figures.hpp"

#include "engine/module_catalogue.hpp"
#include "fx/core/node_support.hpp"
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

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

void chorus_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, w = s.rect.width(), h = s.rect.height();
    const float cy = s.rect.center().y;
    const float speed = std::clamp(m.values[0], 0.1f, 6.0f) * 0.35f + 0.8f;
    const float amp = h * (0.24f * std::clamp(m.values[1], 0.0f, 1.0f) + 0.14f + 0.08f * in.level);
    const float intensity = s.lit ? 0.88f : 0.36f;
    for (int v = 0; v < 3; ++v) {
        const float offset = static_cast<float>(v) * two_pi / 3.0f;
        std::vector<Vec2> pts;
        pts.reserve(96);
        for (std::size_t i = 0; i < 96; ++i) {
            const float t = figure::s_of(i, 96);
            pts.push_back({x0 + t * w, cy + std::sin(two_pi * 1.6f * t - speed * in.phase + offset) * amp});
        }
        draw_screen_curve(s, std::move(pts), studio_lerp_color(s.primary, s.secondary, 0.5f * static_cast<float>(v)),
                          v == 1 ? 1.6f : 1.1f, intensity);
    }
}

void classic_phaser_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y1 = s.rect.max.y, w = s.rect.width(), h = s.rect.height();
    const float sweep = 0.5f + 0.5f * std::sin(in.phase * (std::clamp(m.values[0], 0.05f, 6.0f) * 0.35f + 0.7f));
    const float d = std::clamp(m.values[1], 0.0f, 1.0f) * 0.65f;
    const float fb = std::clamp(m.values[2], 0.0f, 0.9f) * 0.25f;
    const float k1 = 0.2f + 0.35f * sweep, k2 = 0.5f + 0.35f * sweep, p = 0.35f + 0.35f * sweep;
    std::vector<Vec2> pts;
    pts.reserve(96);
    for (std::size_t i = 0; i < 96; ++i) {
        const float t = figure::s_of(i, 96);
        const float v = 0.62f * (1.0f - d * gauss(t, k1, 0.07f)) * (1.0f - d * gauss(t, k2, 0.07f)) * (1.0f + fb * gauss(t, p, 0.09f));
        pts.push_back({x0 + t * w, y1 - std::clamp(v, 0.08f, 0.92f) * h});
    }
    figure::area(s, pts, y1, {0.22f, 0.07f});
    figure::trace(s, pts, figure::plain_trace);
    const float ny = y1 - std::clamp((1.0f - d) * 0.62f, 0.1f, 0.85f) * h;
    s.glow_dot(s.secondary, x0 + k1 * w, ny, 2.2f);
    s.glow_dot(s.secondary, x0 + k2 * w, ny, 2.2f);
}

void studio_phaser_figure(const OledScreen& s, float center_hz, float depth, float offset, std::uint32_t sample_rate) {
    const auto rate = static_cast<float>(sample_rate);
    const auto range = fx::phaser_sweep_range(rate, center_hz, depth, offset);
    if (!range) return;
    const auto band = [](const std::array<double, 3>& f) {
        return studio::FrequencyRange{static_cast<float>(f[0]), static_cast<float>(f[1]), static_cast<float>(f[2])};
    };
    s.log_curve(band((*range)[0]), band((*range)[1]), rate);
}

void tremolo_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, w = s.rect.width(), h = s.rect.height();
    const float cy = s.rect.center().y;
    const float rate = std::clamp(m.values[0], 0.5f, 14.0f);
    const float depth = std::clamp(m.values[1], 0.0f, 1.0f);
    const float lamp = 0.5f + 0.5f * std::sin(in.phase * (0.25f * rate + 0.9f));
    const Vec2 at{x0 + 0.15f * w, cy};
    if (s.lit) studio::paint_radial_glow(s.painter, s.secondary, at.x, at.y, 16.0f + 7.0f * lamp, (0.38f * depth + 0.32f) * lamp + 0.24f);
    s.glow_dot(studio_lerp_color(s.primary, s.secondary, lamp), at.x, at.y, 3.2f + 1.2f * lamp);
    std::vector<Vec2> pts;
    pts.reserve(112);
    for (std::size_t i = 0; i < 112; ++i) {
        const float t = figure::s_of(i, 112);
        const float a = two_pi * t;
        const float e = std::sin(a * (0.22f * rate + 1.2f) - 2.0f * in.phase);
        pts.push_back({x0 + w * (0.27f + 0.71f * t), cy + std::sin(8.0f * a) * (1.0f - depth * (0.5f - 0.5f * e)) * 0.36f * h});
    }
    figure::trace(s, pts, {1.4f, 0.94f, 0.4f});
}

void harmonic_tremolo_figure(const OledScreen& s, const ModuleState& m) {
    const engine::ModuleKindInfo& info = engine::module_kind_info(engine::ModuleKind::HarmonicTremolo);
    const auto read = [&](std::string_view key) {
        const auto v = m.get_param(info, key);
        if (!v) fx::invariant_failed("harmonic tremolo control");
        return *v;
    };
    const float low_depth = read("low_depth"), high_depth = read("high_depth"), band_phase = read("phase");
    const float stereo_phase = read("stereo_phase"), symmetry = read("symmetry"), shape = read("shape");
    const float x0 = s.rect.min.x + 4.0f, x1 = s.rect.max.x - 4.0f;
    const float y0 = s.rect.min.y + 5.0f, y1 = s.rect.max.y - 5.0f;
    if (!(x1 > x0) || !(y1 > y0)) return;
    const float w = x1 - x0, h = y1 - y0;
    const float cy = (y0 + y1) * 0.5f;
    const float v = s.lit ? 1.0f : 0.4f;
    struct Band {
        float depth;
        float offset;
        Color color;
    };
    const std::array<Band, 2> bands{{{low_depth, 0.0f, s.primary}, {high_depth, band_phase / 360.0f, s.secondary}}};
    std::vector<Vec2> pts;
    pts.reserve(97);
    const auto curve = [&](float offset, float depth, float width, Color color) {
        pts.clear();
        for (int i = 0; i <= 96; ++i) {
            const float t = static_cast<float>(i) / 96.0f;
            const auto g = static_cast<float>(fx::lfo_gain_at_phase(offset + t, depth, symmetry, shape));
            pts.push_back({x0 + t * w, y1 - g * h});
        }
        s.painter.polyline(pts, false, width, color);
    };
    for (const Band& b : bands) {
        if (stereo_phase != 0.0f && w >= 60.0f)
            curve(b.offset + stereo_phase / 360.0f, b.depth, 1.0f, gamma_multiply(b.color, 0.46f * v));
        curve(b.offset, b.depth, 1.6f, gamma_multiply(b.color, v));
    }
    s.painter.fill_rect({{x0, cy}, {x1, cy + 1.0f}}, {}, gamma_multiply(s.secondary, 0.17f * v));
}

}  // namespace tv::ui
