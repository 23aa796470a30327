/*
 * Draws the search field, the style chips and the scrolling rig list from top to bottom. The order
 * matters: the field and the chips update `state` before `filter_rig_rows` reads it, so the list
 * is filtered by this frame's input.
 */
#include "ui/browser/rig_browser.hpp"

#include "app/state/app_frames.hpp"
#include "app/state/app_state.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/context.hpp"
#include "kit/controls/interact.hpp"
#include "kit/fields/text_field.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/browser/category_chips.hpp"
#include "ui/browser/rig_filter.hpp"
#include "ui/browser/rig_list.hpp"

#include <algorithm>

namespace tv::ui {

namespace {

constexpr kit::Id filter_salt = kit::root_id("preset-filter");

}  // namespace

// Rebuilds the id from the panel and the same salt the field is given, so it must be called in the
// region where the field is drawn.
kit::Id rig_filter_editor_id(const kit::Ui& ui) {
    return kit::id_with_index(kit::panel_id(ui), filter_salt.value()).with("text");
}

void draw_rig_browser(kit::Ui& ui, const app::AppView& view, app::UiState& state, app::FrameActions& actions) {
    const bool chinese = uses_chinese_text(ui.context());
    const std::string_view hint = chinese ? "搜索吉他音色" : "Find a guitar rig";
    kit::TextField field(filter_salt.value(), state.rig_filter_text);
    field.width = std::max(kit::available_width(ui), rig_filter_min_width);
    field.hint = hint;
    field.label = hint;
    field.show(ui);
    // Only sets the flag and never clears it here. Focus in a window that is itself unfocused does
    // not count.
    if (ui.context().has_focus(rig_filter_editor_id(ui)) && ui.context().window_focused()) state.text_focus = true;

    kit::add_space(ui, rig_browser_gap);
    draw_category_chips(ui, state.rig_category, chinese);
    kit::add_space(ui, rig_browser_gap);

    const std::string filter = state.rig_filter_text;
    const RigRows rows = filter_rig_rows(view.rig.rigs, filter, state.rig_category);
    // Holds spans into `rows` and a view of `filter`, so both locals must stay alive and unchanged
    // until the list has been drawn.
    RigListInputs inputs;
    inputs.user = rows.user;
    inputs.factory = rows.factory;
    inputs.has_user_rigs = rows.has_user_rigs;
    inputs.filter = filter;
    inputs.category = state.rig_category;
    inputs.heading_colour = kit::current_theme(ui).text_muted;
    inputs.chinese = chinese;
    kit::scroll_region_show(ui, kit::panel_id(ui).with("voices-rail-scroll"),
                            std::max(kit::available_height(ui), rig_list_min_height),
                            [&](kit::Ui& list) { draw_rig_list(list, inputs, view, actions); });
}

}  // namespace tv::ui
