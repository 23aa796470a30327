#pragma once

// A row of menu headings that behaves as one control: Left and Right between headings,
// an open menu carried along, and the pointer switching the open menu.

#include "kit/ids.hpp"
#include "kit/menus/menu.hpp"
#include "kit/paint/painter.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace tv::kit {

class Context;
class Ui;

struct MenuBarHeading {
    Id id;
    bool enabled = true;
    Rect rect;  // where it was drawn, for the pointer switch of the next frame
};

struct MenuBarNavState {
    std::vector<MenuBarHeading> headings;
    std::optional<Id> switch_to;
    std::uint8_t switch_state = 2;  // 2 none, 1 switched before the headings, 0 waiting for them
    std::optional<Id> switch_from;
    std::uint64_t pass = 0;
    std::optional<Id> keyboard_target;
    std::optional<Id> reopened_heading;
    std::optional<Id> refocus;
    std::optional<Vec2> pointer;
};

Id menu_bar_nav_id(Id bar);
std::optional<MenuBarNavState> read_menu_bar_navigation(const Context& context, Id bar);
std::optional<std::vector<MenuBarHeading>> menu_bar_read_complete(const Context& context, Id bar);
void write_menu_bar_navigation(Context& context, Id bar, std::optional<Id> keyboard_target);

// The bar a region lies in, when its headings are being drawn.
std::optional<Id> enclosing_bar(const Ui& ui);
std::size_t menu_bar_heading_count(const Context& context, Id bar);
// Adds a heading drawn this frame; true when it is the keyboard target and enabled (it
// then opens its menu, and the target is cleared).
bool menu_bar_register_heading(Context& context, Id bar, Id heading, bool enabled, Rect rect);

// The bar, once per frame: `headings` draws the headings with `menu_heading_button`.
void menu_bar_navigation(Ui& ui, const std::function<void(Ui&)>& headings);
// Left in a top-level menu or Right in any menu of a bar: the neighbouring heading.
void menu_bar_keyboard_nav(Ui& ui, const MenuContext& menu, bool backwards);
// Opens the popup and, up its chain of parents, every enclosing menu.
void menu_bar_collect_ids(Context& context, Id popup);

}  // namespace tv::kit
