#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_state.hpp"
#include "app/storage/rig_list.hpp"
#include "kit/icons/kit_icon.hpp"
#include "kit/menus/menu_row.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

// The updater's Help-menu row, handed in by the desktop program (the interface library
// never links the updater); true when the row was activated.
using UpdateMenuRow = std::function<bool(kit::Ui&)>;

inline constexpr kit::KitIcon save_rig_icon = kit::icons::save;
inline constexpr kit::KitIcon import_icon = kit::icons::import_arrow;
inline constexpr kit::KitIcon export_icon = kit::icons::export_arrow;
inline constexpr kit::KitIcon plugin_export_icon = kit::icons::package;
inline constexpr kit::KitIcon delete_rig_icon = kit::icons::trash_can;
inline constexpr kit::KitIcon folder_icon = kit::icons::open_folder;
inline constexpr kit::KitIcon quit_icon = kit::icons::sign_out;
inline constexpr kit::KitIcon user_rig_icon = kit::icons::bookmark;
inline constexpr kit::KitIcon factory_rig_icon = kit::icons::vertical_sliders;
inline constexpr kit::KitIcon undo_icon = kit::icons::undo;
inline constexpr kit::KitIcon redo_icon = kit::icons::redo;
inline constexpr kit::KitIcon compare_icon = kit::icons::refresh;
inline constexpr kit::KitIcon copy_slot_icon = kit::icons::copy_pages;
inline constexpr kit::KitIcon reset_rig_icon = kit::icons::undo;
inline constexpr kit::KitIcon bypass_icon = kit::icons::power_symbol;
inline constexpr kit::KitIcon rigs_tab_icon = kit::icons::bookmark;
inline constexpr kit::KitIcon modules_tab_icon = kit::icons::vertical_sliders;
inline constexpr kit::KitIcon settings_icon = kit::icons::settings;
inline constexpr kit::KitIcon about_icon = kit::icons::information;

// A row in English or its chinese twin, with its icon.
kit::MenuRow menu_row(bool chinese, std::string_view english, std::string_view twin, kit::KitIcon icon);

// Shows the row (dimmed and inert when disabled); true when it was activated by a click
// or from the keyboard. An activated row closes its menu.
bool menu_entry_clicked(kit::Ui& ui, const kit::MenuRow& row, bool enabled = true);

// The rows of the four menus, each run inside the open popup.
void menu_rig_items(kit::Ui& ui, bool hosted, const std::optional<std::string>& current_user_rig,
                    std::span<const app::RigListEntry> rig_entries, bool chinese, app::FrameActions& actions);
void menu_edit_items(kit::Ui& ui, bool chinese, bool can_undo, bool can_redo, bool bypass, app::FrameActions& actions);
// The plug-in editor's Edit menu: no undo, no redo, no key hint on Bypass.
void menu_edit_items_alt(kit::Ui& ui, bool chinese, app::FrameActions& actions, bool bypass);
void menu_view_items(kit::Ui& ui, bool chinese, bool settings_open, bool modules_tab, bool& live_modules_tab,
                     app::FrameActions& actions);
// `update_row`, when given, draws the updater's own row first; its result is not used.
void menu_help_items(kit::Ui& ui, bool chinese, const UpdateMenuRow& update_row, app::FrameActions& actions);

}  // namespace tv::ui
