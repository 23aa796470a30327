/*
 * Checks that a top panel takes a strip across the full width at the height asked for, and that
 * later layout goes below it. The tests show panels in one frame and compare the returned
 * rectangles with the fixture's 800-point width.
 */
#include "../controls_fixture.hpp"
#include "kit/chrome/top_panel.hpp"
#include "kit/controls/interact.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

TEST(KitTopPanel, SpansTheTopAtItsHeightWithContentInsideItsMarginsAndLayoutBelow) {
    test::ControlFrame f;
    TopPanelShown shown;
    Rect inside;
    Rect below;
    // The margins of 14 on the left and 9 on top put the content at (14, 9), and 12 on the right
    // ends it at 788.
    const PanelFrame frame{Color::hex(0x202020), 14.0f, 12.0f, 9.0f, 9.0f, CornerRadii{10, 10, 0, 0}};
    f.run({PointerMoved{{400, 20}}}, [&](Ui& ui) {
        shown = top_panel_show(ui, root_id("top-panel-test"), 44.0f, frame, [&](Ui& inner) {
            inside = allocate(inner, root_id("top-panel-test").with("item"), {available_width(inner), 10.0f},
                              Sense::Hover).rect;
        });
        below = allocate(ui, root_id("top-panel-test").with("below"), {10.0f, 10.0f}, Sense::Hover).rect;
    });
    EXPECT_EQ(shown.rect, (Rect{{0, 0}, {800, 44}}));
    EXPECT_TRUE(shown.response.hovered);
    EXPECT_EQ(inside.min, (Vec2{14, 9}));
    EXPECT_EQ(inside.max.x, 800.0f - 12.0f);
    EXPECT_GE(below.min.y, 44.0f);
}

TEST(KitTopPanel, APanelShownUnderAnotherStacksBelowIt) {
    test::ControlFrame f;
    TopPanelShown first;
    TopPanelShown second;
    f.run({}, [&](Ui& ui) {
        first = top_panel_show(ui, root_id("top-a"), 44.0f, PanelFrame{}, nullptr);
        // Starts at 44, where the first panel ends, and so reaches 84. The order of the calls
        // decides the stacking.
        second = top_panel_show(ui, root_id("top-b"), 40.0f, PanelFrame{}, nullptr);
    });
    EXPECT_EQ(first.rect, (Rect{{0, 0}, {800, 44}}));
    EXPECT_EQ(second.rect, (Rect{{0, 44}, {800, 84}}));
}

}  // namespace
}  // namespace tv::kit
