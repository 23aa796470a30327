/*
 * Places the side panel inside a margin and shows either the rig browser or the module list in it,
 * under a two-way tab control. The chosen tab lives in the app state, so it outlasts the frame.
 * The module list sits in a scroll region, and the sample rate its chips need is worked out here
 * and handed down.
 */
#include "ui/side/side_panel.hpp"

#include "app/state/app_frames.hpp"
#include "app/state/app_state.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/controls/segmented.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"
#include "ui/access/descriptions.hpp"
#include "ui/browser/rig_browser.hpp"
#include "ui/side/module_chip.hpp"
#include "ui/side/module_rail.hpp"

#include <algorithm>
#include <array>
#include <cmath>

namespace tv::ui {

kit::Vec2 side_panel_size(float width, float height) {
    const auto share = [](float room) {
        // A room that is not finite takes the minimum, and so does one too small to spare the
        // inset.
        return std::max(std::isfinite(room) ? room - side_panel_inset : side_panel_min, side_panel_min);
    };
    return {share(width), share(height)};
}

void draw_side_panel(kit::Ui& ui, float width, float height, const app::AppView& view, app::UiState& state,
                     app::FrameActions& actions) {
    const kit::Id panel = kit::panel_id(ui);
    const kit::Vec2 at = kit::cursor_position(ui);
    kit::set_cursor_position(ui, {at.x + side_panel_margin, at.y + side_panel_margin});
    kit::sized_region_show(ui, panel.with("side-panel"), side_panel_size(width, height), [&](kit::Ui& region) {
        const bool chinese = uses_chinese_text(region.context());
        const std::array<kit::SegmentItem, 2> tabs{{
            {chinese ? "音色" : "Rigs", side_panel_rigs_icon},
            {chinese ? "模块" : "Modules", side_panel_modules_icon},
        }};
        kit::SegmentedControl control;
        control.id_salt = kit::root_id("side-panel-tab").value();
        control.size = kit::ControlSize::Medium;
        control.width = kit::available_width(region);
        // The index follows the order of `tabs`: 0 is rigs, 1 is modules. Reordering the array
        // means changing this line and the next.
        std::uint64_t chosen = state.modules_tab ? 1 : 0;
        // Written before the branch below, so a newly chosen tab shows its content in the same
        // call.
        if (control.show(region, tabs, chosen).changed) state.modules_tab = chosen == 1;
        kit::add_space(region, side_panel_tab_gap);

        if (state.modules_tab) {
            const std::uint32_t rate =
                chip_sample_rate(state.host_sample_rate, view.audio.running_rate, view.audio.requested.sample_rate);
            // The height is asked for after the tabs and the gap are laid out, so the scroll area
            // takes what is left.
            kit::scroll_region_show(region, kit::panel_id(region).with("modules-rail-scroll"),
                                    kit::available_height(region), [&](kit::Ui& rail) {
                                        draw_module_chip_rows(rail, view.rig.rack, state, rate, actions);
                                    });
        } else {
            draw_rig_browser(region, view, state, actions);
        }
    });
}

}  // namespace tv::ui
