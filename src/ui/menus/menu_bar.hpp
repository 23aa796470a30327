#pragma once

#include "app/actions/action.hpp"
#include "app/state/app_state.hpp"
#include "app/storage/rig_list.hpp"
#include "kit/ids.hpp"
#include "ui/menus/menu_rows.hpp"

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tv::kit {
class Ui;
}

namespace tv::ui {

// What the menus read in one frame, built by the title bar.
struct MenuBarInputs {
    std::optional<std::string> current_user_rig;  // none for a factory or unsaved rig
    std::span<const app::RigListEntry> rig_entries;  // listed only when hosted
    bool can_undo = false;
    bool can_redo = false;
    bool bypass = false;
    bool hosted = false;
    bool settings_open = false;
    bool modules_tab = false;
    UpdateMenuRow update_row;  // none when hosted
};

// The four titles, each with the chinese twin shown for the zh languages.
struct MenuTitle {
    std::string_view english;
    std::string_view chinese;
};
inline constexpr MenuTitle rig_menu_title{"Rig", "音色"};
inline constexpr MenuTitle edit_menu_title{"Edit", "编辑"};
inline constexpr MenuTitle view_menu_title{"View", "视图"};
inline constexpr MenuTitle help_menu_title{"Help", "帮助"};

std::string_view menu_text(bool chinese, std::string_view english, std::string_view twin);

// The id of a title drawn in `bar_region`, and of its popup.
kit::Id menu_title_id(const kit::Ui& bar_region, std::string_view title);
kit::Id menu_popup_id(const kit::Ui& bar_region, std::string_view title);

// Runs inside the title bar's menu region: the four titles with their popups and the
// bar's keyboard and pointer navigation. The View menu's tab rows write `view.modules_tab`.
void draw_menu_bar(kit::Ui& ui, const MenuBarInputs& inputs, app::FrameActions& actions, app::UiState& view);

}  // namespace tv::ui
