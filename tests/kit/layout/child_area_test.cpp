/*
 * Shows a child area at a fixed rectangle inside a root region and checks both the geometry its
 * content sees and that the parent's cursor has not moved.
 */
#include "../kit_fixture.hpp"
#include "kit/controls/interact.hpp"
#include "kit/layout/child_area.hpp"
#include "kit/layout/region_cursor.hpp"
#include "kit/ui.hpp"

#include <gtest/gtest.h>

namespace tv::kit {
namespace {

TEST(KitChildArea, ContentLaysOutFromTheCornerWithinTheRectangleAndTheParentGoesOn) {
    test::HeadlessKit kit;
    Vec2 inner_at;
    float inner_width = 0.0f;
    float inner_height = 0.0f;
    Rect clip;
    Vec2 parent_before;
    Vec2 parent_after;
    // Starts as an id other than the expected one, so a content callback that did not run would
    // fail the check.
    Id panel = root_id("none");
    kit.frame({}, [&](Context& ctx) {
        Ui root(ctx);
        parent_before = cursor_position(root);
        child_area_show(root, root_id("child-area-test"), {{100.0f, 50.0f}, {400.0f, 250.0f}}, [&](Ui& inner) {
            inner_at = cursor_position(inner);
            inner_width = available_width(inner);
            inner_height = available_height(inner);
            clip = region_clip_rect(inner);
            panel = panel_id(inner);
        });
        parent_after = cursor_position(root);
    });
    // The rectangle is given by two corners, not a corner and a size: the width is 400 - 100 = 300
    // and the height 250 - 50 = 200.
    EXPECT_EQ(inner_at, (Vec2{100.0f, 50.0f}));
    EXPECT_FLOAT_EQ(inner_width, 300.0f);
    EXPECT_FLOAT_EQ(inner_height, 200.0f);
    EXPECT_FLOAT_EQ(clip.min.x, 100.0f);
    EXPECT_FLOAT_EQ(clip.max.y, 250.0f);
    EXPECT_EQ(panel, root_id("child-area-test"));
    EXPECT_EQ(parent_after, parent_before) << "the parent's layout continues where it was";
}

}  // namespace
}  // namespace tv::kit
