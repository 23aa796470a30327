/*
 * Shows the window's top panel, runs the caller's content in it and then paints a highlight and a
 * bottom hairline over the result. The corner radius follows the window state. A separate helper
 * runs the menu bar in a child region that carries its own look, passed down as a tag.
 */
#include "ui/chrome/title_bar.hpp"

#include "kit/chrome/top_panel.hpp"
#include "kit/chrome/window_chrome.hpp"
#include "kit/context.hpp"
#include "kit/menus/menu.hpp"
#include "kit/menus/menu_bar.hpp"
#include "kit/paint/painter.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/input/input_queries.hpp"

#include <algorithm>

namespace tv::ui {

using kit::Color;

float title_bar_corner_radius(const kit::Context& context, bool rounded) {
    const kit::WindowStates s = kit::window_is_maximized_or_fullscreen(context);
    return rounded && !s.maximized && !s.fullscreen ? title_bar_radius : 0.0f;
}

Color title_bar_highlight(Color fill) {
    const std::uint8_t a = fill.r < 128 ? 14 : 110;
    return {a, a, a, a};
}

std::uint8_t show_title_bar(kit::Ui& ui, const TitleBarPalette& palette, bool rounded,
                            const std::function<std::uint8_t(kit::Ui&, bool maximized)>& content) {
    kit::Context& ctx = ui.context();
    const bool maximized = window_is_maximized(ctx);
    // The same radii shape both the panel's fill and the highlight, so the two corners match.
    const auto r = static_cast<std::uint8_t>(title_bar_corner_radius(ctx, rounded));
    const kit::CornerRadii radii{r, r, 0, 0};
    const kit::PanelFrame frame{palette.fill, title_bar_margin_left, title_bar_margin_right, title_bar_margin_y,
                                title_bar_margin_y, radii};
    // Stays 0 when there is no content function; otherwise the lambda stores the content's result
    // here.
    std::uint8_t flag = 0;
    const kit::TopPanelShown shown = kit::top_panel_show(ui, title_bar_id, title_bar_height, frame, [&](kit::Ui& inner) {
        if (content) flag = content(inner, maximized);
    });
    const kit::Painter p = kit::Painter::current();
    kit::paint_inner_highlight(p, shown.rect, radii, title_bar_highlight(palette.fill));
    const float y = shown.rect.max.y - 0.5f;
    p.line({shown.rect.min.x, y}, {shown.rect.max.x, y}, 1.0f, palette.hairline);
    return flag;
}

kit::MenuBarLook title_bar_menu_look(const kit::KitTheme& theme) {
    kit::MenuBarLook look;
    look.rest_fill = Color::transparent();
    look.hover_fill = theme.subtle_fill;
    look.open_fill = theme.accent_wash;
    look.radius = 5;
    look.padding = {7.0f, 3.0f};
    look.spacing = 1.0f;
    look.height = 26.0f;
    return look;
}

// The look is tagged on a Ui built from the panel, and the headings are drawn through that one.
// The tag's key must be menu_bar_look_tag.
void with_scoped_style(kit::Ui& panel, const std::function<void(kit::Ui&)>& headings) {
    kit::TagMap tags;
    tags.emplace(std::string(kit::menu_bar_look_tag), title_bar_menu_look(kit::current_theme(panel)));
    kit::Ui bar(panel, std::move(tags));
    kit::menu_bar_navigation(bar, headings);
}

}  // namespace tv::ui
