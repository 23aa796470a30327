/*
 * Renders the side panel, slot switch and rig summary to PNG files and checks chosen pixels and
 * rectangles in them. Both looks are drawn with the rigs tab and then the modules tab. While a
 * picture is drawn, a global log collects the rectangles of allocated ids; the margin, row and
 * chip checks then use them to find what to compare or where to sample. The class runs through the
 * registration at the end rather than through a TEST macro.
 */
#include "../../app/app_fixture.hpp"
#include "../picture_frame.hpp"
#include "app/state/app_frames.hpp"
#include "kit/chrome/panels.hpp"
#include "kit/controls/interact.hpp"
#include "kit/i18n/language.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/theme/theme.hpp"
#include "kit/ui.hpp"
#include "ui/chrome/pane_column.hpp"
#include "ui/side/rig_summary.hpp"
#include "ui/side/side_panel.hpp"
#include "ui/side/slot_switch.hpp"
#include "ui/theme/palette.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace tv::ui {
namespace {

using kit::Color;
using kit::test::distance;
using kit::test::Pixels;

constexpr int screen_w = 640;
constexpr int screen_h = 640;
// The pane covers x from 10 to 270, so the deck column at 300 stays clear of it, which the margin
// check below relies on.
constexpr kit::Vec2 pane_at{10, 10};
constexpr kit::Vec2 pane_size{260, 620};
constexpr float deck_x = 300.0f;

// The side panel's two tabs in the left pane, with the slot switch and the rig summary
// beside them, dark in German and light in Chinese.
class UiSidePictures : public kit::test::PictureTest<app::test::AppFixture> {
public:
    UiSidePictures() : PictureTest(screen_w, screen_h) {}
    void pictures(kit::test::GlScreen& screen) override {
        app->rig.rig_list.push_back({"Bedroom Crunch", 1});
        // Shares its name with the loaded rig, giving the wash check two rows whose ids differ
        // only in their number.
        app->rig.rig_list.push_back({"Crystal Studio Clean", 1});
        app->rig.rig_list.push_back({"Sunday Morning Worship Pad With Long Tails", 1});
        // A reference, so these edits change the app's own rack before app_view reads it.
        engine::RackState& rack = app->rig.active;
        rack.module(engine::ModuleKind::Pitch).enabled = false;  // in the chain, off
        rack.remove_from_chain(engine::ModuleKind::Gate);         // outside the chain
        rack.master.level_db = 1.5f;
        const kit::test::PictureLook shots[] = {
            {"dark-de", true, kit::Language::German},
            {"light-zh", false, kit::Language::ChineseSimplified},
        };
        for (const kit::test::PictureLook& shot : shots) {
            SCOPED_TRACE(shot.name);
            const kit::KitTheme theme = kit::test::picture_theme(shot.dark);
            kit::write_active_language(screen.context(), shot.language);
            const bool chinese = shot.language == kit::Language::ChineseSimplified;
            const app::AppView view = app::app_view(*app);
            for (const bool modules : {false, true}) {
                app::UiState state;
                state.modules_tab = modules;
                // With no module chosen, the amp chip is still expected to look selected in the
                // modules tab.
                state.selected_module = std::nullopt;
                std::vector<std::pair<kit::Id, kit::Rect>> rects;
                // Only the read-back frame's rectangles stay: each frame starts the log afresh.
                const auto ui = test::on_shell_panel(theme, [&](kit::Ui& root) {
                    app::FrameActions actions;
                    rects.clear();
                    // The log is a global pointer to a local vector, so it is set back to null
                    // before the lambda ends and before rects goes out of scope.
                    kit::detail::allocation_rect_log = &rects;
                    kit::set_cursor_position(root, pane_at);
                    kit::sized_region_show(root, kit::root_id("picture-pane"), pane_size, [&](kit::Ui& pane) {
                        layout_pane_column(pane, [&](kit::Ui& inner, float w, float h) {
                            draw_side_panel(inner, w, h, view, state, actions);
                        });
                    });
                    kit::set_cursor_position(root, {deck_x, pane_at.y + 10.0f});
                    draw_slot_switch(root, false, slot_copy_label(false), slot_copy_tooltip(root.context(), false),
                                     actions);
                    kit::set_cursor_position(root, {deck_x, pane_at.y + 60.0f});
                    kit::sized_region_show(root, kit::root_id("picture-summary"), {300, 120}, [&](kit::Ui& summary) {
                        draw_rig_summary(summary, view.rig.name, true, view.rig.rack, chinese);
                    });
                    kit::detail::allocation_rect_log = nullptr;
                });
                Pixels p;
                const std::string file = std::string("ui-side-") + (modules ? "modules-" : "rigs-") + shot.name + ".png";
                EXPECT_TRUE(kit::test::take_picture(screen, file, ui, p));
                // Returns the first rectangle logged for an id, or nothing if the id was not
                // logged.
                const auto rect = [&](kit::Id id) {
                    for (const auto& [i, r] : rects)
                        if (i == id) return std::optional(r);
                    return std::optional<kit::Rect>{};
                };
                const kit::Id region = kit::root_id("picture-pane").with("side-panel");
                // The panel keeps 10 points from its pane's edges: nothing it lays out (the tabs,
                // the search field, the first chip, the headings, the rows) starts at the edge.
                float left = 1e9f;
                // The extremes start inverted so the first rectangle replaces both. If none were
                // counted, left would stay at 1e9 and the equality check would fail.
                float right = -1e9f;
                for (const auto& [id, r] : rects) {
                    // Drops what lies wholly beside the pane, such as the slot switch and summary
                    // drawn from x = 300.
                    if (r.max.x <= pane_at.x || r.min.x >= pane_at.x + pane_size.x) continue;
                    if (r.min == pane_at) continue;  // the pane and its frame
                    left = std::min(left, r.min.x);
                    right = std::max(right, r.max.x);
                }
                // For the pane at 10 with width 260, content must begin at exactly 20 and end no
                // later than 260.
                EXPECT_EQ(left, pane_at.x + 10.0f) << "the panel's left margin";
                EXPECT_LE(right, pane_at.x + pane_size.x - 10.0f) << "the panel's right margin";
                if (!modules) {
                    // The side panel's top-left corner, enlarged, for the eye.
                    Pixels corner;
                    corner.width = 260;
                    corner.height = 260;
                    for (int y = 0; y < corner.height; ++y)
                        for (int x = 0; x < corner.width; ++x) {
                            // Halving x and y repeats each source pixel as a 2 x 2 block, so the
                            // 260 x 260 output shows a 130 x 130 area.
                            const std::uint8_t* px = p.at(static_cast<int>(pane_at.x) + x / 2, static_cast<int>(pane_at.y) + y / 2);
                            corner.rgba.insert(corner.rgba.end(), px, px + 4);
                        }
                    EXPECT_TRUE(kit::test::save_picture(corner, std::string("ui-side-corner-") + shot.name + ".png"));
                }
                if (!modules) {
                    // The loaded factory rig's row carries the accent wash; its own twin does not.
                    const std::optional<kit::Rect> active =
                        rect(kit::id_with_key(region, "voice-row", 0, "Crystal Studio Clean"));
                    const std::optional<kit::Rect> twin =
                        rect(kit::id_with_key(region, "voice-row", 1, "Crystal Studio Clean"));
                    ASSERT_TRUE(active && twin);
                    // Both rows are sampled in one column, 6 pixels in from the active row's right
                    // edge, at each row's own middle height.
                    const int x = static_cast<int>(active->max.x) - 6;
                    const Color washed = kit::over(theme.accent_wash, theme.surface);
                    EXPECT_LE(distance(p.at(x, static_cast<int>(active->center().y)), washed), 4);
                    EXPECT_LE(distance(p.at(x, static_cast<int>(twin->center().y)), theme.surface), 3);
                } else {
                    // The amp counts as selected: its border is the module colour, 1.4 points wide.
                    const kit::Id chips = region.with("tv-module-chip");
                    const std::optional<kit::Rect> amp = rect(kit::id_with_index(chips, 5));
                    const std::optional<kit::Rect> other = rect(kit::id_with_index(chips, 4));
                    ASSERT_TRUE(amp && other);
                    const Color amp_colour = parse_hex_colour(engine::module_kind_info(engine::ModuleKind::Amp).colour);
                    // Finds the closest match to c in the two pixel columns at the chip's left
                    // edge, since a border 1.4 points wide can spread over a pixel boundary. A
                    // lower result is a better match, and 255 is the starting worst case.
                    const auto best = [&](kit::Rect r, Color c) {
                        int d = 255;
                        for (int x = static_cast<int>(std::floor(r.min.x)); x <= static_cast<int>(r.min.x) + 1; ++x)
                            d = std::min(d, distance(p.at(x, static_cast<int>(r.center().y)), c));
                        return d;
                    };
                    EXPECT_LE(best(*amp, amp_colour), 24);
                    // The chip's index doubles as its ModuleKind value here, so the two orders
                    // must stay in step.
                    const Color other_colour =
                        parse_hex_colour(engine::module_kind_info(static_cast<engine::ModuleKind>(4)).colour);
                    EXPECT_GT(best(*other, other_colour), 24) << "an unselected chip's border is faded";
                }
            }
        }
    }
};

// Initialising this constant registers the test at program start; without it the class would not
// run.
const bool registered = kit::test::register_picture_test<UiSidePictures>(
    "UiSidePictures", "RigsAndModulesDarkAndLight", __FILE__, __LINE__);

}  // namespace
}  // namespace tv::ui
