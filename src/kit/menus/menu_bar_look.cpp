/*
 * Finds the look for a menu bar's headings by walking from a region up through its parents, and
 * picks a heading's fill, where open outranks hovered.
 */
#include "kit/menus/menu_bar_look.hpp"

#include "kit/ui.hpp"

namespace tv::kit {

std::optional<MenuBarLook> menu_bar_look(const Ui& ui) {
    for (const Ui* region = &ui; region != nullptr; region = region->parent())
        if (std::optional<MenuBarLook> look = ui_tags_get<MenuBarLook>(*region, menu_bar_look_tag)) return look;
    return std::nullopt;
}

Color menu_bar_heading_fill(const MenuBarLook& look, bool hovered, bool open) {
    if (open) return look.open_fill;
    if (hovered) return look.hover_fill;
    return look.rest_fill;
}

}  // namespace tv::kit
