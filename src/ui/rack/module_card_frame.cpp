/*
 * Draws a card's panel around contents supplied as a callback. The response is known only once the
 * panel has been drawn, so hover is kept in the context between frames: show_module_card_frame
 * reads the stored flag, eases it, picks the colours, draws the panel with its contents and
 * highlight, and stores the new flag last.
 */
#include "ui/rack/module_card_frame.hpp"

#include "kit/animation/transition.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/paint/painter.hpp"
#include "kit/ui.hpp"
#include "studio/studio_color.hpp"
#include "ui/memory/ui_memory.hpp"

#include <algorithm>

namespace tv::ui {

// Emphasis outranks the active state, which outranks hover, so hovering changes the border only on
// a card that is neither. A hover of 0.5 mixes in 0.22 * 0.5 = 0.11 of the accent. An accent_mix
// of 0.5 is cut to 0.08 in the fill.
CardColours card_frame_colours(const kit::KitTheme& theme, const CardStyle& style, float hover) {
    const kit::Color accent = style.accent.value_or(theme.accent);
    CardColours out;
    out.fill = style.active || style.open ? theme.raised : theme.surface;
    if (style.active && style.accent_mix > 0.001f)
        out.fill = kit::lerp_color(out.fill, accent, std::min(style.accent_mix, card_accent_mix_limit));
    if (style.emphasis) out.border_mix = theme.dark ? card_border_emphasis_dark : card_border_emphasis_light;
    else if (style.active) out.border_mix = theme.dark ? card_border_active_dark : card_border_active_light;
    else out.border_mix = card_border_hover * std::clamp(hover, 0.0f, 1.0f);
    out.border = kit::lerp_color(theme.border, accent, out.border_mix);
    return out;
}

// A radius of 10 needs a width above 24; a radius of 0 uses the inset of 8 and needs more than 20.
// The negated test also turns away a NaN width.
std::optional<kit::Color> card_top_highlight(const kit::KitTheme& theme, const CardStyle& style, float width) {
    const float inset = std::max(static_cast<float>(style.corner_radius), card_highlight_min_inset);
    if (!(width > 2.0f * inset + 4.0f)) return std::nullopt;
    if (!theme.dark) return studio::white_alpha(card_highlight_light_alpha);
    return studio::white_alpha(style.active && style.glint ? card_highlight_glint_alpha : card_highlight_dark_alpha);
}

// Cards in one panel need different id_source values, or they would share hover state.
kit::Id module_card_frame_id(const kit::Ui& ui, const CardStyle& style) {
    return kit::id_with_index(kit::panel_id(ui), style.id_source);
}

kit::Response show_module_card_frame(kit::Ui& ui, const CardStyle& style, const std::function<void(kit::Ui&)>& content) {
    kit::Context& context = ui.context();
    const kit::KitTheme theme = kit::current_theme(ui);
    const kit::Id id = module_card_frame_id(ui, style);
    const bool was_hovered = card_hovered(context, id);
    const float hover = kit::transition_value(kit::Easing::EaseOutCubic, context, id.with("hover"), theme.reduce_motion,
                                              false, card_hover_seconds, was_hovered ? 1.0f : 0.0f)
                            .value;
    const CardColours colours = card_frame_colours(theme, style, hover);
    const kit::CornerRadii radii = kit::CornerRadii::same(style.corner_radius);
    const kit::PanelFrame frame{colours.fill,
                                static_cast<float>(style.inner_margin.left),
                                static_cast<float>(style.inner_margin.right),
                                static_cast<float>(style.inner_margin.top),
                                static_cast<float>(style.inner_margin.bottom),
                                radii};
    const kit::Allocation a = kit::full_width_frame_show(ui, id, frame, colours.border, 1.0f, content);
    if (a.visible) {
        if (const auto highlight = card_top_highlight(theme, style, a.rect.width())) {
            // The same inset as in the width test, so the two must change together. It comes from
            // an 8-bit radius or the minimum of 8, so the cast back loses nothing.
            const float inset = std::max(static_cast<float>(style.corner_radius), card_highlight_min_inset);
            kit::paint_inner_highlight(kit::Painter::current(), a.rect, kit::CornerRadii::same(static_cast<std::uint8_t>(inset)),
                                       *highlight);
        }
    }
    // Stored even when the card is not visible, so an old hover does not linger.
    set_card_hovered(context, id, a.response.hovered);
    return a.response;
}

}  // namespace tv::ui
