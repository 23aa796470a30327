/*
 * Draws a progress bar, and separately the thumb of a slider whose track and value belong to the
 * caller. ProgressBar::show cleans the progress once, eases the painted fill toward it, and lays
 * out the optional header and then the bar as one group. Accessibility and the percentage text use
 * the real progress, so they run ahead of the fill while it moves. The motion state lives in the
 * context under ids derived from bar_id, not in the ProgressBar.
 */
#include "kit/controls/progress.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/animation/cycle.hpp"
#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/i18n/language.hpp"
#include "kit/i18n/number_text.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

constexpr Color white{255, 255, 255, 255};
constexpr Color black{0, 0, 0, 255};

// A tone without a case, Tone::None among them, gets the danger colour.
Color tone_fill(const KitTheme& t, Tone tone) {
    switch (tone) {
        case Tone::Neutral: return t.text_muted;
        case Tone::Info: return t.accent;
        case Tone::Success: return t.success;
        case Tone::Warning: return t.warning;
        default: return t.danger;
    }
}

// Clamped before the cast, because converting a float outside the byte's range is undefined.
CornerRadii radius(float r) { return CornerRadii::same(static_cast<std::uint8_t>(std::clamp(std::round(r), 0.0f, 255.0f))); }

// Infinity counts as 0 too, not as a full bar; 1.7 becomes 1.
float clean_fraction(float p) { return std::isfinite(p) ? std::clamp(p, 0.0f, 1.0f) : 0.0f; }

}  // namespace

std::uint32_t progress_percent(float progress) {
    return static_cast<std::uint32_t>(std::round(clean_fraction(progress) * 100.0f));
}

// The detail wins even while busy or when no percentage was asked for. Language::None falls back
// to English.
std::optional<std::string> ProgressBar::right_text(Language language) const {
    if (detail) return *detail;
    if (!show_percent || busy) return std::nullopt;
    return format_percent(language == Language::None ? Language::English : language, progress_percent(progress));
}

// Bars in the same panel need different id_source values, or they share one fill animation and one
// ImGui item id.
Id ProgressBar::bar_id(const Ui& ui) const { return id_with_index(panel_id(ui), id_source); }

Response ProgressBar::show(Ui& ui) const {
    Context& ctx = ui.context();
    const KitTheme theme = current_theme(ui);
    const Id id = bar_id(ui);
    const float target = clean_fraction(progress);
    const float f = busy ? 0.0f
                         : transition_value(Easing::Linear, ctx, id.with("fill"), theme.reduce_motion, false, 0.14f, target)
                               .value;

    // The group makes header and bar one last item, so last_item_allocation called after show
    // covers both. The returned response is still the bar's alone.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 5.0f));
    const std::optional<std::string> right = right_text(read_active_language(ctx));
    if (right || label) {
        const Allocation header = allocate(ui, id.with("header"), {std::max(available_width(ui), 32.0f), 16.0f}, Sense::Hover);
        if (header.visible) {
            const Painter p = Painter::current();
            const Rect r = header.rect;
            float reserved = 0.0f;
            if (right) {
                const FontId font = monospace_font(11.5f);
                const Vec2 s = measure_text(*right, font);
                paint_text(p, {r.max.x - s.x, r.center().y - s.y / 2}, *right, font, theme.text_muted, r);
                reserved = s.x + 8.0f;
            }
            if (label) {
                const std::string shown = elide_text(*label, 12.0f, std::max(r.width() - reserved, 16.0f));
                const Vec2 s = measure_text(shown, 12.0f);
                paint_text(p, {r.min.x, r.center().y - s.y / 2}, shown, 12.0f, theme.text, r);
            }
        }
    }
    const float w_all = std::max(available_width(ui), 32.0f);
    const float h = height;
    const Allocation bar = allocate(ui, id, {w_all, h}, Sense::Hover);
    progress_bar_widget_info(ctx, bar.response, label ? std::optional<std::string_view>(*label) : std::nullopt, target,
                             busy);
    if (bar.visible) {
        const Painter p = Painter::current();
        const Rect r = bar.rect;
        const CornerRadii rr = radius(h / 2.0f);
        p.fill_rect(r, rr, lerp_color(theme.surface, theme.border, theme.dark ? 0.42f : 0.48f));
        float a = 0.0f;
        float b = std::clamp(f, 0.0f, 1.0f);
        if (busy) {
            const float phase = cycle_value(ctx, id.with("busy"), theme.reduce_motion, ui.enabled(), 1.2f);
            // As phase goes from 0 to 1 the segment, 0.3 of the bar long, slides from just outside
            // the left end to just outside the right. At phase 0.1, s is -0.17 and only 0 to 0.13
            // is painted. Without motion it rests in the middle, from 0.35 to 0.65.
            const float s = ui.enabled() && !theme.reduce_motion ? phase * 1.3f - 0.3f : 0.35f;
            a = std::max(s, 0.0f);
            b = std::min(s + 0.3f, 1.0f);
        }
        float w = std::max(b - a, 0.0f) * w_all;
        if (w > 0.5f) {
            const float x0 = r.min.x + a * w_all;
            // A short fill is widened to the bar's height so its round ends keep their shape: 1%
            // of a 200 wide bar of height 7 paints 7, not 2. The busy segment is left out, since
            // it must shrink at the ends.
            if (!busy) w = std::max(w, std::min(w_all, h));
            const float x1 = x0 + w;
            const Color tone = tone_fill(theme, this->tone);
            const Rect seg{{x0, r.min.y}, {x1, r.max.y}};
            if (h >= 5.0f) p.fill_rect(seg.expand(1.5f), radius(std::round(h / 2.0f) + 1.5f), scale_channels(tone, 0.18f));
            p.fill_rect(seg, rr, tone);
            // The sheen runs only while the eased fill is still away from its target, so a settled
            // bar is still.
            if (!busy && ui.enabled() && !theme.reduce_motion && f >= 0.01f && f < 0.995f &&
                std::abs(f - target) > 0.002f && w > 14.0f) {
                const float q = cycle_value(ctx, id.with("sheen"), false, true, 1.35f);
                const float sw = std::min(std::max(0.34f * w, 16.0f), 72.0f);
                // With w at 100 the sheen is 34 wide and travels from 34 before the fill to its
                // right end; the clip hides what lies outside.
                const float left = x0 - sw + (w + sw) * q;
                p.push_clip(seg);
                p.fill_rect({{left, r.min.y}, {left + sw, r.max.y}}, rr, with_alpha(white, theme.dark ? 64 : 96));
                const float edge = std::max(x0, x1 - 4.0f);
                p.fill_rect({{edge, r.min.y}, {edge + std::min(w, 4.0f), r.max.y}}, rr, with_alpha(white, 90));
                p.pop_clip();
            }
        }
    }
    // Popped before EndGroup so that the space below the whole control is the caller's, not the 5
    // used between header and bar.
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    return bar.response;
}

