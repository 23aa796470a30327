#pragma once

#include "kit/ids.hpp"
#include "kit/input.hpp"
#include "kit/menus/menu_bar_look.hpp"
#include "kit/paint/color.hpp"

#include <cstdint>
#include <functional>

namespace tv::kit {
class Context;
class Ui;
struct KitTheme;
}  // namespace tv::kit

namespace tv::ui {

// The window's own title bar (the window has no system decorations).

struct TitleBarPalette {
    kit::Color fill;
    kit::Color hairline;
};

inline constexpr kit::Id title_bar_id = kit::root_id("zenvik-window-titlebar");
inline constexpr float title_bar_height = 44.0f;
inline constexpr float title_bar_margin_left = 14.0f;
inline constexpr float title_bar_margin_right = 12.0f;
inline constexpr float title_bar_margin_y = 9.0f;
inline constexpr float title_bar_radius = 10.0f;

// 10 on the top corners when rounded and the window is neither maximized nor full screen.
float title_bar_corner_radius(const kit::Context& context, bool rounded);
// White, premultiplied: alpha 14 over a dark fill (red below 128), 110 over a light one.
kit::Color title_bar_highlight(kit::Color fill);

// Shows the bar and runs `content` in it with the window's maximized flag; returns the
// flag the content reports. The desktop shell passes rounded, the plug-in editor not.
std::uint8_t show_title_bar(kit::Ui& ui, const TitleBarPalette& palette, bool rounded,
                            const std::function<std::uint8_t(kit::Ui&, bool maximized)>& content);
// The menu bar's look inside the title bar: no outlines, clear at rest, the subtle fill
// while hovered, the accent wash while open, radius 5, padding 7 x 3, spacing 1, height 26.
kit::MenuBarLook title_bar_menu_look(const kit::KitTheme& theme);
// Runs the menu bar (`headings` draws its headings) in a region carrying that look.
void with_scoped_style(kit::Ui& panel, const std::function<void(kit::Ui&)>& headings);

}  // namespace tv::ui
