/*
 * Turns a note, cents and detail into one reading, then paints it as a launcher button.
 * `tuner_reading` feeds everything: its caption is both the painted text and the accessibility
 * label, and its status colours the dot. `show` changes no field, so the caller updates `active`
 * and the reading between frames.
 */
#include "studio/tuner_button.hpp"

#include "kit/access/widget_info.hpp"
#include "kit/animation/transition.hpp"
#include "kit/context.hpp"
#include "kit/controls/button.hpp"
#include "kit/text/label.hpp"
#include "kit/ui.hpp"
#include "studio/hover_hints.hpp"
#include "studio/studio_color.hpp"

#include <algorithm>
#include <cmath>

namespace tv::studio {

using kit::CornerRadii;
using kit::Rect;
using kit::Vec2;

namespace {

constexpr std::string_view separator = " \u00B7 ";

// NaN and infinity are dropped here, so the rounding in `signed_cents` and the tolerance test get
// finite numbers from `tuner_reading`.
std::optional<float> finite_cents(const TunerButton& b) {
    if (b.cents && std::isfinite(*b.cents)) return b.cents;
    return std::nullopt;
}

}  // namespace

std::string signed_cents(float cents) {
    // Under the default rounding mode 2.5 becomes "+2" and -3.5 becomes "-4". The value is whole
    // after this, so `lround` only converts it.
    const float r = std::nearbyint(cents);
    const long whole = std::lround(std::abs(r));
    // A reading that rounds to zero is neither sharp nor flat.
    if (whole == 0) return "0";
    std::string text(std::signbit(r) ? "-" : "+");
    text += std::to_string(whole);
    return text;
}

TunerReading tuner_reading(const TunerButton& b) {
    TunerReading out;
    const std::optional<float> cents = finite_cents(b);
    // Without a note there is no signal, even if cents are given or `in_tune` is 1.
    if (!b.note) {
        out.reading = "--";
        out.status = TunerStatus::NoSignal;
    } else {
        // A detail replaces the cents in the text, but the cents still count for the status below.
        // Label "Tuner", note "A" and 2.4 cents without a detail give the caption "Tuner · A +2¢".
        if (b.detail) out.reading = *b.note + std::string(separator) + *b.detail;
        else if (cents) out.reading = *b.note + " " + signed_cents(*cents) + "\u00A2";
        else out.reading = *b.note;
        // The test uses the unrounded cents: with a tolerance of 5, a reading of 5.4 shows "+5"
        // and is still out of tune. In mode 2 a note without usable cents is out of tune too.
        const bool tuned = b.in_tune == 1 || (b.in_tune == 2 && cents && std::abs(*cents) <= b.tolerance);
        out.status = tuned ? TunerStatus::InTune : TunerStatus::OutOfTune;
    }
    out.caption = b.label + std::string(separator) + out.reading;
    return out;
}

TunerMetrics tuner_metrics(std::uint8_t size, bool comfortable) {
    switch (size) {
        case 1: return {12.0f, 24.0f, 5.0f};
        case 2: return {13.0f, 28.0f, 5.0f};
        case 3: return {13.5f, 34.0f, 6.0f};
        // Size 0 and values above 3 follow the density: comfortable gives the medium metrics,
        // otherwise the small ones.
        default: return comfortable ? TunerMetrics{13.0f, 28.0f, 5.0f} : TunerMetrics{12.0f, 24.0f, 5.0f};
    }
}

kit::Response TunerButton::show(kit::Ui& ui) const {
    kit::Context& ctx = ui.context();
    const kit::KitTheme t = kit::current_theme(ui);
    const TunerMetrics m = tuner_metrics(size, t.comfortable);
    const TunerReading r = tuner_reading(*this);
    const kit::Id id = kit::id_with_index(kit::panel_id(ui), id_source).with("tuner-button");
    const kit::Allocation a = kit::allocate(ui, id, {width, m.height}, kit::Sense::ClickAndFocus);
    kit::button_widget_info(ui, a.response, r.caption, active);
    if (a.visible) {
        // Keyboard focus raises the hover look as well, and a disabled Ui lets it fade out.
        const float hover_t =
            kit::transition_value(kit::Easing::EaseOutCubic, ctx, id.with("tuner-hover"), t.reduce_motion, false,
                                  tuner_hover_seconds, ui.enabled() && (a.response.hovered || a.focused) ? 1.0f : 0.0f)
                .value;
        const kit::Painter p = kit::Painter::current();
        const Rect box = a.rect;
        const CornerRadii radius = CornerRadii::same(static_cast<std::uint8_t>(m.radius));
        Color fill = active ? kit::lerp_color(t.surface, t.accent, t.dark ? 0.22f : 0.14f) : t.background;
        // Hover is mixed over the active or idle fill, up to 65 percent, so an active button keeps
        // some of its accent while hovered.
        fill = kit::lerp_color(fill, t.subtle_fill, hover_t * 0.65f);
        const Color outline = active ? t.accent : linear_multiply(t.border, t.dark ? 0.85f : 0.95f);
        // Everything up to the matching `pop_clip` stays inside the button; an early exit between
        // the two would leave the clip on the painter.
        p.push_clip(box);
        p.fill_rect(box, radius, fill);
        p.stroke_rect(box, radius, 1.0f, outline, kit::StrokeKind::Inside);
        const float cy = box.center().y;
        const Color dot = r.status == TunerStatus::NoSignal ? t.text_muted
                          : r.status == TunerStatus::InTune ? t.success
                                                            : t.warning;
        // The halo goes under the dot and needs a note, the same condition that separates a signal
        // from none.
        if (note) p.fill_circle({box.min.x + 11.0f, cy}, 5.0f, linear_multiply(dot, 0.24f));
        p.fill_circle({box.min.x + 11.0f, cy}, 3.0f, dot);
        float text_x = box.min.x + 19.0f;
        if (icon != kit::no_icon) {
            kit::paint_icon(icon, p, {{box.min.x + 19.0f, cy - 6.0f}, {box.min.x + 31.0f, cy + 6.0f}},
                            active ? t.accent_strong : t.text_muted);
            // The icon is 12 wide and followed by a gap of 4, which moves the text from 19 to 35.
            text_x = box.min.x + 35.0f;
        }
        const kit::FontId font = kit::proportional_font(m.font_size);
        // At the default width of 140 the caption gets 113, or 97 beside an icon; very narrow
        // buttons still ask for 16.
        const std::string shown = kit::elide_text(r.caption, font, std::max(box.max.x - 8.0f - text_x, 16.0f));
        const Vec2 s = kit::measure_text(shown, font);
        kit::paint_text(p, {text_x, cy - s.y / 2.0f}, shown, font, note || active ? t.text : t.text_muted, box);
        // Drawn last so that fill and text cannot cover the focus ring, and inset so that the clip
        // does not cut it.
        if (a.focused) p.stroke_rect(box.expand(-0.75f), radius, 1.5f, t.accent, kit::StrokeKind::Inside);
        p.pop_clip();
    }
    if (a.response.hovered && ui.enabled()) request_cursor(ui, PointerCursor::Hand);
    kit::consume_activation_keys(ui, a.response);
    if (tooltip) hover_text(ui, a.response, *tooltip);
    return a.response;
}

}  // namespace tv::studio