// The 9 is half the thumb's width. On a track from 0 to 200 a wanted 250 gives 191; one from 100
// to 110 is too narrow and gives 105. That test comes first because std::clamp needs lo <= hi, and
// NaN is caught because clamp would pass it through.
float slider_thumb_x(Rect track, float wanted_x) {
    const float lo = track.min.x + 9.0f;
    const float hi = track.max.x - 9.0f;
    if (!(lo <= hi)) return track.center().x;
    if (std::isnan(wanted_x)) return lo;
    return std::clamp(wanted_x, lo, hi);
}

// Layers are painted from the shadow up, so their order matters: the outline and the value line
// must come after the face. Where dragged and hovered both hold, dragged decides the outline and
// line colours.
void paint_slider_thumb(const Painter& p, const KitTheme& theme, Rect track, const Response& response, bool dragged,
                        float cy, float wanted_x) {
    const float cx = slider_thumb_x(track, wanted_x);
    const bool hovered = response.hovered;
    const Rect thumb{{cx - 9.0f, cy - 8.5f}, {cx + 9.0f, cy + 8.5f}};
    const Color fill = theme.dark ? lerp_color(theme.raised, theme.subtle_fill, hovered || dragged ? 0.85f : 0.55f)
                                  : theme.raised;
    const Color outline = dragged ? theme.accent : hovered ? scale_channels(theme.accent, 0.82f) : lerp_color(fill, theme.border, 0.8f);
    const CornerRadii r3 = CornerRadii::same(3);
    paint_soft_shadow(p, thumb, r3,
                      theme.dark ? Shadow{with_alpha(black, 64), 0, 1, 4, 0} : Shadow{with_alpha(black, 13), 0, 1, 3, 0});
    paint_gradient_rect(p, thumb, r3, fill, fill);
    p.fill_rect({{cx - 3.5f, cy - 7.0f}, {cx + 3.5f, cy + 7.0f}}, CornerRadii::same(2), with_alpha(black, theme.dark ? 52 : 18));
    const Color grip = theme.dark ? with_alpha(white, 26) : with_alpha(black, 28);
    p.line({cx - 5.0f, cy - 5.5f}, {cx - 5.0f, cy + 5.5f}, 1.0f, grip);
    p.line({cx + 5.0f, cy - 5.5f}, {cx + 5.0f, cy + 5.5f}, 1.0f, grip);
    paint_inner_highlight(p, thumb, r3, with_alpha(white, theme.dark ? 28 : 120));
    p.stroke_rect(thumb, r3, 1.0f, outline, StrokeKind::Inside);
    Color value;
    if (dragged) value = theme.accent;
    else if (hovered) value = lerp_color(theme.accent, white, theme.dark ? 0.35f : 0.0f);
    else value = theme.dark ? with_alpha(Color::hex(0xF5F8FC), 235) : theme.text;
    p.line({cx, cy - 6.5f}, {cx, cy + 6.5f}, 1.8f, value);
}

}  // namespace tv::kit
