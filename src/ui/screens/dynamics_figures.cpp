#include "ui/screens/screen_figures.hpp"

#include "app/panel_values.hpp"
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

constexpr Color gate_red = Color::hex(0xF43F5E);
constexpr Color ceiling_red = Color::hex(0xFB7185);
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// A polyline broken into dashes measured along its length.
void dashed_polyline(const kit::Painter& p, std::span<const Vec2> pts, float dash, float gap, float width, Color c) {
    bool on = true;
    float left = dash;
    for (std::size_t i = 1; i < pts.size(); ++i) {
        Vec2 a = pts[i - 1];
        const Vec2 b = pts[i];
        float seg = std::hypot(b.x - a.x, b.y - a.y);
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

void gate_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float h = y1 - y0;
    if (s.lit && in.gating > 0.03f) {
        const auto alpha = static_cast<std::uint8_t>(std::clamp(52.0f * in.gating, 0.0f, 255.0f));
        s.painter.fill_rect({{x0, y0}, {x1, y0 + in.gating * h}}, kit::CornerRadii::same(2),
                            kit::with_alpha(gate_red, alpha));
    }
    std::vector<Vec2> pts;
    pts.reserve(96);
    for (std::size_t i = 0; i < 96; ++i) {
        const float t = figure::s_of(i, 96);
        const float v = std::pow(std::max(std::sin(2.0f * two_pi * t - 2.2f * in.phase), 0.0f), 2.0f);
        const float a = s.lit ? v * (std::max(in.level, 0.28f) * 0.58f + 0.34f) * (1.0f - 0.72f * in.gating) : v * 0.34f;
        pts.push_back({x0 + t * (x1 - x0), std::clamp(y1 - std::clamp(a, 0.03f, 0.92f) * h, y0 + 2.0f, y1 - 2.0f)});
    }
    figure::area(s, pts, y1, 0.28f, 0.09f);
    figure::trace(s, pts, 1.5f, 0.95f, 0.42f);
    const float threshold = m.values[0];
    const float t = std::clamp((std::min(std::max(threshold, -80.0f), -10.0f) + 80.0f) / 70.0f, 0.08f, 0.92f);
    const float ty = y1 - t * h;
    const Color base = s.lit && in.gating > 0.25f ? ceiling_red : s.primary;
    s.painter.line({x0, ty}, {x1, ty}, 1.1f, linear_multiply(base, s.lit ? 0.85f : 0.38f));
    s.glow_dot(s.primary, x1 - 4.0f, ty, 2.2f);
}

std::vector<Vec2> figure::compressor_trace(Rect r, const ModuleState& m) {
    const float k = std::clamp((std::min(std::max(m.values[0], -45.0f), -4.0f) + 45.0f) / 41.0f, 0.1f, 0.88f);
    const float pw = std::max(r.width() - 14.0f, 40.0f);
    const float slope = 1.0f - 1.0f / std::clamp(m.values[1], 1.2f, 12.0f);
    std::vector<Vec2> pts;
    pts.reserve(84);
    for (std::size_t i = 0; i < 84; ++i) {
        const float t = s_of(i, 84);
        pts.push_back({r.min.x + t * pw, r.max.y - std::clamp(t - std::max(t - k, 0.0f) * slope, 0.0f, 1.0f) * r.height()});
    }
    return pts;
}

void compressor_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float h = y1 - y0;
    const std::vector<Vec2> pts = figure::compressor_trace(s.rect, m);
    const float pw = std::max(s.rect.width() - 14.0f, 40.0f);
    s.painter.line({x0, y1}, {x0 + pw, y0}, 0.75f, white_alpha(20));
    figure::area(s, pts, y1, 0.22f, 0.07f);
    figure::trace(s, pts, 1.6f, 0.95f, 0.42f);
    const auto dot = std::min<std::size_t>(
        static_cast<std::size_t>(std::lround(std::clamp(0.74f * in.level + 0.2f, 0.0f, 0.99f) * 83.0f)), 83);
    s.glow_dot(s.secondary, pts[dot].x, pts[dot].y, 2.6f);
    s.painter.fill_rect({{x1 - 7.0f, y0 + 2.0f}, {x1 - 1.5f, y1 - 2.0f}}, kit::CornerRadii::same(2), white_alpha(14));
    const float bar = in.reduction * (h - 4.0f);
    if (s.lit && bar > 1.0f)
        s.painter.fill_rect({{x1 - 7.0f, y0 + 2.0f}, {x1 - 1.5f, y0 + 2.0f + bar}}, kit::CornerRadii::same(2), s.primary);
}

