/*
 * Lays out a settings row by handing the adaptive form whole to the kit, or by stacking the title
 * block, a gap and the control itself.
 */
#include "ui/dialogs/settings_row.hpp"

#include "kit/controls/interact.hpp"
#include "kit/controls/settings_row.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"

#include <algorithm>

namespace tv::ui {

void settings_row(kit::Ui& ui, kit::KitIcon icon, std::string_view title, std::string_view description,
                  const std::function<void(kit::Ui&)>& control, SettingsRowForm form) {
    if (form == SettingsRowForm::Adaptive) {
        kit::SettingsRow::show_with_control(ui, icon, title, description, control);
        return;
    }
    const float width = std::max(kit::available_width(ui), 0.0f);
    {
        // Zero spacing covers the title block and gap; the scope ends before the control, which
        // gets the caller's spacing back.
        const kit::ItemSpacingScope tight = kit::vertical_item_spacing(ui, 0.0f);
        kit::SettingsRow::show(ui, kit::current_theme(ui), icon, title, description, width);
        kit::add_space(ui, settings_stacked_gap);
    }
    // The stacked form accepts an empty function and then shows just the title block.
    if (control) control(ui);
}

}  // namespace tv::ui
