/*
 * Tests two things the rig summary shows: how many chain modules are on, and how much width is
 * left for the rig name. The count is taken from plain rack values built by rack_of, while the
 * layout test draws frames and reads back the rectangles logged for each id.
 */
#include "ui/side/rig_summary.hpp"

#include "kit/layout/flow.hpp"
#include "kit/layout/region_cursor.hpp"
#include "ui/panels/master_meter.hpp"
#include "view_frame.hpp"

#include <gtest/gtest.h>

namespace tv::ui {
namespace {

using test::root_panel;
using test::ViewFrame;

// Every module is switched off first, so only the listed pairs decide what is on. The chain holds
// the listed kinds in the given order, including those passed as false.
engine::RackState rack_of(std::initializer_list<std::pair<engine::ModuleKind, bool>> modules) {
    engine::RackState rack = engine::RackState::make_default();
    for (auto& m : rack.modules) m.enabled = false;
    std::vector<engine::ModuleKind> kinds;
    for (const auto& [kind, on] : modules) {
        kinds.push_back(kind);
        rack.module(kind).enabled = on;
    }
    rack.chain = engine::ChainOrder::from_kinds(kinds);
    return rack;
}

TEST(UiRigSummary, CountsEnabledChainModulesOnly) {
    using K = engine::ModuleKind;
    engine::RackState rack = rack_of({{K::Gate, true}, {K::Comp, false}, {K::Pitch, true}});
    rack.module(K::Amp).enabled = true;  // on, but not in the chain
    EXPECT_EQ(active_module_count(rack), 2);
    EXPECT_EQ(active_modules_text(2, false), "2 of 21 active");
    EXPECT_EQ(active_modules_text(2, true), "已启用 2 / 21");
    rack.chain.len = 200;  // a length beyond 21 reads as 21
    for (auto& m : rack.modules) m.enabled = true;
    EXPECT_EQ(active_module_count(rack), 21);
    EXPECT_EQ(active_module_count(rack_of({})), 0);
}

TEST(UiRigSummary, MasterTextAndTheEditedChipTakeTheirRoom) {
    ViewFrame f;
    std::string up, down;
    for (const bool edited : {false, true}) {
        f.show({}, [&](kit::Ui& ui, app::FrameActions&) {
            up = master_level_text(ui.context(), 1.5f);
            down = master_level_text(ui.context(), -3.0f);
            // Pins the right edge 300 points from the cursor, which makes the name's width a fixed
            // number.
            kit::RegionRightEdge edge(kit::cursor_position(ui).x + 300.0f);
            draw_rig_summary(ui, "Crystal Studio Clean", edited, engine::RackState::make_default(), false);
        });
        const std::optional<kit::Rect> name = f.rect_of(root_panel().with("tv-rig-summary-name"));
        ASSERT_TRUE(name);
        // The edited chip and its spacing take 64 of the 300 points, leaving 236 for the name.
        EXPECT_FLOAT_EQ(name->width(), edited ? 236.0f : 300.0f);
        EXPECT_FLOAT_EQ(name->height(), 24.0f);
        EXPECT_EQ(f.rect_of(root_panel().with("tv-rig-summary-edited")).has_value(), edited);
    }
    EXPECT_EQ(up, "+1.5 dB");
    EXPECT_EQ(down, "-3.0 dB");
}

}  // namespace
}  // namespace tv::ui
