/*
 * Draws a bordered card around the caller's content, working out its colours from the current
 * theme on each call, so a theme switch leaves nothing stale.
 */
#include "ui/dialogs/panel_card.hpp"

#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/ui.hpp"

#include <algorithm>
#include <cmath>

namespace tv::ui {

namespace {

std::uint8_t mix_channel(std::uint8_t surface, std::uint8_t background) {
    // Surface 40 over background 20 gives 28.8 + 5.6 = 34.4, stored as 34.
    return static_cast<std::uint8_t>(std::clamp(std::round(0.72f * surface + 0.28f * background), 0.0f, 255.0f));
}

}  // namespace

PanelCardColors panel_card_colors(const kit::KitTheme& theme) {
    if (!theme.dark) return {theme.surface, kit::scale_channels(theme.border, 0.92f)};
    const kit::Color s = theme.surface;
    const kit::Color b = theme.background;
    // Alpha is mixed like the colour channels, so a translucent theme colour also affects the
    // card's opacity.
    return {kit::Color{mix_channel(s.r, b.r), mix_channel(s.g, b.g), mix_channel(s.b, b.b), mix_channel(s.a, b.a)},
            kit::scale_channels(theme.border, 0.8f)};
}

void panel_card_frame(kit::Ui& ui, const std::function<void(kit::Ui&)>& content) {
    const PanelCardColors colors = panel_card_colors(kit::current_theme(ui));
    kit::PanelFrame frame{colors.fill,         panel_card_margin_x, panel_card_margin_x, panel_card_margin_y,
                          panel_card_margin_y, kit::CornerRadii::same(static_cast<std::uint8_t>(panel_card_radius))};
    frame.stroke = colors.stroke;
    frame.stroke_width = 1.0f;
    // Keeps the width from going negative when no room is left.
    frame.width = std::max(kit::available_width(ui), 0.0f);
    kit::framed_region_show(ui, frame, content);
}

}  // namespace tv::ui
