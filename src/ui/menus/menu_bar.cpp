/*
 * Draws the four title-bar menus and derives the ids of their titles and popups. The language is
 * read once per call, and each heading button gets a callback that fills its popup with the
 * functions of menu_rows. Row clicks leave through the action queue or, for the View tabs, as a
 * direct write to the UiState.
 */
#include "ui/menus/menu_bar.hpp"

#include "kit/controls/interact.hpp"
#include "kit/menus/menu.hpp"
#include "kit/ui.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/chrome/title_bar.hpp"

namespace tv::ui {

std::string_view menu_text(bool chinese, std::string_view english, std::string_view twin) {
    return chinese ? twin : english;
}

kit::Id menu_title_id(const kit::Ui& bar_region, std::string_view title) {
    // The title text is part of the id, so the English and the Chinese title of one menu give
    // different ids.
    return kit::panel_id(bar_region).with("zelko-menu-button").with(title);
}

kit::Id menu_popup_id(const kit::Ui& bar_region, std::string_view title) {
    return menu_title_id(bar_region, title).with("popup");
}

void draw_menu_bar(kit::Ui& ui, const MenuBarInputs& inputs, app::FrameActions& actions, app::UiState& view) {
    const bool chinese = uses_chinese_text(ui.context());
    auto title = [&](const MenuTitle& t) { return menu_text(chinese, t.english, t.chinese); };
    with_scoped_style(ui, [&](kit::Ui& bar) {
        kit::menu_heading_button(bar, title(rig_menu_title), [&](kit::Ui& menu) {
            menu_rig_items(menu, inputs.hosted, inputs.current_user_rig, inputs.rig_entries, chinese, actions);
        });
        kit::menu_heading_button(bar, title(edit_menu_title), [&](kit::Ui& menu) {
            if (inputs.hosted) menu_edit_items_alt(menu, chinese, actions, inputs.bypass);
            else menu_edit_items(menu, chinese, inputs.can_undo, inputs.can_redo, inputs.bypass, actions);
        });
        kit::menu_heading_button(bar, title(view_menu_title), [&](kit::Ui& menu) {
            menu_view_items(menu, chinese, inputs.settings_open, inputs.modules_tab, view.modules_tab, actions);
        });
        kit::menu_heading_button(bar, title(help_menu_title), [&](kit::Ui& menu) {
            // When hosted, an empty function stands for no updater row; menu_help_items tests for
            // it before calling.
            menu_help_items(menu, chinese, inputs.hosted ? UpdateMenuRow{} : inputs.update_row, actions);
        });
    });
}

}  // namespace tv::ui
