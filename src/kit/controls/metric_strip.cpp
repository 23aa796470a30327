/*
 * Lays out one line from the right inward: the summary takes its width first, at most half the
 * strip, and the status badge and text share the rest. metric_strip_show takes the space and
 * reports the text for accessibility before it tests visibility, so a clipped strip still does
 * both. Painting leaves behind the wanted and the available text width, which the tooltip compares
 * at the end.
 */
#include "kit/controls/metric_strip.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace tv::kit {

namespace {

struct StatusStyle {
    Color tone;
    Color text;
    KitIcon badge;
};

// A tone without a case gets the muted default with no icon, while metric_strip_show draws the
// plain dot only for Neutral and None. A new tone therefore needs a case here to have an icon in
// its badge.
StatusStyle status_style(const KitTheme& t, Tone status) {
    const bool d = t.dark;
    switch (status) {
        case Tone::Info: return {t.accent_strong, lerp_color(t.text, t.accent_strong, d ? 0.35f : 0.65f), icons::information};
        case Tone::Success: return {t.success, lerp_color(t.text, t.success, d ? 0.32f : 0.62f), icons::check_in_a_circle};
        case Tone::Warning: return {t.warning, lerp_color(t.text, t.warning, d ? 0.38f : 0.68f), icons::warning};
        case Tone::Danger: return {t.danger, lerp_color(t.text, t.danger, d ? 0.36f : 0.72f), icons::error};
        default: return {t.text_muted, lerp_color(t.text, t.text_muted, 0.35f), no_icon};
    }
}

}  // namespace

// A summary that is set wins even when it is empty, and the parts are then ignored. Parts "a", ""
// and "b" give "a · b".
std::string metric_strip_summary_text(const MetricStrip& strip) {
    if (strip.summary) return *strip.summary;
    std::string out;
    for (const std::string& part : strip.parts) {
        if (part.empty()) continue;
        if (!out.empty()) out += " \u00B7 ";
        out += part;
    }
    return out;
}

// Measures again after the cut, so that shortened text still ends at the right edge. The font must
// match the one metric_strip_show sizes the zone with.
void metric_strip_summary(Ui&, Rect zone, std::string_view summary, const KitTheme& theme) {
    const FontId font = monospace_font(11.0f);
    const std::string shown = elide_text(summary, font, zone.width());
    const Vec2 s = measure_text(shown, font);
    paint_text(Painter::current(), {zone.max.x - s.x, zone.center().y - s.y / 2}, shown, font, theme.text_muted, zone);
}

Response metric_strip_show(Ui& ui, const MetricStrip& strip, const KitTheme& theme) {
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    const float w_all = std::max(avail.x, 0.0f);
    const float h = std::min(std::max(avail.y, 0.0f), 29.0f);
    const Id id = id_from_pair(Id::from_hash(strip.id_source), "metric-strip");
    const Allocation a = allocate(ui, id, {w_all, h}, Sense::Hover);
    metric_strip_widget_info(ui.context(), a.response, strip.text);

    const StatusStyle style = status_style(theme, strip.status);
    const bool neutral = strip.status == Tone::Neutral || strip.status == Tone::None;
    const Rect r = a.rect;
    float avail_text = 0.0f;
    float text_w = measure_text(strip.text, 11.5f).x;
    if (a.visible) {
        const std::string summary = metric_strip_summary_text(strip);
        const float summary_w = summary.empty() ? 0.0f : measure_text(summary, monospace_font(11.0f)).x;
        // With 400 in all, a summary of 120 leaves 272 at the left after the gap of 8; one of 260
        // is held to 200 and cut.
        const float w = std::min(w_all * 0.5f, summary_w);
        const float gap = w > 0.0f ? std::min(w_all - w, 8.0f) : 0.0f;
        const float z = r.max.x - w - gap;
        if (w > 0.0f)
            metric_strip_summary(ui, {{r.max.x - w, r.min.y}, {r.max.x, r.max.y}}, summary, theme);

        const Painter p = Painter::current();
        const float cy = r.center().y;
        const float xt = r.min.x + (neutral ? 14.0f : 26.0f);
        const float limit = std::min(r.max.x, z) - (neutral ? 0.0f : 8.0f);
        avail_text = std::max(limit - xt, 0.0f);
        if (neutral) {
            p.fill_circle({r.min.x + 3.5f, cy}, 3.2f, theme.text_muted);
        } else {
            // The 34 is the 26 before the text plus 8 after it, so an uncut text of 100 gives a
            // badge of 134.
            const float bw = std::min(std::max(z - r.min.x, 0.0f), std::min(avail_text, text_w) + 34.0f);
            if (bw > 20.0f) {
                const Rect badge{{r.min.x, cy - 10.5f}, {r.min.x + bw, cy + 10.5f}};
                p.fill_rect(badge, CornerRadii::same(6), scale_channels(style.tone, theme.dark ? 0.14f : 0.11f));
                p.stroke_rect(badge, CornerRadii::same(6), 1.0f, scale_channels(style.tone, theme.dark ? 0.36f : 0.32f),
                              StrokeKind::Inside);
                paint_icon(style.badge, p, {{r.min.x + 6.5f, cy - 6.5f}, {r.min.x + 19.5f, cy + 6.5f}}, style.tone);
            }
        }
        if (avail_text > 4.0f) {
            const std::string shown = elide_text(strip.text, 11.5f, avail_text);
            const Vec2 s = measure_text(shown, 11.5f);
            paint_text(p, {xt, cy - s.y / 2}, shown, 11.5f, style.text, {{xt, r.min.y}, {limit, r.max.y}});
        }
    }
    // Hover is sensed only on a visible strip in an enabled region, so avail_text is set by now.
    // Without a detail, the tooltip appears only when the text was cut.
    if (a.response.hovered) {
        if (strip.detail) {
            const std::string tip = strip.text + "\n" + *strip.detail;
            show_tooltip(ui, tip, TooltipAnchor{a.rect});
        } else if (a.visible && text_w > avail_text + 0.5f) {
            show_tooltip(ui, strip.text, TooltipAnchor{a.rect});
        }
    }
    return a.response;
}

}  // namespace tv::kit
