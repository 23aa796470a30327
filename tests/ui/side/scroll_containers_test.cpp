/*
 * Tests the sizes of three scroll areas: the right rail, the rack page pane and the Add FX list.
 * One test calls the size functions directly, one measures the room the content callback receives,
 * and one checks how the list's height follows its rows.
 */
#include "ui/side/scroll_containers.hpp"

#include "kit/layout/region_cursor.hpp"
#include "view_frame.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace tv::ui {
namespace {

using test::root_panel;
using test::ViewFrame;

TEST(UiScrollContainers, SizesFollowTheRoomWithTheirFloors) {
    struct Case {
        float w, h;
        kit::Vec2 rail, page;
        float add_fx;
    };
    // Widths lose 24 points and heights 20 before the floors apply: 300 x 500 gives 276 x 480. At
    // 90 wide the remaining 66 is raised to 100 for the rail, 200 for the page and 80 for the
    // list. The 124 x 120 case lands exactly on the rail's floor.
    const Case cases[] = {
        {300, 500, {276, 480}, {276, 480}, 276},
        {90, 90, {100, 100}, {200, 160}, 80},
        {124, 120, {100, 100}, {200, 160}, 100},
        {NAN, INFINITY, {100, 100}, {200, 160}, 80},  // no number: the floor
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " x " << c.h);
        EXPECT_EQ(right_rail_size(c.w, c.h), c.rail);
        EXPECT_EQ(rack_page_pane_size(c.w, c.h), c.page);
        EXPECT_FLOAT_EQ(add_fx_scroll_width(c.w), c.add_fx);
    }
}

TEST(UiScrollContainers, ContentGetsTheSizedRoom) {
    ViewFrame f;
    kit::Vec2 rail{}, page{};
    float list_w = 0.0f;
    float row_gap = 0.0f;
    f.show({}, [&](kit::Ui& ui, app::FrameActions&) {
        draw_right_rail(ui, 260, 400, [&](kit::Ui& inner) { rail = {kit::available_width(inner), 0}; });
        draw_rack_page_pane(ui, 500, 300,
                            [&](kit::Ui& inner) { page = {kit::available_width(inner), kit::available_height(inner)}; });
        draw_add_fx_scroll(ui, 228, [&](kit::Ui& inner) {
            list_w = kit::available_width(inner);
            row_gap = kit::item_spacing(inner).y;
        });
    });
    // The content sees the same deductions: 260 - 24 = 236, 500 - 24 = 476, 300 - 20 = 280 and 228
    // - 24 = 204.
    EXPECT_FLOAT_EQ(rail.x, 236.0f);
    EXPECT_FLOAT_EQ(page.x, 476.0f);
    EXPECT_FLOAT_EQ(page.y, 280.0f);
    EXPECT_FLOAT_EQ(list_w, 204.0f);
    EXPECT_FLOAT_EQ(row_gap, 2.0f);
    ASSERT_TRUE(f.rect_of(root_panel().with("right-rail").with("region")));
    EXPECT_FLOAT_EQ(f.rect_of(root_panel().with("right-rail").with("region"))->height(), 380.0f);
}

TEST(UiScrollContainers, TheAddFxAreaIsAtLeast64AndAtMost340High) {
    ViewFrame f;
    for (const int rows : {0, 1, 40}) {
        SCOPED_TRACE(rows);
        const ViewFrame::Body body = [&](kit::Ui& ui, app::FrameActions&) {
            draw_add_fx_scroll(ui, 228, [&](kit::Ui& inner) {
                for (int i = 0; i < rows; ++i)
                    kit::allocate(inner, kit::id_with_index(kit::root_id("row"), i), {100, 28}, kit::Sense::Hover);
            });
        };
        for (int i = 0; i < 3; ++i) f.show({}, body);  // the area learns its content's height
        const std::optional<kit::Rect> r = f.rect_of(root_panel().with("tv-add-fx-scroll").with("region"));
        ASSERT_TRUE(r);
        // One row of 28 points stays under the 64 floor, while 40 rows need at least 1120 and meet
        // the 340 cap.
        if (rows < 40) EXPECT_NEAR(r->height(), 64.0f, 2.5f);
        else EXPECT_FLOAT_EQ(r->height(), 340.0f);
    }
}

}  // namespace
}  // namespace tv::ui
