#include "ui/chrome/title_bar.hpp"

#include "app/app_frames.hpp"
#include "kit/chrome/top_panel.hpp"
#include "kit/chrome/window_chrome.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/cards.hpp"
#include "kit/menus/menu.hpp"
#include "kit/menus/menu_bar.hpp"
#include "kit/paint/painter.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/input/input_queries.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>

namespace tv::ui {

namespace {

using kit::Color;
using kit::Rect;
using kit::Vec2;

constexpr Color logo_fill{19, 38, 21, 46};
constexpr Color logo_outline{70, 140, 78, 168};
constexpr float logo_radius = 7.0f;
constexpr float logo_dot_radius = 1.8f;
constexpr float logo_dot_inset = 4.5f;

struct LogoBar {
    float x, top, bottom;
    int colour;  // 0 green, 1 amber, 2 cyan
};
// In 64ths of the box.
constexpr LogoBar logo_bars[] = {
    {15.0f, 28.0f, 40.0f, 0}, {23.5f, 19.0f, 47.0f, 1}, {32.0f, 11.0f, 53.0f, 1},
    {40.5f, 20.0f, 46.0f, 0}, {49.0f, 27.0f, 39.0f, 2},
};

constexpr float status_text_size = 11.5f;
constexpr float status_text_gap = 18.0f;

}  // namespace

float title_bar_corner_radius(const kit::Context& context, bool rounded) {
    const kit::WindowStates s = kit::window_is_maximized_or_fullscreen(context);
    return rounded && !s.maximized && !s.fullscreen ? title_bar_radius : 0.0f;
}

Color title_bar_highlight(Color fill) {
    const std::uint8_t a = fill.r < 128 ? 14 : 110;
    return {a, a, a, a};
}

float about_logo_bar_width(float box) { return std::max(4.2f * box / 64.0f, 1.8f); }

std::uint8_t show_title_bar(kit::Ui& ui, const TitleBarPalette& palette, bool rounded,
                            const std::function<std::uint8_t(kit::Ui&, bool maximized)>& content) {
    kit::Context& ctx = ui.context();
    const bool maximized = window_is_maximized(ctx);
    const auto r = static_cast<std::uint8_t>(title_bar_corner_radius(ctx, rounded));
    const kit::CornerRadii radii{r, r, 0, 0};
    const kit::PanelFrame frame{palette.fill, title_bar_margin_left, title_bar_margin_right, title_bar_margin_y,
                                title_bar_margin_y, radii};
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

void with_scoped_style(kit::Ui& panel, const std::function<void(kit::Ui&)>& headings) {
    kit::TagMap tags;
    tags.emplace(std::string(kit::menu_bar_look_tag), title_bar_menu_look(kit::current_theme(panel)));
    kit::Ui bar(panel, std::move(tags));
    kit::menu_bar_navigation(bar, headings);
}

kit::Response draw_about_logo(kit::Ui& panel) {
    kit::Context& ctx = panel.context();
    const kit::Allocation a =
        kit::allocate(panel, kit::id_with_str(kit::root_id("tessarvolind-about-logo"), "logo", 0), about_logo_size,
                      kit::Sense::ClickAndFocus);
    about_logo_description(ctx, a.response);
    if (a.visible) {
        const kit::KitTheme theme = kit::current_theme(panel);
        const Vec2 c = a.rect.center();
        const float b = about_logo_box;
        const Rect box{{c.x - b / 2.0f, c.y - b / 2.0f}, {c.x + b / 2.0f, c.y + b / 2.0f}};
        const kit::Painter p = kit::Painter::current();
        p.fill_rect(box, kit::CornerRadii::same(logo_radius), logo_fill);
        p.stroke_rect(box, kit::CornerRadii::same(logo_radius), 1.0f, logo_outline, kit::StrokeKind::Inside);
        const Color colours[] = {palette_ensure_contrast(Color::hex(0x6AD476), theme.surface),
                                 palette_ensure_contrast(Color::hex(0xF59E0B), theme.surface),
                                 palette_ensure_contrast(Color::hex(0x22D3EE), theme.surface)};
        const float unit = b / 64.0f;
        const float width = about_logo_bar_width(b);
        for (const LogoBar& bar : logo_bars) {
            const float x = box.min.x + bar.x * unit;
            p.line({x, box.min.y + bar.top * unit}, {x, box.min.y + bar.bottom * unit}, width, colours[bar.colour]);
        }
        p.fill_circle({box.max.x - logo_dot_inset, box.min.y + logo_dot_inset}, logo_dot_radius, colours[1]);
    }
    if (a.response.hovered) kit::request_cursor(kit::CursorIcon::Hand);
    kit::tooltip_on_hover(panel, a, about_logo_tooltip);
    return a.response;
}

void draw_status_bar(kit::Ui& panel, const app::AppView& view) {
    draw_status_bar(panel, view.summary_text, view.activity_text);
}

void draw_status_bar(kit::Ui& panel, std::string_view engine_text, std::string_view status_text) {
    kit::StatusBarOptions options;
    options.panel_id = status_bar_id;
    options.rounded_corners = true;
    kit::status_bar_frame(panel, options, [&](kit::Ui& inner) {
        const kit::KitTheme theme = kit::current_theme(inner);
        const float width = kit::available_width(inner);
        const kit::Allocation row = kit::allocate(inner, status_bar_id.with("texts"), {width, 29.0f}, kit::Sense::Hover);
        const kit::Painter p = kit::Painter::current();
        const float half = std::max((row.rect.width() - status_text_gap) / 2.0f, 0.0f);
        const std::string engine = kit::elide_text(engine_text, status_text_size, half);
        const kit::Vec2 es = kit::measure_text(engine, status_text_size);
        const float cy = row.rect.center().y;
        kit::paint_text(p, {row.rect.min.x, cy - es.y / 2.0f}, engine, status_text_size, theme.text_muted, row.rect);
        const float status_left = row.rect.min.x + es.x + status_text_gap;
        const std::string status =
            kit::elide_text(status_text, status_text_size, std::max(row.rect.max.x - status_left, 0.0f));
        const kit::Vec2 ss = kit::measure_text(status, status_text_size);
        kit::paint_text(p, {row.rect.max.x - ss.x, cy - ss.y / 2.0f}, status, status_text_size, theme.text, row.rect);
    });
}

}  // namespace tv::ui
