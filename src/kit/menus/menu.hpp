#pragma once

// Menus over the kit's popup areas: per-menu navigation state in the kit's memory, the
// keyboard model inside an open menu, opening from the keyboard and giving focus back.

#include "kit/ids.hpp"
#include "kit/input.hpp"
#include "kit/response.hpp"
#include "kit/theme/theme.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace tv::kit {

class Context;
class Ui;
struct Allocation;

// What the keyboard and bar operations know about an open menu.
struct MenuContext {
    Id anchor = Id::from_hash(1);  // the heading or submenu row that opened it
    Id popup = Id::from_hash(1);   // anchor + "popup" (top level) or + "submenu"
    std::optional<Id> parent;      // the enclosing menu's popup, for a submenu
    std::optional<Id> bar;         // the menu bar it belongs to
};

enum class InitialFocus : std::uint8_t { First = 0, Last = 1, None = 2 };

struct MenuNavItem {
    Id id;
    bool enabled = true;
};

struct MenuNavState {
    std::vector<MenuNavItem> items;
    std::uint64_t pass = 0;
    std::optional<Id> bar;
    float row_width_this_pass = 0.0f;
    float row_width = 0.0f;
    bool keyboard_open = false;
    bool closed = false;
    InitialFocus initial_focus = InitialFocus::None;
};

inline constexpr float menu_min_width = 232.0f;

// The region's menu, when it lies inside one: what its rows register with.
struct MenuTag {
    MenuContext menu;
};
std::optional<MenuTag> enclosing_menu(const Ui& ui);

// ---- Navigation state accessors (one hold of the context's lock each)
Id menu_nav_id(Id popup);
std::optional<MenuNavState> read_menu_navigation(const Context& context, Id popup);
void write_menu_navigation(Context& context, Id popup, InitialFocus focus);
void menu_navigation_reset(Context& context, Id popup);
std::optional<Id> read_menu_root_heading(const Context& context, Id popup);

// The submenu a menu shows, kept per menu; forgotten when the menu was not shown for
// more than one frame.
std::optional<Id> read_menu_open_item(const Context& context, Id menu_popup);
void menu_state_set(Context& context, Id menu_popup, std::optional<Id> open_item, std::optional<Id> parent);
void menu_state_clear_if(Context& context, Id menu_popup, Id item);
std::optional<Id> read_menu_parent(const Context& context, Id menu_popup);

// ---- Rows
float menu_nav_width(const Context& context, Id popup);
void register_menu_in_navigation(Ui& ui, const Response& row, bool enabled);
void menu_nav_note_width(Ui& ui, float width);
// Mode 0: the first enabled row; 2: the next (or previous) one after `current`, wrapping,
// the first (or last) without one; any other: the last.
std::optional<Id> menu_next_enabled_item(const std::vector<MenuNavItem>& items, std::optional<Id> current,
                                         std::uint8_t mode, bool backwards);

// ---- Focus and keys
void menu_request_focus(Context& context, Id id);
void menu_focus_and_redraw(Context& context, Id id);
bool menu_consume_key(Context& context, Key key);

// ---- Opening and closing
bool menu_item_key_activate(Ui& ui, const Allocation& button, bool in_menu, bool& open);
void menu_item_activate(Ui& ui, const Allocation& button, bool in_menu, Id popup, std::optional<Id> parent, bool open);
void menu_bar_close(Ui& ui, const MenuContext& menu);
void menu_nav_restore_focus(Ui& ui, Id popup, std::optional<Id> parent, bool keyboard_click, bool already_open);
void paint_menu_focus_ring(Ui& ui, const Allocation& heading, const KitTheme& theme, bool already_open);
// Closes every menu of the chain the region lies in (after a row was chosen).
void close_menu_chain(Ui& ui);

// ---- The generic operations
// A heading in a bar (or a free-standing menu button) or a submenu row in a menu, with
// its popup whose rows `content` draws. Returns the button's record.
Response menu_heading_button(Ui& ui, std::string_view text, const std::function<void(Ui&)>& content,
                             bool enabled = true);
// The body of an open menu: its rows, width alignment and keyboard handling.
void menu_keyboard_navigation(Ui& ui, const MenuContext& menu, const std::function<void(Ui&)>& rows);

}  // namespace tv::kit
