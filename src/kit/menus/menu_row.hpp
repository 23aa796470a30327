#pragma once

#include "kit/controls/button.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/menus/popup_area.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace tv::kit {

struct Visuals;

// One entry of a kit menu.
struct MenuRow {
    std::string label;
    std::optional<KeyShortcut> shortcut;
    bool kit_row = true;
    bool checked = false;
    bool destructive = false;
    bool warning = false;
    KitIcon icon = no_icon;

    // Lays out, registers, animates and paints the row; activating it closes its menus.
    Response show(Ui& ui) const;
};

MenuRow menu_label(std::string_view text);

// The kit's menu look written into a popup's style.
void style_menu_popup(Visuals& style, const KitTheme& theme);

// What marks a region as menu content.
struct MenuConfig {
    bool close_on_click_outside = true;
};
inline constexpr std::string_view menu_config_tag = "zelko-menu-config";
void store_menu_config(TagMap& tags, MenuConfig config);

// A popup's frame built from a style written by `style_menu_popup`.
PopupFrame menu_popup_frame(const Visuals& style);

// A popup area whose region gets the style from `style` first, framed from that style;
// the body runs inside. The second form shows one line of plain text, no wider than the
// style's tooltip width.
std::optional<Rect> menu_popup_area(Ui& ui, PopupArea area, const std::function<void(Visuals&)>& style,
                                    const std::function<void(Ui&)>& body);
std::optional<Rect> menu_popup_area_b(Ui& ui, PopupArea area, const std::function<void(Visuals&)>& style,
                                      std::string_view text);

}  // namespace tv::kit