void limiter_figure(const OledScreen& s, const ModuleState& m, const ScreenInputs& in) {
    const float x0 = s.rect.min.x, y0 = s.rect.min.y, x1 = s.rect.max.x, y1 = s.rect.max.y;
    const float h = y1 - y0;
    const float c = std::clamp((std::clamp(m.values[0], -12.0f, -0.1f) + 12.0f) / 12.0f, 0.15f, 0.94f);
    const float cy = y1 - c * h;
    std::vector<Vec2> pts;
    pts.reserve(96);
    for (std::size_t i = 0; i < 96; ++i) {
        const float t = figure::s_of(i, 96);
        const float v = std::abs(std::sin(two_pi * 2.5f * t - 2.4f * in.phase)) * 0.44f + 0.4f + 0.25f * in.level;
        pts.push_back({x0 + t * (x1 - x0), y1 - std::min(v, c) * h});
    }
    figure::area(s, pts, y1, 0.26f, 0.08f);
    figure::trace(s, pts, 1.5f, 0.95f, 0.42f);
    s.painter.line({x0, cy}, {x1, cy}, 3.0f, linear_multiply(ceiling_red, s.lit ? 0.2f : 0.07f));
    s.painter.line({x0, cy}, {x1, cy}, 1.2f, linear_multiply(ceiling_red, s.lit ? 0.9f : 0.4f));
    if (cy > y0 + 2.0f)
        s.painter.fill_rect({{x0, y0}, {x1, cy}}, kit::CornerRadii::same(2),
                            linear_multiply(ceiling_red, s.lit ? 0.07f : 0.02f));
}

std::array<double, 50> figure::dynamic_eq_frequencies(float band_hz, std::uint32_t sample_rate) {
    const double fs = std::clamp(static_cast<double>(sample_rate), 8000.0, 384000.0);
    const double fmax = std::min(0.49 * fs, 24000.0);
    const double span = std::log(fmax) - std::log(20.0);
    std::array<double, 50> f{};
    for (std::size_t i = 0; i < 49; ++i) f[i] = std::exp(static_cast<double>(i) / 48.0 * span + std::log(20.0));
    const double band = std::isfinite(band_hz) ? static_cast<double>(band_hz) : 20.0;
    f[49] = std::min(std::clamp(band, 20.0, 0.45 * fs), fmax);
    std::sort(f.begin(), f.end());
    return f;
}

