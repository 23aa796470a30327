/*
 * Draws a small clickable mark, five vertical bars and a dot in a rounded box, and hands its
 * response back to the caller, which acts on the click. The space is allocated first, and painting
 * happens only when that space is visible. The description, the hand cursor and the tooltip are
 * handled outside that check.
 */
#include "ui/chrome/about_logo.hpp"

#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/paint/painter.hpp"
#include "kit/pointer/cursor.hpp"
#include "kit/pointer/tooltip.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/theme/palette.hpp"

#include <algorithm>
#include <cstdint>

namespace tv::ui {

namespace {

using kit::Color;
using kit::Rect;
using kit::Vec2;

constexpr Color logo_fill{19, 38, 21, 46};
constexpr Color logo_outline{70, 140, 78, 168};
constexpr std::uint8_t logo_radius = 7;
constexpr float logo_dot_radius = 1.8f;
constexpr float logo_dot_inset = 4.5f;
constexpr kit::Id about_logo_id = kit::root_id("tessarvolind-about-logo");

// Coordinates scale by box / 64: in the 26-point box one unit is 0.40625, so the middle bar at x
// 32 stands 13 points from the left edge.
struct LogoBar {
    float x, top, bottom;
    // Indexes the colours array in draw_about_logo, so a new value needs an entry there.
    int colour;  // 0 green, 1 amber, 2 cyan
};
// In 64ths of the box.
constexpr LogoBar logo_bars[] = {
    {15.0f, 28.0f, 40.0f, 0}, {23.5f, 19.0f, 47.0f, 1}, {32.0f, 11.0f, 53.0f, 1},
    {40.5f, 20.0f, 46.0f, 0}, {49.0f, 27.0f, 39.0f, 2},
};

}  // namespace

// The floor of 1.8 keeps bars from thinning out in small boxes: a box of 26 gives 4.2 * 26 / 64 =
// 1.71, raised to 1.8.
float about_logo_bar_width(float box) { return std::max(4.2f * box / 64.0f, 1.8f); }

kit::Response draw_about_logo(kit::Ui& panel) {
    kit::Context& ctx = panel.context();
    const kit::Allocation a =
        kit::allocate(panel, about_logo_id, about_logo_size,
                      kit::Sense::ClickAndFocus);
    about_logo_description(ctx, a.response);
    if (a.visible) {
        const kit::KitTheme theme = kit::current_theme(panel);
        const Vec2 c = a.rect.center();
        const float b = about_logo_box;
        // The box is centred in the 30 x 26 allocation, which leaves 2 points free at the left and
        // right.
        const Rect box{{c.x - b / 2.0f, c.y - b / 2.0f}, {c.x + b / 2.0f, c.y + b / 2.0f}};
        const kit::Painter p = kit::Painter::current();
        p.fill_rect(box, kit::CornerRadii::same(logo_radius), logo_fill);
        p.stroke_rect(box, kit::CornerRadii::same(logo_radius), 1.0f, logo_outline, kit::StrokeKind::Inside);
        // The order must match LogoBar::colour.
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

}  // namespace tv::ui