void dynamic_eq_figure(const OledScreen& s, const ModuleState& m, float band_hz, std::uint32_t sample_rate) {
    const float px0 = s.rect.min.x + 3.0f, px1 = s.rect.max.x - 3.0f;
    const float py0 = s.rect.min.y + 3.0f, py1 = s.rect.max.y - 3.0f;
    const float pw = px1 - px0, bh = py1 - py0;
    if (!(pw >= 2.0f) || !(bh >= 2.0f)) return;
    const float cy = (py0 + py1) * 0.5f;
    const double fs = std::clamp(static_cast<double>(sample_rate), 8000.0, 384000.0);
    const double fmax = std::min(0.49 * fs, 24000.0);
    const double axis = std::log(fmax) - std::log(20.0);
    const std::array<double, 50> freqs = figure::dynamic_eq_frequencies(band_hz, sample_rate);
    const auto rate = static_cast<float>(fs);
    const double band = std::min(std::clamp(static_cast<double>(std::isfinite(band_hz) ? band_hz : 20.0f), 20.0, 0.45 * fs), fmax);
    const auto at_band = fx::dynamic_eq_response_levels(m.values, rate, band);
    const float peak = std::max(std::abs(at_band[0]), std::abs(at_band[1]));
    const float span = std::isfinite(peak) ? std::max(std::ceil(peak / 12.0f), 1.0f) * 12.0f : 12.0f;

    std::vector<Vec2> still;
    std::vector<Vec2> most;
    still.reserve(freqs.size());
    most.reserve(freqs.size());
    for (double f : freqs) {
        const auto lv = fx::dynamic_eq_response_levels(m.values, rate, f);
        const float x = px0 + static_cast<float>((std::log(f) - std::log(20.0)) / axis) * pw;
        still.push_back({x, cy - lv[0] / span * bh / 2.0f});
        most.push_back({x, cy - lv[1] / span * bh / 2.0f});
    }
    s.painter.line({px0, cy}, {px1, cy}, 1.0f, gamma_multiply(s.primary, 0.23f));
    const Color band_fill = gamma_multiply(s.primary, s.lit ? 0.25f : 0.1f);
    std::vector<kit::MeshVertex> vertices;
    std::vector<std::uint32_t> indices;
    vertices.reserve(2 * freqs.size());
    indices.reserve(6 * (freqs.size() - 1));
    for (std::size_t i = 0; i < freqs.size(); ++i) {
        vertices.push_back({still[i], band_fill});
        vertices.push_back({most[i], band_fill});
        if (i == 0) continue;
        const auto b = static_cast<std::uint32_t>(2 * i);
        indices.insert(indices.end(), {b - 2, b - 1, b, b - 1, b + 1, b});
    }
    s.painter.mesh(vertices, indices);
    s.painter.polyline(still, false, 1.15f, gamma_multiply(s.primary, 0.72f));
    s.glow_polyline(most, s.primary, s.primary, 1.6f, s.lit ? 0.9f : 0.48f);
}

float figure::expander_span_db(float range_db) {
    if (!std::isfinite(range_db)) return 12.0f;
    return std::max(std::ceil(range_db / 12.0f), 1.0f) * 12.0f;
}

void expander_figure(const OledScreen& s, const ModuleState& m, float range_db) {
    float px0 = s.rect.min.x + 3.0f, px1 = s.rect.max.x - 3.0f;
    float py0 = s.rect.min.y + 3.0f, py1 = s.rect.max.y - 3.0f;
    if (!(px1 - px0 >= 6.0f) || !(py1 - py0 >= 6.0f)) return;
    const bool labelled = px1 - px0 >= 120.0f && py1 - py0 >= 42.0f;
    if (labelled) {
        py0 += 2.0f;
        px0 += 14.0f;
        py1 -= 12.0f;
    }
    const float span = figure::expander_span_db(range_db);
    const Color grid = gamma_multiply(s.primary, 0.34f);
    for (float y : {py0, (py0 + py1) * 0.5f, py1}) s.painter.line({px0, y}, {px1, y}, 1.0f, grid);

    std::vector<Vec2> open;
    std::vector<Vec2> close;
    open.reserve(65);
    close.reserve(65);
    bool differ = false;
    for (std::uint32_t i = 0; i < 65; ++i) {
        const app::CurvePoints c = app::screen_curve_points(m.values, px0, px1, py0, py1, span, i);
        open.push_back({c.open.x, c.open.y});
        close.push_back({c.close.x, c.close.y});
        differ = differ || c.open.y != c.close.y;
    }
    s.glow_polyline(open, s.primary, s.primary, 1.7f, s.lit ? 0.92f : 0.48f);
    if (differ) dashed_polyline(s.painter, close, 4.0f, 3.0f, 1.35f, gamma_multiply(s.primary, s.lit ? 0.92f : 0.48f));
    if (!labelled) return;
    const kit::FontId font = kit::monospace_font(8.0f);
    const Color ink = gamma_multiply(s.primary, 0.8f);
    const Rect clip = s.rect.expand(2.0f);
    const auto text = [&](std::string_view t, float x, float y, bool right, bool bottom) {
        const Vec2 size = kit::measure_text(t, font);
        kit::paint_text(s.painter, {right ? x - size.x : x, bottom ? y - size.y : y}, t, font, ink, clip);
    };
    text("\u221296", px0, py1 + 2.0f, false, false);
    text("0", px1, py1 + 2.0f, true, false);
    text("0", px0 - 3.0f, py0, true, false);
    text(std::to_string(static_cast<int>(span)), px0 - 3.0f, py1, true, true);
}

}  // namespace tv::ui
